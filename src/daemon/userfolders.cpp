#include "userfolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUuid>
#include <QDebug>

#include <dirent.h>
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

class Fd
{
public:
    explicit Fd(int fd = -1)
        : m_fd(fd)
    {
    }
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }

private:
    int m_fd;
};

int openFolderAt(int at, const QByteArray &name)
{
    return ::openat(at, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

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
    }
    return home;
}

QStringList follow(const QString &prefix, bool onlyFallbacks)
{
    QStringList changed;
    const Fd root(::open(QFile::encodeName(prefix).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.valid())
        return changed;
    const Fd drive(openFolderAt(root.get(), "drive_c"));
    if (!drive.valid())
        return changed;
    const Fd users(openFolderAt(drive.get(), "users"));
    if (!users.valid())
        return changed;
    QList<QByteArray> userNames;
    if (DIR *dir = ::fdopendir(::dup(users.get()))) {
        while (const dirent *entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            if (name == "." || name == ".." || name == "Public")
                continue;
            if (userNames.size() >= maxUsers)
                break;
            userNames << name;
        }
        ::closedir(dir);
    }
    for (const QByteArray &userName : qAsConst(userNames)) {
        const Fd user(openFolderAt(users.get(), userName));
        if (!user.valid())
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
