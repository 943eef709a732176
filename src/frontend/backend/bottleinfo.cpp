#include "bottleinfo.h"

#include "bottlesconfig.h"
#include "uploadfilesservice.h"

#include <exeinfo.h>
#include <packagequeries.h>
#include <safefiles.h>

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QPointer>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// What one collection takes at most: the last 2 MiB of each file, 64 files and 16 MiB
// in all. The files are the bottle's, which its programs write.
constexpr qint64 maxCollectedBytes = 2097152; // 2 MiB
constexpr int maxCollectedFiles = 64;
constexpr qint64 maxCollectionBytes = 16 * 1048576;

const QHash<QString, QString> &emulatorPackages()
{
    static const QHash<QString, QString> table{
        {QStringLiteral("box86"), QStringLiteral("kavlin-box86")},
        {QStringLiteral("box64"), QStringLiteral("kavlin-box64")},
        {QStringLiteral("exagear"), QStringLiteral("exagear-core-x64a64")},
        {QStringLiteral("phybin"), QStringLiteral("cn.com.phytium.phybin.pelm")},
    };
    return table;
}

// A folder listing stops after this many names: a folder a program filled with millions
// of names is not read to its end.
constexpr int maxEntriesScanned = 100000;

// The names of the regular files of this user with one name in the folder `relativeFolder`
// below `base` (empty: base itself), reached without following a link, that match the
// wildcard `pattern` (letter case ignored), ordered by name without regard to case; at
// most maxCount of them (-1: all). Hidden files are left out.
QStringList regularFiles(const QString &base, const QString &relativeFolder, const QString &pattern, int maxCount)
{
    QStringList names;
    const SafeFiles::Descriptor top = SafeFiles::openFolder(base);
    const SafeFiles::Descriptor folder
        = top.isValid() ? SafeFiles::openFolderAt(top.get(), relativeFolder) : SafeFiles::Descriptor();
    if (!folder.isValid())
        return names;
    const QRegularExpression match(QRegularExpression::wildcardToRegularExpression(pattern),
                                   QRegularExpression::CaseInsensitiveOption);
    SafeFiles::walk(folder.get(), 0, maxEntriesScanned, [&](const SafeFiles::Entry &entry) {
        if (!entry.name.startsWith('.') && SafeFiles::check(entry.info) == SafeFiles::Outcome::Done
            && match.match(entry.path).hasMatch())
            names << entry.path;
        return SafeFiles::Visit::Skip;
    });
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    if (maxCount >= 0 && names.size() > maxCount)
        names.erase(names.begin() + maxCount, names.end());
    return names;
}

// Names of the visible regular files of a folder (of our own making).
QStringList visibleFiles(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name | QDir::IgnoreCase); // safe-files: the private folder we made
}

// A private folder for one collection, in the per-user configuration folder: made
// afresh with a unique name and mode 0700, removed when the collection ends.
std::unique_ptr<QTemporaryDir> makeCollectionFolder(const QString &bottleName)
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    QDir().mkpath(base);
    // A bottle name may contain "/": it must not reach into another folder.
    QString name = bottleName;
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    auto folder = std::make_unique<QTemporaryDir>(base + QStringLiteral("/logs-") + name
                                                  + QStringLiteral("-XXXXXX"));
    if (!folder->isValid()) {
        qWarning() << "cannot create a folder for the logs:" << folder->errorString();
        return nullptr;
    }
    return folder;
}

// Hands the files to the uploader and waits for the outcome of that task.
QString uploadAndWait(UploadFilesService *uploader, const QStringList &fileNames, const QString &workDir)
{
    if (!uploader) {
        qWarning() << "no uploader: the collected logs are not uploaded";
        return {};
    }
    const QString first = fileNames.constFirst();
    QString key;
    bool finished = false;
    QEventLoop loop;
    QObject::connect(uploader, &UploadFilesService::sigUploadFinished, &loop,
                     [&](UploadFilesTaskStatus status, const QString &filePath, const QString &fileKey,
                         qulonglong) {
                         if (filePath != first || finished)
                             return;
                         if (status == UploadFilesTaskStatus::UploadFinished)
                             key = fileKey;
                         finished = true;
                         loop.quit();
                     });
    uploader->addUploadTask(fileNames, UploadFileType::LogFiles, workDir);
    if (!finished)
        loop.exec();
    return key;
}

// One collection: files copied into a private folder, each read through SafeFiles (a
// regular file of this user with one name below the folder asked for, no link followed),
// the last 2 MiB of each, within the collection's bounds.
class Collection
{
public:
    explicit Collection(const QString &folder)
        : m_folder(folder)
    {
    }

