/*
 * Talks to the feedback service over HTTP and turns its JSON replies into values the dialogs can
 * use. Each call builds a request on the configured base address, sends it through sendAndWait and
 * hands the outcome to readReply, which reduces it to one ServiceReply. Reports and ratings also
 * carry the version headers, and their JSON body is signed before it is turned into bytes. A
 * separate function reads a bottle's version facts from its local configuration, for use in those
 * headers.
 */
#include "feedbackapi.h"

#include "feedbackhttp.h"
#include "feedbacksigning.h"

#include <backend/bottlesconfig.h>

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkRequest>
#include <QUrl>

namespace {

// The defaults describe a failed exchange, so readReply can return an untouched ServiceReply
// whenever there is nothing to read.
struct ServiceReply {
    bool hasObject = false; // the body was a JSON object
    QJsonObject object;
    int status = 500;
};

// The path is appended to the base address as it is, so it must begin with a slash.
QNetworkRequest serviceRequest(const QString &path)
{
    QNetworkRequest request(QUrl(feedbackBaseUrl() + path));
    setFeedbackCommonHeaders(request);
    return request;
}

void setVersionHeaders(QNetworkRequest &request, const FeedBackVersionInfo &info)
{
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("X-Wine-Ver", info.wineVer.toUtf8());
    request.setRawHeader("X-Windows-Ver", info.windowsVer.toUtf8());
    request.setRawHeader("X-Simulator-Ver", info.simulatorVer.toUtf8());
}

// Reads a finished exchange; logs what the callers do not log themselves.
ServiceReply readReply(const FeedbackHttpResult &result)
{
    ServiceReply reply;
    if (!result.ok())
        return reply;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(result.body, &error);
    // A body such as [] parses without an error but is no object, so it needs the second test.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        qDebug() << "parseJson:" << error.errorString() << result.body;
        return reply;
    }
    reply.hasObject = true;
    reply.object = document.object();
    qDebug() << reply.object;
    const QJsonValue status = reply.object.value(QStringLiteral("status"));
    // A quoted "200" is no JSON number and becomes 500; 200.5 is a number but not a whole one, so
    // toInt gives 0. Neither passes for success.
    reply.status = status.isDouble() ? status.toInt() : 500;
    return reply;
}

} // namespace

QList<FeedBackIssueType> FeedBackApi::getIssueTypes()
{
    const FeedbackHttpResult result = sendAndWait(serviceRequest(QStringLiteral("/brisol/feedback/issueTypeDef")),
                                                  "GET", {}, requestTimeoutMs, maxFeedbackReplyBytes);
    const ServiceReply reply = readReply(result);
    QList<FeedBackIssueType> types;
    if (!reply.hasObject)
        return types;
    if (reply.status != 200) {
        qWarning() << "failed to get all feedBackType, status code " << reply.status
                   << reply.object.value(QStringLiteral("desc")).toString();
        return types;
    }
    // A missing "datas", or one that is no array, gives an empty array and so an empty list.
    const QJsonArray datas = reply.object.value(QStringLiteral("datas")).toArray();
    for (const QJsonValue &value : datas) {
        if (!value.isObject())
            continue;
        const QJsonObject item = value.toObject();
        // The order must match the fields of FeedBackIssueType. A missing or non-text field
        // becomes an empty text, and the entry is still added.
        types << FeedBackIssueType{item.value(QStringLiteral("id")).toString(),
                                   item.value(QStringLiteral("name")).toString(),
                                   item.value(QStringLiteral("enName")).toString()};
    }
    return types;
}

int FeedBackApi::submitFeedback(QJsonObject &report, const FeedBackVersionInfo &versionInfo,
                                QJsonObject &replyObject)
{
    QNetworkRequest request = serviceRequest(QStringLiteral("/brisol/feedback"));
    setVersionHeaders(request, versionInfo);
    // Signing changes the report itself, so it has to come after the last field is set and before
    // toJson below.
    signRequestParams(report, true, true);
    const FeedbackHttpResult result = sendAndWait(request, "POST", QJsonDocument(report).toJson(QJsonDocument::Compact),
                                                  requestTimeoutMs, maxFeedbackReplyBytes);
    if (!result.ok()) {
        qWarning() << "submit feedback failed:" << result.errorText;
        return 500;
    }
    const ServiceReply reply = readReply(result);
    // Without a reply object the caller's replyObject keeps what it held before.
    if (reply.hasObject)
        replyObject = reply.object;
    return reply.status;
}

bool FeedBackApi::submitAppScore(const AppScoreInfo &info, const FeedBackVersionInfo &versionInfo)
{
    QNetworkRequest request = serviceRequest(QStringLiteral("/brisol/appScore"));
    setVersionHeaders(request, versionInfo);
    // An empty cfgFileKey is sent too, not left out.
    QJsonObject body{
        {QStringLiteral("appName"), info.appName},
        {QStringLiteral("appVersion"), info.appVersion},
        {QStringLiteral("score"), info.score},
        {QStringLiteral("cfgFileKey"), info.cfgFileKey},
    };
    signRequestParams(body, true, true);
    const FeedbackHttpResult result = sendAndWait(request, "POST", QJsonDocument(body).toJson(QJsonDocument::Indented),
                                                  requestTimeoutMs, maxFeedbackReplyBytes);
    // A failed request needs no test of its own: readReply then returns no object.
    const ServiceReply reply = readReply(result);
    if (!reply.hasObject)
        return false;
    if (reply.status != 200) {
        qWarning() << "submit app score failed, status code" << reply.status
                   << reply.object.value(QStringLiteral("desc")).toString();
        return false;
    }
    return true;
}

FeedBackVersionInfo readBottleVersionInfo(const QString &bottleName)
{
    if (bottleName.isEmpty())
        return {};
    const QJsonObject config = BottlesConfig::instance()->get(bottleName);
    if (config.isEmpty()) {
        qWarning().noquote() << "get bottles config failed: " + bottleName;
        return {};
    }
    // All three fields are texts, so a changed order would still compile: Windows version,
    // simulator version (empty here), then the runner as wineVer.
    return {config.value(QStringLiteral("Windows")).toString(), QString(),
            config.value(QStringLiteral("Runner")).toString()};
}
