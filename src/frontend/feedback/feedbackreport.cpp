/*
 * Checks and shapes what goes into a feedback report or a program rating, and interprets addresses
 * in the service's replies. Most functions work only on their arguments; the version functions
 * also read facts about the bottle and the machine. submitProgramRating goes furthest: it uploads
 * the logs, gathers the versions and posts the rating in one call.
 */
#include "feedbackreport.h"

#include "uploadfilesmanager.h"

#include <backend/bottleinfo.h>
#include <core/systeminfo.h>

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QUrl>

QJsonObject buildFeedbackReport(const FeedbackFormFields &fields, const QJsonObject &hardware,
                                const QString &logFileKey)
{
    QJsonArray keys;
    for (const QString &key : fields.imageKeys) {
        if (!key.isEmpty())
            keys.append(key);
    }
    // The name and version are trimmed before they are cut, so leading spaces do not use up the 50
    // characters.
    return {
        {QStringLiteral("issueTypes"), QJsonArray{fields.issueTypeId.toInt()}},
        {QStringLiteral("issueDesc"), fields.description.trimmed()},
        {QStringLiteral("appName"), fields.appName.trimmed().left(50)},
        {QStringLiteral("appVersion"), fields.appVersion.trimmed().left(50)},
        {QStringLiteral("downUrl"), fields.downloadUrl.trimmed()},
        {QStringLiteral("imgKeys"), keys},
        {QStringLiteral("contactInfo"), fields.contact.trimmed()},
        {QStringLiteral("hardwareInfo"), QString::fromUtf8(QJsonDocument(hardware).toJson(QJsonDocument::Compact))},
        {QStringLiteral("logFileKey"), logFileKey},
    };
}

bool isValidContact(const QString &contact)
{
    if (contact.trimmed().isEmpty())
        return true;
    static const QRegularExpression email(QStringLiteral("^\\w+([-+.']\\w+)*@\\w+([-.]\\w+)*\\.\\w+([-.]\\w+)*$"));
    // The country code and the bracketed area code are optional, but each of the last three groups
    // needs a digit: "123" passes and "12" fails. "+86 138-1234-5678" splits into +86, 138, 1234
    // and 5678.
    static const QRegularExpression phone(QStringLiteral(
        "^(?:([\\+]\\d{1,4})[-.\\s]?)?(?:[(](\\d{1,3})[)][-.\\s]?)?(\\d{1,4})[-.\\s]?(\\d{1,4})[-.\\s]?(\\d{1,9})$"));
    for (const QRegularExpression &pattern : {email, phone}) {
        QRegularExpressionValidator validator(pattern);
        // validate() takes the text and position by non-const reference, hence the copies.
        // Acceptable means the whole text matched, not a part of it.
        QString text = contact;
        int position = 0;
        if (validator.validate(text, position) == QValidator::Acceptable)
            return true;
    }
    return false;
}

QString issueTypeText(const FeedBackIssueType &type, const QString &localeName)
{
    return localeName == QLatin1String("zh_CN") ? type.name : type.enName;
}

bool machineNeedsEmulator()
{
    static const bool needs = [] {
        const QString arch = machineArch();
        return arch.contains(QLatin1String("arm")) || arch.contains(QLatin1String("loongarch"));
    }();
    return needs;
}

FeedBackVersionInfo reportVersionInfo(const QString &bottleName)
{
    FeedBackVersionInfo info = readBottleVersionInfo(bottleName);
    if (machineNeedsEmulator())
        info.simulatorVer = bottleEmulatorPackage(bottleName);
    // Runs after the emulator package is filled in, so that an unknown runner blanks all three
    // fields together.
    if (info.wineVer.isEmpty())
        info = {QStringLiteral("-"), QStringLiteral("-"), QStringLiteral("-")};
    return info;
}

QString followUpAddress(const QJsonObject &reply)
{
    // A missing or non-text "datas" reads as an empty string. Tolerant parsing accepts a raw
    // space, which the full encoding then writes as %20.
    const QUrl url(reply.value(QStringLiteral("datas")).toString(), QUrl::TolerantMode);
    return url.toString(QUrl::FullyEncoded);
}

bool isOpenableAddress(const QString &address)
{
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !url.host().isEmpty();
}

QString communityForumUrl()
{
    return QStringLiteral("https://forum.kavlin.com/module/detail/116");
}

ScreenshotChoice chooseScreenshots(const QSet<QString> &present, const QStringList &chosen)
{
    ScreenshotChoice choice;
    // Holds the form's files and the newly accepted ones, so the limit covers both and a path
    // chosen twice joins once. With 8 present and 3 new small files, the first is accepted and the
    // second sets reachedLimit.
    QSet<QString> taken = present;
    for (const QString &path : chosen) {
        // Tested before the duplicate check: on a full form, even a path already there sets
        // reachedLimit.
        if (taken.size() >= maxScreenshots) {
            choice.reachedLimit = true;
            break;
        }
        if (taken.contains(path))
            continue;
        // A file of exactly maxScreenshotBytes is still accepted.
        if (QFileInfo(path).size() > maxScreenshotBytes) {
            choice.tooLarge = true;
            continue;
        }
        taken.insert(path);
        choice.accepted << path;
    }
    return choice;
}

bool submitProgramRating(const QString &bottleName, const QString &programUuid, const QString &programName,
                         int score, bool uploadConf)
{
    // The upload comes first because its key is part of the rating. Without the user's consent, an
    // empty bottle name is passed on.
    const QString key = collectAndUploadScoreLogs(UploadFilesManager::instance(), uploadConf ? bottleName : QString(), programName);
    QString version = programVersionInfo(bottleName, programUuid);
    if (version.trimmed().isEmpty())
        version = QStringLiteral("unknown");
    // Unlike reportVersionInfo, this leaves empty fields as they are, without "-".
    FeedBackVersionInfo versionInfo = readBottleVersionInfo(bottleName);
    if (machineNeedsEmulator())
        versionInfo.simulatorVer = bottleEmulatorPackage(bottleName);
    const AppScoreInfo info{score, programName.left(50), version.left(50), key};
    FeedBackApi api;
    return api.submitAppScore(info, versionInfo);
}
