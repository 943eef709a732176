#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPair>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>

class QTcpServer;
class QTcpSocket;

// A small HTTP/1.1 server on the loopback interface for tests of code that downloads or
// posts. It serves scripted responses by path and records every request it was asked.
//
//   HttpFixture http;
//   QVERIFY(http.listen());
//   http.serve("/icon.png", pngBytes, "image/png");   // 200 with these bytes
//   http.serveStatus("/gone", 404);                    // any status, empty body
//   http.setDelay("/slow", 500);                       // answer after 500 ms
//   http.setHeaders("/file", {{"Content-Disposition", "attachment; filename=a"}});
//   loader.load(http.url("/icon.png"));
//   QCOMPARE(http.requestCount("/icon.png"), 1);
//
// Paths without a scripted response get 404. Every response closes its connection.
class HttpFixture : public QObject
{
    Q_OBJECT

public:
    struct Request {
        QByteArray method;
        QString path;      // without the query
        QString query;     // without the "?"
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
    };

    explicit HttpFixture(QObject *parent = nullptr);
    ~HttpFixture() override;

    // Starts listening on 127.0.0.1 at a free port.
    bool listen();
    quint16 port() const;
    // http://127.0.0.1:<port><path>
    QUrl url(const QString &path) const;

    void serve(const QString &path, const QByteArray &body,
               const QByteArray &contentType = "application/octet-stream", int status = 200);
    void serveStatus(const QString &path, int status);
    // Answers only the next request to the path with the status and an empty body; the
    // path's own answer holds again after it. Also usable from requestReceived, for the
    // request just received.
    void serveStatusOnce(const QString &path, int status);
    // Delays the answer for a path (the request is recorded at once).
    void setDelay(const QString &path, int milliseconds);
    // Holds the answers for a path (the requests are recorded at once) until releaseHeld().
    void hold(const QString &path);
    // Sends every held answer; no path holds its answers any more.
    void releaseHeld();
    // Answers the path with a body that never ends (no length given), written as fast as the
    // client takes it, until the client goes away.
    void serveEndless(const QString &path, const QByteArray &contentType = "image/png");
    // Endless answers still being written, and the bytes written by all of them.
    int endlessStreams() const { return m_endless.size(); }
    qint64 endlessBytes() const { return m_endlessBytes; }
    // Extra headers of the answer for a path, sent as given (after Content-Type).
    void setHeaders(const QString &path, const QList<QPair<QByteArray, QByteArray>> &headers);

    QList<Request> requests() const { return m_requests; }
    int requestCount(const QString &path) const;
    void clearRequests() { m_requests.clear(); }

Q_SIGNALS:
    void requestReceived(const QString &path);

private:
    struct Response {
        int status = 404;
        QByteArray contentType;
        QByteArray body;
        int delayMs = 0;
        bool held = false;
        bool endless = false;
        QList<QPair<QByteArray, QByteArray>> headers;
    };
    void onReadyRead(QTcpSocket *socket);
    void respond(QTcpSocket *socket, const Response &response);

    QTcpServer *m_server;
    QHash<QString, Response> m_responses;
    QHash<QString, Response> m_onceResponses;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QList<Request> m_requests;
    QList<QPair<QPointer<QTcpSocket>, Response>> m_held;
    QSet<QTcpSocket *> m_endless;
    qint64 m_endlessBytes = 0;
};
