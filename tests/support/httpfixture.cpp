/*
 * Accepts loopback connections, collects the bytes of a request until head and body are complete,
 * records it and then answers from a table of scripted responses. The scripting methods fill that
 * table by path; onReadyRead looks a response up after emitting requestReceived, so a slot can
 * still change it. The response goes to respond() at once, after a timer, or from releaseHeld().
 * Everything runs in the event loop of the fixture's thread, so a test that blocks that thread
 * gets no answers.
 */
#include "httpfixture.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace {
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}
} // namespace

HttpFixture::HttpFixture(QObject *parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
            // Both containers are keyed by the bare pointer, so the entries must go before the
            // socket does; a later socket could get the same address.
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                m_buffers.remove(socket);
                m_endless.remove(socket);
                socket->deleteLater();
            });
        }
    });
}

HttpFixture::~HttpFixture() = default;

bool HttpFixture::listen()
{
    // Port 0 lets the system choose a free one; port() and url() are meaningful only after this
    // succeeded.
    return m_server->listen(QHostAddress::LocalHost, 0);
}

quint16 HttpFixture::port() const
{
    return m_server->serverPort();
}

QUrl HttpFixture::url(const QString &path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path));
}

void HttpFixture::serve(const QString &path, const QByteArray &body, const QByteArray &contentType,
                        int status)
{
    // Creates the entry if the path is new. A delay, a hold and extra headers set earlier for the
    // path stay.
    Response &r = m_responses[path];
    r.status = status;
    r.body = body;
    r.contentType = contentType;
}

void HttpFixture::serveStatus(const QString &path, int status)
{
    serve(path, QByteArray(), "text/plain", status);
}

void HttpFixture::serveStatusOnce(const QString &path, int status)
{
    // This entry has no delay and no hold of its own, so it goes out at once even where the path's
    // own answer would wait.
    Response &r = m_onceResponses[path];
    r.status = status;
    r.contentType = "text/plain";
}

void HttpFixture::setDelay(const QString &path, int milliseconds)
{
    // For a path without an answer this creates one with the default status, a delayed 404.
    m_responses[path].delayMs = milliseconds;
}

void HttpFixture::hold(const QString &path)
{
    m_responses[path].held = true;
}

void HttpFixture::releaseHeld()
{
    for (Response &response : m_responses)
        response.held = false;
    // The list is emptied before anything is sent, so an answer cannot go out twice. Clients that
    // left meanwhile have a null pointer and are skipped.
    const auto held = m_held;
    m_held.clear();
    for (const auto &answer : held) {
        if (answer.first)
            respond(answer.first, answer.second);
    }
}

void HttpFixture::setHeaders(const QString &path, const QList<QPair<QByteArray, QByteArray>> &headers)
{
    m_responses[path].headers = headers;
}

int HttpFixture::requestCount(const QString &path) const
{
    int n = 0;
    for (const Request &r : m_requests)
        if (r.path == path)
            ++n;
    return n;
}

void HttpFixture::serveEndless(const QString &path, const QByteArray &contentType)
{
    Response response;
    response.status = 200;
    response.contentType = contentType;
    response.endless = true;
    // Replaces the whole entry, so an earlier delay, hold or header list for the path is dropped.
    m_responses.insert(path, response);
}

void HttpFixture::onReadyRead(QTcpSocket *socket)
{
    QByteArray &buffer = m_buffers[socket];
    buffer += socket->readAll();
    // A request may arrive in pieces; until the blank line that ends the head is there, the bytes
    // just stay in the buffer.
    const int headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return;
    // Splitting at the line feed leaves a carriage return on the lines, which trimmed() removes.
    // "GET /a?x=1 HTTP/1.1" gives method "GET", path "/a" and query "x=1".
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    Request request;
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    const QByteArray target = first.value(1);
    const int q = target.indexOf('?');
    request.path = QString::fromUtf8(q < 0 ? target : target.left(q));
    request.query = q < 0 ? QString() : QString::fromUtf8(target.mid(q + 1));
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const int colon = line.indexOf(':');
        if (colon > 0)
            request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    // A missing length counts as 0. With the head ending at 40 and a length of 10, the request is
    // complete at 40 + 4 + 10 = 54 bytes.
    const int length = request.headers.value("content-length", "0").toInt();
    if (buffer.size() < headEnd + 4 + length)
        return; // wait for the rest of the body
    request.body = buffer.mid(headEnd + 4, length);
    buffer.clear();
    m_requests.append(request);
    emit requestReceived(request.path);

    // A one-time answer wins and is used up by take(); an unknown path gets a default Response,
    // which is the 404.
    const Response response = m_onceResponses.contains(request.path) ? m_onceResponses.take(request.path)
                                                                      : m_responses.value(request.path);
    if (response.held) {
        // The response is stored as a copy, so scripting the path anew does not change an answer
        // already held.
        m_held.append({QPointer<QTcpSocket>(socket), response});
    } else if (response.delayMs > 0) {
        // The client may disconnect before the timer fires; the guarded pointer is null once the
        // socket is deleted.
        QPointer<QTcpSocket> guard(socket);
        QTimer::singleShot(response.delayMs, this, [this, guard, response] {
            if (guard)
                respond(guard, response);
        });
    } else {
        respond(socket, response);
    }
}

void HttpFixture::respond(QTcpSocket *socket, const Response &response)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' '
        + reasonPhrase(response.status) + "\r\n";
    if (!response.contentType.isEmpty())
        head += "Content-Type: " + response.contentType + "\r\n";
    for (const auto &header : response.headers)
        head += header.first + ": " + header.second + "\r\n";
    if (response.endless) {
        // A PNG signature, then filler for ever, a chunk whenever the last one is taken.
        head += "Connection: close\r\n\r\n";
        socket->write(head + "\x89PNG\r\n\x1a\n");
        m_endless.insert(socket);
        const QByteArray chunk(64 * 1024, 'x');
        // Refills only while less than one chunk is queued, so at most 65535 + 65536 bytes wait in
        // the socket however slowly the client reads. The set lookup stops the writing once the
        // disconnect handler has removed the socket.
        auto more = [this, socket, chunk] {
            if (m_endless.contains(socket) && socket->bytesToWrite() < chunk.size()) {
                socket->write(chunk);
                m_endlessBytes += chunk.size();
            }
        };
        connect(socket, &QTcpSocket::bytesWritten, this, more);
        more();
        return;
    }
    head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";
    socket->write(head + response.body);
    // Closes only after the queued bytes are written, so the body is not cut off.
    socket->disconnectFromHost();
}
