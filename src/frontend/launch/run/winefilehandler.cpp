#include "winefilehandler.h"

#include "bottlereaders.h"
#include "wineexelaunchbanner.h"
#include "winelauncher.h"

#include <safefiles.h>
#include <widgets/boundedimage.h>

#include <QCryptographicHash>
#include <QEventLoop>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPixmap>
#include <QPointer>
#include <QTimer>

namespace {

// The backend writes a few hundred bytes per association; anything larger is not its file.
constexpr qint64 maxAssociationFileBytes = 16 * 1024 * 1024;

// The banners of openings still in their wait, by document: a second request for the
// same document raises the first one's banner.
QHash<QString, QPointer<WineExeLaunchBanner>> &openings()
{
    static QHash<QString, QPointer<WineExeLaunchBanner>> table;
    return table;
}

QString afterLastBackslash(const QString &path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('\\')) + 1);
}

} // namespace

WineFileHandler::WineFileHandler(const QString &bottle, const QString &key, const QString &document)
    : bottle(bottle)
    , key(key)
    , document(document)
{
}

WineFileHandler::~WineFileHandler() = default;

QString WineFileHandler::Association::programName() const
{
    return afterLastBackslash(executable);
}

QString WineFileHandler::Association::displayName() const
{
    if (!comment.trimmed().isEmpty())
        return comment;
    if (!friendlyName.trimmed().isEmpty())
        return friendlyName;
    return programName();
}

std::optional<WineFileHandler::Association> WineFileHandler::readAssociation(const QString &prefixFolder,
                                                                             const QString &key)
{
    // The bottle's file, written by the backend from the bottle's registry: read only as a
    // regular file of this user, through no link, and within a bound.
    QByteArray text;
    if (SafeFiles::readBelow(prefixFolder, QStringLiteral("assosiate.json"), maxAssociationFileBytes, &text)
        != SafeFiles::Outcome::Done)
        return std::nullopt;
    const QJsonObject all = QJsonDocument::fromJson(text).object();
    if (!all.contains(key))
        return std::nullopt;
    const QJsonObject entry = all.value(key).toObject();
    Association association;
    association.progid = entry.value(QLatin1String("progid")).toString();
    association.mime = entry.value(QLatin1String("mime")).toString();
    association.executable = entry.value(QLatin1String("executable")).toString();
    association.comment = entry.value(QLatin1String("comment")).toString();
    association.friendlyName = entry.value(QLatin1String("friendly_name")).toString();
    association.icon = entry.value(QLatin1String("icon")).toString();
    return association;
}

QString WineFileHandler::programUuid(const QString &document)
{
    return QStringLiteral("__open__")
        + QString::fromLatin1(QCryptographicHash::hash(document.toUtf8(), QCryptographicHash::Md5).toHex());
}

int WineFileHandler::openFile()
{
    const auto running = openings().constFind(document);
    if (running != openings().constEnd()) {
        if (WineExeLaunchBanner *banner = running->data()) {
            banner->show();
            banner->raise();
            banner->activateWindow();
        }
        return -1;
    }

    // An unknown bottle has no prefix folder, and so no associations (never a file of the
    // root folder).
    const QString prefix = bottlePath(bottle);
    if (prefix.isEmpty())
        return -1;
    const std::optional<Association> association = readAssociation(prefix, key);
    if (!association)
        return -1;
    const QStringList args{QStringLiteral("/ProgIDOpen"), association->progid, document};

    auto *banner = new WineExeLaunchBanner;
    openings().insert(document, banner);
    banner->setAppName(association->displayName());
    banner->setStatus(tr("Launching"));
    banner->setMessage(tr("Launching %1...").arg(association->programName()));
    // The association's picture is decoded off the GUI thread and shown when it comes.
    BoundedImage::loadIcon(association->icon, QSize(40, 40), banner, [banner](const QIcon &icon) {
        if (!icon.isNull())
            banner->setAppIcon(icon);
    });

    // The banner owns the launcher: deleting it ends a launcher script still running.
    auto *launcher = new WineLauncher(bottle);
    launcher->setParent(banner);
    launcher->addEnv(QStringLiteral("_ZEL_WINE_PROGRAM_UUID=") + programUuid(document));

    QEventLoop loop;
    QTimer::singleShot(waitMs, Qt::CoarseTimer, &loop, &QEventLoop::quit);
    banner->show();
    banner->raise();
    banner->activateWindow();
    launcher->launchExe(QStringLiteral("start.exe"), args);
    loop.exec();

    openings().remove(document);
    banner->state = 2;
    banner->deleteLater();
    return -1;
}