    // Copies the file `relative` below `base` under its own name; false when it was
    // refused, is already there, or the bounds are reached.
    bool add(const QString &base, const QString &relative)
    {
        const QString name = relative.section(QLatin1Char('/'), -1);
        const QString target = m_folder + QLatin1Char('/') + name;
        if (m_files >= maxCollectedFiles || m_bytes >= maxCollectionBytes || QFileInfo::exists(target))
            return false;
        QByteArray data;
        QString why;
        if (SafeFiles::readBelow(base, relative, std::min(maxCollectedBytes, maxCollectionBytes - m_bytes), &data,
                                 SafeFiles::Tail, &why)
            != SafeFiles::Outcome::Done) {
            qWarning().noquote() << "not collected:" << base + QLatin1Char('/') + relative << "-" << why;
            return false;
        }
        QFile out(target); // safe-files: a new file (O_EXCL) in the private folder we made
        if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly) || out.write(data) != data.size()) {
            qWarning() << "cannot write" << target << ":" << out.errorString();
            return false;
        }
        ++m_files;
        m_bytes += data.size();
        return true;
    }

    // Copies the regular files of the folder `relativeFolder` below `base` that match
    // `pattern`.
    QStringList addFolder(const QString &base, const QString &relativeFolder, const QString &pattern)
    {
        QStringList added;
        const QString prefix = relativeFolder.isEmpty() ? QString() : relativeFolder + QLatin1Char('/');
        for (const QString &name : regularFiles(base, relativeFolder, pattern, maxCollectedFiles)) {
            if (add(base, prefix + name))
                added << name;
        }
        return added;
    }

private:
    QString m_folder;
    int m_files = 0;
    qint64 m_bytes = 0;
};

} // namespace

namespace {
const QString suggestionsName = QStringLiteral("suggestions");
}

QString suggestionFilesDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QLatin1Char('/')
        + suggestionsName;
}

bool saveSuggestion(const QString &appName, const QString &text, const QDateTime &time, QString *why)
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    QDir().mkpath(base);
    const SafeFiles::Descriptor top = SafeFiles::openFolder(base, why);
    if (!top.isValid())
        return false;
    // Made readable by the user only: nobody else reads the suggestion before it is sent.
    if (::mkdirat(top.get(), QFile::encodeName(suggestionsName).constData(), 0700) != 0 && errno != EEXIST) {
        *why = SafeFiles::reason(SafeFiles::Outcome::Failed, suggestionFilesDir(), errno);
        return false;
    }
    const SafeFiles::Descriptor folder = SafeFiles::openFolderAt(top.get(), suggestionsName, why);
    if (!folder.isValid())
        return false;
    ::fchmod(folder.get(), 0700);
    return SafeFiles::writeFile(base, suggestionsName + QLatin1Char('/') + suggestionFileName(appName, time),
                                text.toUtf8(), why);
}

QString suggestionFileName(const QString &appName, const QDateTime &time)
{
    // A name with a path separator must not point the file out of the folder.
    QString name = appName;
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    return QStringLiteral("%1_suggestion_%2.log")
        .arg(name, time.toString(QStringLiteral("yyyy_MM_dd_hh_mm_ss")));
}

bool isSuggestionFileOf(const QString &fileName, const QString &appName)
{
    QString name = appName;
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    static const QRegularExpression stamp(
        QStringLiteral("^_suggestion_\\d{4}_\\d{2}_\\d{2}_\\d{2}_\\d{2}_\\d{2}\\.log$"));
    return !name.isEmpty() && fileName.startsWith(name)
        && stamp.match(fileName.mid(name.size())).hasMatch();
}

QString bottleEmulatorPackage(const QString &bottleName)
{
    const QString emulator = BottlesConfig::instance()->getEmulators(bottleName).using_;
    if (emulator.isEmpty())
        return {};
    QString package = emulatorPackages().value(emulator);
    if (package.isEmpty()) {
        qWarning().noquote() << "unknown emulator: " + emulator + ", search via dpkg";
        const QStringList packages = installedPackages(QStringLiteral("*%1*").arg(emulator));
        if (!packages.isEmpty()) {
            package = packages.constFirst();
            qWarning().noquote() << "choose package name " + package + " for emulator " + emulator;
        }
    }
    if (package.isEmpty())
        return emulator;
    return QStringLiteral("%1 %2").arg(emulator, dpkgPackageVersion(package));
}

QJsonObject readPeVersionInfo(const QString &exePath)
{
    return peVersionInfo(exePath);
}

