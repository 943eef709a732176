#pragma once

#include "feedbackapi.h"

#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>

// What the feedback dialog and the rating road work out without a widget.

// The fields of the feedback form as the user left them.
struct FeedbackFormFields {
    QString issueTypeId;
    QString description;
    QString appName;
    QString appVersion;
    QString downloadUrl;
    QStringList imageKeys; // in the screenshots' path order
    QString contact;
};

// The report posted to the feedback service: "issueTypes" (the id as a number, 0 when it
// is none), "issueDesc", "appName" and "appVersion" (trimmed, at most 50 characters),
// "downUrl", "imgKeys" (non-empty keys), "contactInfo", "hardwareInfo" (compact JSON
// text) and "logFileKey".
QJsonObject buildFeedbackReport(const FeedbackFormFields &fields, const QJsonObject &hardware,
                                const QString &logFileKey);

// Empty, an e-mail address or a telephone number.
bool isValidContact(const QString &contact);

// The issue type's name in the language of the locale: Chinese for "zh_CN" only.
QString issueTypeText(const FeedBackIssueType &type, const QString &localeName);

// Whether the machine runs x86 programs through an emulator (an arm or loongarch
// architecture); worked out once per process.
bool machineNeedsEmulator();

// The bottle's version facts for a report: with the emulator package on machines that
// need one; "-" in all three fields when the runner is unknown (no bottle).
FeedBackVersionInfo reportVersionInfo(const QString &bottleName);

// The address under which the user follows a report: the reply's "datas", fully
// encoded; empty when there is none.
QString followUpAddress(const QJsonObject &reply);
// Whether an address from a server's reply may be shown as a link the user can open:
// only http and https addresses with a host; anything else is shown as plain text.
bool isOpenableAddress(const QString &address);

// The community forum page that refused reports are sent to.
QString communityForumUrl();

// The screenshots that join a form: files taken in order while there are fewer than
// maxScreenshots, skipping ones already there and ones larger than maxScreenshotBytes.
struct ScreenshotChoice {
    QStringList accepted;
    bool tooLarge = false;      // a file was skipped for its size
    bool reachedLimit = false;  // the form is full; later files were dropped
};
constexpr int maxScreenshots = 9;
constexpr qint64 maxScreenshotBytes = 2097152;
ScreenshotChoice chooseScreenshots(const QSet<QString> &present, const QStringList &chosen);

// The rating road of a library program: collects and uploads the rating archive (with
// the bottle's configuration and the program's suggestion only when the user agreed),
// reads the program's version ("unknown" when it has none) and the bottle's version
// facts, and posts the rating. True when the service accepted it.
bool submitProgramRating(const QString &bottleName, const QString &programUuid, const QString &programName,
                         int score, bool uploadConf);
