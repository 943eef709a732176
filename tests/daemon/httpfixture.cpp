/*
 * Answers HTTP requests on a loopback port with stored files or with deliberately bad behaviour.
 * Each socket collects its request until the header is complete; serve then counts the path and
 * tries silent, trickle, endless, slow and plain file in that order, with 404 last. Timers and
 * write handlers belong to the socket, so an answer that is still being sent stops when the client
 * goes.
 */
#include "httpfixture.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

HttpFixture::HttpFixture(QObject *parent)
    : QTcpServer(parent)
{
    connect(this, &QTcpServer::newConnection, this, [this] {
        // One newConnection signal may stand for several waiting connections, so the queue is
        // emptied.
        while (QTcpSocket *socket = nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

bool HttpFixture::start()
{
    // Port 0 lets the system pick a free port; url() is therefore only useful after this has
    // succeeded.
    return listen(QHostAddress::LocalHost, 0);
}

QString HttpFixture::url(const QString &path) const
{
    return QStringLiteral("http://127.0.0.1:%1/%2").arg(serverPort()).arg(path);
}

void HttpFixture::serve(QTcpSocket *socket)
{
    // A request may arrive in parts, so what came earlier is kept on the socket and joined with
    // the new bytes.
    const QByteArray buffer = socket->property("request").toByteArray() + socket->readAll();
    socket->setProperty("request", buffer);
    if (buffer.indexOf("\r\n\r\n") < 0)
        return;
    const QList<QByteArray> requestLine = buffer.left(buffer.indexOf("\r\n")).split(' ');
    socket->setProperty("request", QByteArray());
    // Paths are keyed without the leading slash: "GET /a/b HTTP/1.1" gives "a/b", the form that
    // url() takes.
    const QString path = requestLine.size() > 1 ? QString::fromLatin1(requestLine.at(1)).mid(1) : QString();
    m_requests[path] += 1;
    if (m_silent.contains(path))
        return;
    if (m_trickle.contains(path)) {
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: 1000000000\r\n\r\n");
        auto *timer = new QTimer(socket);
        QPointer<QTcpSocket> guard(socket);
        connect(timer, &QTimer::timeout, socket, [guard] {
            if (guard)
                guard->write("x");
        });
        timer->start(1000);
        return;
    }
    if (m_endless.contains(path)) {
        const qint64 declared = m_endless.value(path);
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                      + (declared >= 0 ? "Content-Length: " + QByteArray::number(declared) + "\r\n" : QByteArray())
                      + "\r\n");
        // A new piece whenever the last one has gone out: the client's reading sets the pace.
        const QByteArray piece(256 * 1024, 'x');
        QPointer<QTcpSocket> guard(socket);
        auto more = [this, guard, piece] {
            // Writing only while less than one piece is queued keeps the queue under 512 KiB,
            // however slowly the client reads.
            if (guard && guard->state() == QAbstractSocket::ConnectedState && guard->bytesToWrite() < piece.size()) {
                guard->write(piece);
                m_endlessSent += piece.size();
            }
        };
        connect(socket, &QTcpSocket::bytesWritten, socket, more);
        // The first piece is sent by hand; from then on bytesWritten asks for more.
        more();
        return;
    }
    QByteArray response;
    if (m_files.contains(path) && m_slow.value(path)) {
        const QByteArray body = m_files.value(path);
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: "
                      + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n");
        auto *timer = new QTimer(socket);
        auto sent = std::make_shared<int>(0);
        QPointer<QTcpSocket> guard(socket);
        // The body is copied, so a later setFile does not change a running download. At 16384
        // bytes every 100 ms, 1000000 bytes take 62 ticks, about six seconds.
        connect(timer, &QTimer::timeout, socket, [guard, timer, body, sent] {
            if (!guard)
                return;
            const QByteArray piece = body.mid(*sent, 16384);
            *sent += piece.size();
            guard->write(piece);
            if (*sent >= body.size()) {
                timer->stop();
                guard->disconnectFromHost();
            }
        });
        timer->start(100);
        return;
    }
    if (m_files.contains(path)) {
        const QByteArray body = m_files.value(path);
        response = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: "
                   + QByteArray::number(body.size()) + "\r\n"
                   + (m_gzip.contains(path) ? "Content-Encoding: gzip\r\n" : "") + "Connection: close\r\n\r\n" + body;
    } else {
        response = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    }
    socket->write(response);
    // Closes only after the queued response has been written.
    socket->disconnectFromHost();
}
