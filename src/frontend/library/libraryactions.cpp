/*
 * Decides what a tile's option menu may offer and does the saving and folder lookup for the
 * property dialog. The small predicates work on plain strings and counts; readTileMenuState feeds
 * them from one read of the bottle's configuration and adds the submission, desktop file and
 * emulator queries. No backend answer is kept here, so a state is only as fresh as the call that
 * made it. Failures come back as false or an empty value.
 */
#include "libraryactions.h"


#include <backend/appsubmissioninfo.h>
#include <bottletools/fileassociations.h>
#include <backend/bottlereaders.h>
#include <backend/pathmapping.h>

#include <QDBusMessage>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace LibraryActions {

bool isPublicBottle(const QString &bottleName)
{
    return bottleName.startsWith(QLatin1String("public/"));
}

bool canPackage(const QString &runner)
{
    // A configuration without a "Runner" value reads as an empty string, so packaging stays off
    // for it. The comparison is case-sensitive.
    return !runner.isEmpty() && !runner.contains(QLatin1String("-proton"));
}

bool isCatalogueBottle(const QString &bottleName)
{
    static const QRegularExpression pattern(QStringLiteral("program-[0-9a-f]{8,}"));
    // The pattern is not anchored: "my-program-0a1b2c3d" matches, while "program-0a1b2c3" with its
    // seven digits does not.
    return pattern.match(bottleName).hasMatch();
}

bool removeUninstallsBottle(int programCount)
{
    return programCount == 1;
}

namespace {
int unitWeight(QChar c)
{
    return (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FA5) ? 2 : 1;
}
} // namespace

int nameWeight(const QString &name)
{
    int weight = 0;
    for (const QChar c : name)
        weight += unitWeight(c);
    return weight;
}

QString cutName(const QString &name, int maxWeight)
{
    // The loop stops at the first character that does not fit, even if a lighter one follows, so
    // the result stays a true prefix. With maxWeight 3, "ab" weighs 2, a following U+4E2D would
    // make it 4, and "ab" is returned.
    int weight = 0;
    int i = 0;
    while (i < name.size()) {
        // A surrogate pair is one character of two units: both or none.
        const int units = (name.at(i).isHighSurrogate() && i + 1 < name.size()) ? 2 : 1;
        int w = 0;
        for (int k = 0; k < units; ++k)
            w += unitWeight(name.at(i + k));
        if (weight + w > maxWeight)
            break;
        weight += w;
        i += units;
    }
    return name.left(i);
}

bool saveProgramProperties(
    const QString &bottleName, const QString &programUuid, const QString &name, const QString &iconPath, QString *why)
{
    BottlesConfig *bottles = BottlesConfig::instance();
    const QJsonObject programs
        = bottles->get(bottleName).value(QStringLiteral("External_Programs")).toObject();
    // A bottle whose configuration could not be read has no programs and ends here too. This path
    // leaves *why untouched; only the log tells of it.
    if (programUuid.isEmpty() || !programs.contains(programUuid)) {
        qWarning().noquote() << "program " + programUuid + " not in bottles: " + bottleName;
        return false;
    }
    const QJsonObject entry { { QStringLiteral("id"), programUuid }, { QStringLiteral("name"), name },
        { QStringLiteral("icon"), iconPath } };
    // The entry travels as JSON text. The blocking call holds this thread until the answer is
    // there, which the check of the reply type needs.
    const QDBusMessage reply = bottles->call(QDBus::Block, QStringLiteral("updateExternalProgram"),
        bottleName, QString::fromUtf8(QJsonDocument(entry).toJson(QJsonDocument::Indented)));
    qInfo().noquote() << "update app info in cfg: " + bottleName + ":" + programUuid;
    if (reply.type() != QDBusMessage::ReplyMessage) {
        // A bottle whose lock another process keeps is answered as busy within a few
        // seconds ("com.kavlin.Error.Busy"); its message is for the user.
        qWarning().noquote() << reply.errorName() << reply.errorMessage();
        if (why)
            *why = reply.errorMessage();
        return false;
    }
    return true;
}

QString programFolder(const QString &bottleName, const QString &pathText)
{
    const QString prefix = bottlePath(bottleName);
    if (prefix.isEmpty()) {
        qWarning() << "bottles path is empty";
        return {};
    }
    const QString path = isWindowsDrivePath(pathText) ? windowsToUnixPath(prefix, pathText) : pathText;
    // A path that names a folder (a bare drive such as "C:") opens that folder itself.
    const QFileInfo info(path);
    // For a file "/x/app/run.exe" this gives "/x/app" with links resolved, whether or not the file
    // itself exists. The canonical path of a missing folder is empty, which is how that case is
    // noticed.
    const QString folder = info.isDir() ? info.canonicalFilePath() : info.absoluteDir().canonicalPath();
    if (folder.isEmpty())
        qWarning() << "the program's folder does not exist:" << path;
    return folder;
}

TileMenuState readTileMenuState(const QString &bottleName, const QString &programUuid)
{
    BottlesConfig *bottles = BottlesConfig::instance();
    // One request for the bottle's configuration decides every entry that depends on it.
    const QJsonObject config = bottles->get(bottleName);
    TileMenuState state;
    state.publicBottle = isPublicBottle(bottleName);
    state.packageVisible = canPackage(config.value(QStringLiteral("Runner")).toString());
    AppSubmissionInfo *submissions = AppSubmissionInfo::instance();
    state.deliveryVisible = submissions->appSubmissionEntryVisible(programUuid);
    state.deliveryEnabled = submissions->getCanAppSubmit(programUuid);
    state.desktopIconVisible = !findDesktopFile(bottleName, programUuid);
    state.dumpManifestVisible = !isCatalogueBottle(bottleName);
    state.fileAssociationsVisible
        = readBottleFolderFileAssociations(config.value(QStringLiteral("Path")).toString()).has_value();
    // A missing object has size 0, which removeUninstallsBottle takes as a reason to keep the
    // bottle.
    state.programCount = config.value(QStringLiteral("External_Programs")).toObject().size();
    state.emulators = bottles->getEmulators(bottleName);
    return state;
}

} // namespace LibraryActions
