#include "userfolders.h"

#include "safefiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUuid>
#include <QDebug>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace UserFolders {

namespace {

struct Kind {
    const char *name;
    QStandardPaths::StandardLocation location;
};

const Kind kinds[] = {
    {"Desktop", QStandardPaths::DesktopLocation},     {"Documents", QStandardPaths::DocumentsLocation},
    {"Downloads", QStandardPaths::DownloadLocation},  {"Music", QStandardPaths::MusicLocation},
    {"Pictures", QStandardPaths::PicturesLocation},   {"Videos", QStandardPaths::MoviesLocation},
};

// A prefix has one user (the Unix user) and "Public"; more than a handful is not Wine's.
constexpr int maxUsers = 16;

QString readLinkAt(int at, const QByteArray &name)
{
    char buffer[4096];
    const ssize_t size = ::readlinkat(at, name.constData(), buffer, sizeof buffer);
    if (size <= 0 || size >= ssize_t(sizeof buffer))
        return QString();
    return QFile::decodeName(QByteArray(buffer, int(size)));
}

// A link Wine made when the user's folder was missing, or one that leads nowhere now.
bool isFallback(const QString &target)
{
    if (!QFileInfo(target).isAbsolute())
        return false;
    return QDir::cleanPath(target) == QDir::cleanPath(QDir::homePath()) || !QFileInfo(target).isDir();
}

} // namespace

QStringList names()
{
    QStringList list;
    for (const Kind &kind : kinds)
        list << QLatin1String(kind.name);
    return list;
}

QString targetOf(const QString &name)
{
    const QString home = QDir::cleanPath(QDir::homePath());
    for (const Kind &kind : kinds) {
        if (name != QLatin1String(kind.name))
            continue;
        for (const QString &candidate : {QStandardPaths::writableLocation(kind.location), home + QLatin1Char('/') + name}) {
            if (!candidate.isEmpty() && QFileInfo(candidate).isDir())
                return QDir::cleanPath(candidate);
        }
        // What installers put on the desktop would land among the files of the home folder
        // itself: the user's desktop folder is made for it instead.
        if (kind.location == QStandardPaths::DesktopLocation) {
            const QString desktop = QDir::cleanPath(QStandardPaths::writableLocation(kind.location));
            if (!desktop.isEmpty() && desktop != home && QDir().mkpath(desktop))
                return desktop;
        }
    }
    return home;
}

QStringList follow(const QString &prefix, bool onlyFallbacks)
{
    QStringList changed;
    // The prefix is the bottle's own folder; what lies below it is walked by descriptor.
    const SafeFiles::Descriptor root = SafeFiles::openFolder(prefix);
    if (!root.isValid())
        return changed;
    const SafeFiles::Descriptor users = SafeFiles::openFolderAt(root.get(), QStringLiteral("drive_c/users"));
    if (!users.isValid())
        return changed;
    QList<QByteArray> userNames;
    SafeFiles::walk(users.get(), 0, maxUsers + 1, [&](const SafeFiles::Entry &entry) {
        if (entry.name != "Public" && userNames.size() < maxUsers)
            userNames << entry.name;
        return SafeFiles::Visit::Skip;
    });
    for (const QByteArray &userName : qAsConst(userNames)) {
        const SafeFiles::Descriptor user = SafeFiles::openFolderAt(users.get(), QFile::decodeName(userName));
        if (!user.isValid())
            continue;
        for (const Kind &kind : kinds) {
            const QByteArray name(kind.name);
            struct stat st;
            if (::fstatat(user.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode))
                continue;
            const QString current = readLinkAt(user.get(), name);
            const QString wanted = targetOf(QLatin1String(kind.name));
            if (current == wanted || (onlyFallbacks && !isFallback(current)))
                continue;
            // A new link beside the old one, renamed over it: the place never holds
            // anything else, and what the old link leads to is not touched.
            const QByteArray temporary = ".kwb-" + name + '-' + QUuid::createUuid().toByteArray(QUuid::Id128);
            if (::symlinkat(QFile::encodeName(wanted).constData(), user.get(), temporary.constData()) != 0)
                continue;
            if (::renameat(user.get(), temporary.constData(), user.get(), name.constData()) != 0) {
                ::unlinkat(user.get(), temporary.constData(), 0);
                qWarning() << "cannot point" << name << "of" << prefix << "at" << wanted;
                continue;
            }
            changed << QStringLiteral("%1/drive_c/users/%2/%3").arg(prefix, QFile::decodeName(userName), QLatin1String(kind.name));
        }
    }
    return changed;
}

} // namespace UserFolders
