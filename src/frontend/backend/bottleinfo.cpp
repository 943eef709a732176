#include "bottleinfo.h"

#include "bottlesconfig.h"
#include "uploadfilesservice.h"

#include <exeinfo.h>
#include <packagequeries.h>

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

#include <memory>

#include <unistd.h>

namespace {

constexpr qint64 maxCollectedBytes = 2097152; // 2 MiB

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

// Names of the visible regular files of a folder matching a pattern (letter case
// ignored), ordered by name without regard to case.
QStringList visibleFiles(const QString &folder, const QString &pattern = QStringLiteral("*"))
{
    return QDir(folder).entryList({pattern}, QDir::Files, QDir::Name | QDir::IgnoreCase);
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

// Copies one file into the collection, keeping only its last 2 MiB.
void collectFile(const QFileInfo &source, const QString &collectionFolder)
{
    const QString target = collectionFolder + QLatin1Char('/') + source.fileName();
    if (source.size() > maxCollectedBytes) {
        QFile in(source.filePath());
        if (!in.open(QIODevice::ReadOnly)) {
            qWarning() << "cannot read" << source.filePath() << ":" << in.errorString();
            return;
        }
        in.seek(source.size() - maxCollectedBytes);
        const QByteArray tail = in.readAll();
        in.close();
        QFile out(target);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return;
        out.write(tail);
        return;
    }
    if (!QFile::copy(source.filePath(), target))
        qWarning() << "Failed to copy file:" << source.filePath() << "to" << target;
}

} // namespace

QString suggestionFilesDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)
        + QStringLiteral("/suggestions");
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
    QFile file(entry.bottleFolder + QStringLiteral("/.installer_size"));
    if (file.open(QIODevice::ReadOnly)) {
        bool ok = false;
        const quint64 size = file.readAll().trimmed().toULongLong(&ok);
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
    if (!bottleName.isEmpty()) {
        const QString prefix = bottlePath(bottleName);
        if (prefix.isEmpty()) {
            qWarning().noquote() << "bottlesPath for " + bottleName + " is empty";
        } else if (QFileInfo(prefix + QStringLiteral("/bottle.yml")).isFile()) {
            QFile::copy(prefix + QStringLiteral("/bottle.yml"), collection + QStringLiteral("/bottle.yml"));
        } else {
            qWarning().noquote() << "bottle.yml for " + bottleName + " is not exists";
        }
    }
    // The program's suggestion files are text the user typed to send with the rating: they
    // go with every rating (the consent is about the bottle's configuration only), and
    // never twice: they are removed once this rating has been handled, sent or not. Only
    // regular files of this user (no links) are read.
    QStringList suggestionFiles;
    const QFileInfo suggestions(suggestionFilesDir());
    if (suggestions.isDir() && !suggestions.isSymLink() && suggestions.ownerId() == ::getuid()) {
        for (const QString &name : visibleFiles(suggestions.filePath())) {
            const QFileInfo file(suggestions.filePath() + QLatin1Char('/') + name);
            if (!isSuggestionFileOf(name, appName) || file.isSymLink() || file.ownerId() != ::getuid())
                continue;
            suggestionFiles << file.filePath();
            QFile::copy(file.filePath(), collection + QLatin1Char('/') + name);
        }
    }
    const QStringList names = visibleFiles(collection);
    QString key;
    if (!names.isEmpty())
        key = uploadAndWait(uploader, names, collection);
    folder->remove();
    for (const QString &file : qAsConst(suggestionFiles))
        QFile::remove(file);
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
    const QList<QPair<QString, QString>> sources{
        {prefix, QStringLiteral("bottle.yml")},
        {prefix + QStringLiteral("/logs"), QStringLiteral("*")},
        {QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
             + QStringLiteral("/kavlin-wine-bottles"),
         QStringLiteral("*.log")},
        {QStandardPaths::writableLocation(QStandardPaths::CacheLocation),
         QStringLiteral("kavlin-wine-builder.log")},
    };
    for (const auto &source : sources) {
        qDebug() << "collect " << source.first;
        for (const QString &name : visibleFiles(source.first, source.second))
            collectFile(QFileInfo(source.first + QLatin1Char('/') + name), collection);
    }
    const QStringList names = visibleFiles(collection);
    QString key;
    if (!names.isEmpty())
        key = uploadAndWait(uploader, names, collection);
    folder->remove();
    qDebug() << "configLogKey:" << key;
    return key;
}