QString versionFromPeInfo(const QJsonObject &info)
{
    static const QRegularExpression commas(QStringLiteral("[,\uFF0C]"));
    static const QRegularExpression version(QStringLiteral("\\d+\\.\\d+"));
    for (const QString &key : {QStringLiteral("ProductVersion"), QStringLiteral("FileVersion")}) {
        QString text = info.value(key).toString();
        text.replace(commas, QStringLiteral("."));
        text.remove(QLatin1Char(' '));
        if (version.match(text).hasMatch())
            return text;
    }
    return {};
}

QString exeFileVersion(const QString &exePath)
{
    return versionFromPeInfo(readPeVersionInfo(exePath));
}

QString programVersionInfo(const QString &bottleName, const QString &programUuid)
{
    const QString exe = programExePath(bottleName, programUuid);
    return exe.isEmpty() ? QString() : exeFileVersion(exe);
}

QString programEntryVersionInfo(const BottleProgramEntry &entry)
{
    return exeFileVersion(programUnixPath(entry, ToUnixPath));
}

QString programDisplayName(const BottleProgramEntry &entry)
{
    const QString shortcut = entry.entry.value(QStringLiteral("lnk_name")).toString();
    if (!shortcut.isEmpty())
        return shortcut;
    return readPeVersionInfo(programUnixPath(entry, ToUnixPath))
        .value(QStringLiteral("ProductName"))
        .toString();
}

quint64 programInstallerSize(const BottleProgramEntry &entry)
{
    // A number a few digits long, in a file of the bottle.
    QByteArray text;
    if (SafeFiles::readBelow(entry.bottleFolder, QStringLiteral(".installer_size"), 64, &text, SafeFiles::Tail)
        == SafeFiles::Outcome::Done) {
        bool ok = false;
        const quint64 size = text.trimmed().toULongLong(&ok);
        if (ok && size != 0)
            return size;
    }
    const QFileInfo exe(programUnixPath(entry, ToUnixPath));
    return exe.isFile() ? quint64(exe.size()) : 0;
}

QString collectAndUploadScoreLogs(UploadFilesService *uploader, const QString &bottleName, const QString &appName)
{
    const auto folder = makeCollectionFolder(bottleName);
    if (!folder)
        return {};
    const QString collection = folder->path();
    Collection files(collection);
    if (!bottleName.isEmpty()) {
        const QString prefix = bottlePath(bottleName);
        if (prefix.isEmpty())
            qWarning().noquote() << "bottlesPath for " + bottleName + " is empty";
        else if (!files.add(prefix, QStringLiteral("bottle.yml")))
            qWarning().noquote() << "bottle.yml for " + bottleName + " is not collected";
    }
    // The program's suggestion files are text the user typed to send with the rating: they
    // go with every rating (the consent is about the bottle's configuration only), and
    // never twice: they are removed once this rating has been handled, sent or not.
    QStringList suggestionFiles;
    const QString suggestions = suggestionFilesDir();
    for (const QString &name : regularFiles(suggestions, QString(), QStringLiteral("*"), -1)) {
        if (isSuggestionFileOf(name, appName) && files.add(suggestions, name))
            suggestionFiles << suggestions + QLatin1Char('/') + name;
    }
    const QStringList names = visibleFiles(collection);
    QString key;
    if (!names.isEmpty())
        key = uploadAndWait(uploader, names, collection);
    folder->remove();
    for (const QString &file : qAsConst(suggestionFiles)) {
        QString why;
        if (!SafeFiles::removeTree(file, &why))
            qWarning().noquote() << "the sent suggestion is not removed:" << why;
    }
    qDebug() << "up: " << names;
    qDebug() << "configLogKey:" << key;
    qDebug() << "start apply score";
    return key;
}

QString collectAndUploadFeedbackLogs(UploadFilesService *uploader, const QString &bottleName)
{
    const QString prefix = bottlePath(bottleName);
    if (prefix.isEmpty()) {
        qWarning().noquote() << "bottlePath for " + bottleName + " is empty, nonthing to upload";
        return {};
    }
    const auto folder = makeCollectionFolder(bottleName);
    if (!folder)
        return {};
    const QString collection = folder->path();
    Collection files(collection);
    files.add(prefix, QStringLiteral("bottle.yml"));
    qDebug() << "collected" << files.addFolder(prefix, QStringLiteral("logs"), QStringLiteral("*"));
    qDebug() << "collected"
             << files.addFolder(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                                    + QStringLiteral("/kavlin-wine-bottles"),
                                QString(), QStringLiteral("*.log"));
    files.add(QStandardPaths::writableLocation(QStandardPaths::CacheLocation), QStringLiteral("kavlin-wine-builder.log"));
    const QStringList names = visibleFiles(collection);
    QString key;
    if (!names.isEmpty())
        key = uploadAndWait(uploader, names, collection);
    folder->remove();
    qDebug() << "configLogKey:" << key;
    return key;
}
