/*
 * Scripts an HTTP server to play a feedback service together with its upload storage. A request
 * for upload information makes onRequest script two answers: one for a new storage address, then
 * the reply that names this address. The client's PUT to it is recorded like other requests, and
 * uploads() picks it from that record. start() must come before baseUrl() is used, since the port
 * is known only once the server listens.
 */
#include "feedbackserver.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {
const QString basePath = QStringLiteral("/prod-api/store-common-report");
}

FeedbackServer::FeedbackServer(QObject *parent)
    : HttpFixture(parent)
{
    // Answers are picked after this signal, so each upload-information request can get
    // an address of its own.
    connect(this, &HttpFixture::requestReceived, this, &FeedbackServer::onRequest);
}

bool FeedbackServer::start()
{
    if (!listen())
        return false;
    serveDefaults();
    return true;
}

void FeedbackServer::serveDefaults()
{
    serve(path("/brisol/feedback/issueTypeDef"),
          "{\"status\":200,\"datas\":[{\"id\":\"7\",\"name\":\"闪退\",\"enName\":\"Crash\"},{\"id\":\"8\",\"name\":\"其他\",\"enName\":\"Other\"}]}",
          "application/json");
    serve(path("/brisol/feedback"), "{\"status\":200,\"datas\":\"https://report.example/follow/1\"}", "application/json");
    serve(path("/brisol/appScore"), "{\"status\":200,\"datas\":null}", "application/json");
    // serve() leaves a path's delay as it was, so it is reset separately.
    for (const char *servicePath : {"/brisol/feedback/issueTypeDef", "/brisol/feedback", "/brisol/appScore"})
        setDelay(path(servicePath), 0);
}

QString FeedbackServer::baseUrl() const
{
    return url(basePath).toString();
}

QString FeedbackServer::path(const QString &servicePath)
{
    return basePath + servicePath;
}

QList<HttpFixture::Request> FeedbackServer::uploads() const
{
    QList<Request> result;
    for (const Request &request : requests()) {
        if (request.method == "PUT" && request.path.startsWith(QLatin1String("/upload/")))
            result << request;
    }
    return result;
}

QJsonObject FeedbackServer::lastJson(const QString &path) const
{
    const QList<Request> all = requests();
    // Searched from the back, so the newest request wins. A body that is no JSON object gives an
    // empty object, like a path that was not asked for.
    for (auto it = all.crbegin(); it != all.crend(); ++it) {
        if (it->path == path)
            return QJsonDocument::fromJson(it->body).object();
    }
    return {};
}

void FeedbackServer::onRequest(const QString &requestPath)
{
    if (requestPath != path("/file/getUploadInfo"))
        return;
    if (!m_uploadInfoReply.isEmpty()) {
        serve(requestPath, m_uploadInfoReply, "application/json");
        return;
    }
    // The first generated reply has n = 1: address "/upload/1" and key "key-1". A fixed reply uses
    // up no number.
    const int n = ++m_next;
    // The request is already recorded when the signal comes, so this reads the suffix of the very
    // request being answered.
    const QString suffix = lastJson(requestPath).value(QStringLiteral("fileSuffix")).toString();
    const QString upload = QStringLiteral("/upload/%1").arg(n);
    if (!m_failingSuffix.isEmpty() && suffix == m_failingSuffix)
        serveStatus(upload, 500);
    else
        serve(upload, QByteArray(), "text/plain");
    if (!m_heldSuffix.isEmpty() && suffix == m_heldSuffix)
        hold(upload);
    const QJsonObject reply{
        {QStringLiteral("status"), 200},
        {QStringLiteral("datas"),
         QJsonArray{QJsonObject{{QStringLiteral("upload_url"), url(upload).toString()},
                                {QStringLiteral("file_key"), QStringLiteral("key-%1").arg(n)}}}},
    };
    serve(requestPath, QJsonDocument(reply).toJson(QJsonDocument::Compact), "application/json");
}
