#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

// One issue type of the feedback form.
struct FeedBackIssueType {
    QString id;
    QString name;   // Chinese
    QString enName; // English
};

// The version facts of a bottle that go with a report or rating as headers.
struct FeedBackVersionInfo {
    QString windowsVer;
    QString simulatorVer;
    QString wineVer;
};

// One rating of an installed program.
struct AppScoreInfo {
    int score = 0;
    QString appName;
    QString appVersion;
    QString cfgFileKey; // the uploaded configuration archive, empty without one
};

// The client of the feedback service: issue types, reports and ratings. Every call is
// synchronous for its caller: it waits in a local event loop for at most 5000 ms (the
// window stays responsive meanwhile). Replies are {"status": 200, "datas": ...} on
// success, with "desc" on failure.
class FeedBackApi : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    static constexpr int requestTimeoutMs = 5000;

    // GET "<base>/brisol/feedback/issueTypeDef": the issue types, empty on any failure.
    QList<FeedBackIssueType> getIssueTypes();
    // POST "<base>/brisol/feedback" with the report signed in place. Returns the reply's
    // "status" (500 when the request failed or the reply is no JSON object with a numeric
    // status); replyObject gets the reply object whenever there is one.
    int submitFeedback(QJsonObject &report, const FeedBackVersionInfo &versionInfo,
                       QJsonObject &replyObject);
    // POST "<base>/brisol/appScore"; true when the service answered status 200.
    bool submitAppScore(const AppScoreInfo &info, const FeedBackVersionInfo &versionInfo);
};

// The bottle's Windows version and runner from its configuration; three empty texts when
// it cannot be read. simulatorVer is left to the caller.
FeedBackVersionInfo readBottleVersionInfo(const QString &bottleName);

// The largest reply of the feedback service that is read.
constexpr qint64 maxFeedbackReplyBytes = 1024 * 1024;
