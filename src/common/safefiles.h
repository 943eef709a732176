#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFlags>
#include <QString>

#include <functional>
#include <sys/stat.h>

class QFile;

// Reading and writing files that a Windows program may have planted or replaced: the files
// of its bottle, and through Wine's drive Z: any file of the user. Such a program can put a
// symbolic link, a hard link, a named pipe, a device, a folder or a huge file where a file
// is expected, and swap a folder for a link while it is walked. Here:
// - a folder is walked by descriptor: each folder below the one the caller names is opened
//   from the one before it, without following a link, and must be a folder of this user;
//   a walk has a bound on its depth and on the names it looks at;
// - a file is opened without blocking (a named pipe is never waited on, a device never
//   read) and accepted only when it is a regular file of this user with one name
//   (st_nlink 1), checked on what was opened, so that what is read is what was checked;
// - a read takes at most a bounded number of bytes: a larger file is refused, or only its
//   start or its end is taken when asked for; a read error is a failure, never a shorter
//   content;
// - a read has a time bound, checked between its chunks (at most 1 MiB each): a file
//   system that answers slowly (a network share, a FUSE file system a program mounted)
//   ends the read as failed after readTimeLimitMs. A single read() that never returns (a
//   hung network or FUSE file system) is not bounded here: the kernel gives no way to
//   abandon it but to leave the thread that waits in it;
// - a write goes to a new file beside the target (never through a link), which then takes
//   the target's place; a write, sync, close or rename that fails is a failure.
// The folder a caller names (a bottle, the program's cache) is its own place: links on
// the way to it are followed. A path into a bottle is therefore opened as a folder the
// caller names (the bottle) and a relative path below it (openBelow, readBelow,
// openFileAt, readAt), never as one path (openFile, read): a program can swap a folder
// in the middle of a path for a link.
namespace SafeFiles {

// Owns a file descriptor and closes it when it goes.
class Descriptor
{
public:
    Descriptor() = default;
    explicit Descriptor(int fd)
        : m_fd(fd)
    {
    }
    Descriptor(Descriptor &&other) noexcept
        : m_fd(other.release())
    {
    }
    Descriptor &operator=(Descriptor &&other) noexcept
    {
        reset(other.release());
        return *this;
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    ~Descriptor() { reset(); }

    int get() const { return m_fd; }
    bool isValid() const { return m_fd >= 0; }
    // Gives the descriptor up without closing it.
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void reset(int fd = -1);
    // Closes the descriptor now; false when there was none or closing failed (for a file
    // written through it: what was written may not be stored).
    bool close();

private:
    int m_fd = -1;
};

// What became of an open, a read or a write.
enum class Outcome {
    Done,
    Missing,    // nothing at the path
    Link,       // a symbolic link at the path, or in place of a folder below the caller's
    NotRegular, // a folder, pipe, device or socket
    HardLinked, // a regular file with more than one name
    Foreign,    // a file or folder of another user
    TooLarge,   // more bytes than the bound (also when it grew while it was read)
    Failed,     // any other failure
};

// What a caller accepts beyond the strict rule, and how much of a file it reads.
enum Option {
    NoOption = 0,
    // A link at the file's own name is followed (a file the user chose); what it leads to
    // is checked the same way.
    FollowLink = 0x1,
    // A file of another user is accepted (a file of the system).
    AnyOwner = 0x2,
    // A file with more names than one is accepted: for reads whose content never leaves
    // the program, of files that may be hard-linked by their makers.
    AnyLinkCount = 0x4,
    // A larger file is not refused: its first (Head) or last (Tail) maxBytes are read.
    Head = 0x8,
    Tail = 0x10,
};
Q_DECLARE_FLAGS(Options, Option)

// Whether an entry (looked at without following a link) passes the rule.
Outcome check(const struct stat &info, Options options = NoOption);

// A text telling why: "<what> is a link", "<what> is larger than ...".
QString reason(Outcome outcome, const QString &what, int error = 0);

// The folder at `path` (links on the way followed), a folder of this user.
Descriptor openFolder(const QString &path, QString *why = nullptr);
// The folder `relative` (names joined by "/", no empty, "." or ".." name; empty for
// `folder` itself) below the open folder, each name opened without following a link and
// a folder of this user.
Descriptor openFolderAt(int folder, const QString &relative, QString *why = nullptr);

// Opens a file for reading: `path` itself, `relative` below an open folder, or `relative`
// below the folder `base`. Invalid with *outcome and *why set when it is refused.
// openFile checks only the file at the end of `path` (the folders on the way are
// followed, links too): it is for a file the user chose and for our own files, not for a
// path into a bottle, which goes through openBelow or openFileAt.
Descriptor openFile(const QString &path, Options options = NoOption, Outcome *outcome = nullptr,
                    QString *why = nullptr);
Descriptor openFileAt(int folder, const QString &relative, Options options = NoOption, Outcome *outcome = nullptr,
                      QString *why = nullptr);
Descriptor openBelow(const QString &base, const QString &relative, Options options = NoOption,
                     Outcome *outcome = nullptr, QString *why = nullptr);
// The same into a QFile (read only), which then owns the descriptor; an empty
// `base` checks `relative` as a path of its own.
bool openBelow(QFile &file, const QString &base, const QString &relative, Options options = NoOption,
               QString *why = nullptr);

// How long a read of one file may take (see above).
constexpr int readTimeLimitMs = 30000;

// The content of a file that opens as above: at most maxBytes; *content is set only when
// the outcome is Done. A read error, or a read that takes longer than readTimeLimitMs, is
// Failed. read(path) checks only the file, as openFile does: for a file the user chose
// and our own files; a file of a bottle is read with readBelow or readAt.
Outcome read(const QString &path, qint64 maxBytes, QByteArray *content, Options options = NoOption,
             QString *why = nullptr);
Outcome readAt(int folder, const QString &relative, qint64 maxBytes, QByteArray *content,
               Options options = NoOption, QString *why = nullptr);
Outcome readBelow(const QString &base, const QString &relative, qint64 maxBytes, QByteArray *content,
                  Options options = NoOption, QString *why = nullptr);
// At most maxBytes of an open file (from its start, or its last ones with Tail), under
// the same bounds. With a deadline of its own, the read ends as Failed once it is past;
// a descriptor opened with O_NONBLOCK (a pipe) is waited on only until then.
Outcome read(int fd, qint64 maxBytes, QByteArray *content, Options options = NoOption);
Outcome read(int fd, qint64 maxBytes, QByteArray *content, Options options, const QDeadlineTimer &deadline);

// Puts `content` in the file `relative` below the folder `base`: missing folders on the
// way are made, none is reached through a link; the bytes go to a new file beside the
// target, synced and closed, which is then renamed over the target (a link, pipe or
// device there is replaced, never written through; a file there keeps its permissions).
// Only the permission bits (0777) of a file there are kept, never a setuid, setgid or
// sticky bit. The new file is closed before the rename and the folder synced after it.
// False, with the reason, when any step failed; the target is then as it was, except
// when only the sync of the folder after the rename failed: the target then holds the
// new content, which may not outlive a crash of the system.
bool writeFile(const QString &base, const QString &relative, const QByteArray &content, QString *why = nullptr);
// The same, the file getting the permission bits `mode` (0600: a file only its owner
// reads) whatever the file it replaces had.
bool writeFile(const QString &base, const QString &relative, const QByteArray &content, mode_t mode,
               QString *why = nullptr);

// Puts `content` in a new file at `path`, only for the user, in a private folder the caller
// made and throws away (a working copy): the file must not exist yet and is never reached
// through a link. Unlike writeFile nothing is synced or renamed, as nothing there has to
// outlive a crash. False, with the reason, when the file cannot be made or written.
bool writeScratchFile(const QString &path, const QByteArray &content, QString *why = nullptr);

// Opens the file at `path` for appending, created when missing, in a folder of this user:
// never through a link, never waiting on a pipe, and only a regular file of this user
// with one name.
Descriptor openForAppend(const QString &path, QString *why = nullptr);

// Removes the entry `name` of the open folder `folder` and, when it is a folder, all that
// is below it, by descriptor: each folder is opened from its parent without following a
// link, and a link met anywhere (`name` itself too) is removed as a link, never followed,
// so nothing outside the tree is touched even when a folder of it is swapped for a link
// meanwhile. At most maxRemoveDepth folders are held open at once: a folder deeper than
// that is moved up into the tree's top folder and removed from there. True when nothing
// is left at `name` (also when there was nothing); false with the reason otherwise, with
// what could be removed gone.
constexpr int maxRemoveDepth = 64;
bool removeTree(int folder, const QString &name, QString *why = nullptr);
// The same for the entry at `path`, in the folder its path names (links on the way to
// that folder followed: a place of the caller's).
bool removeTree(const QString &path, QString *why = nullptr);

// One name met by a walk.
struct Entry {
    int folder = -1;  // the open folder it is in (valid during the visit)
    QByteArray name;  // its name there
    QString path;     // its path from the walk's start: names joined by "/"
    int depth = 0;    // 0 for the names of the start folder itself
    struct stat info; // the entry itself, a link not followed
};
enum class Visit {
    Next,  // go on (into the entry when it is a folder, within the depth)
    Skip,  // go on, not into the entry
    Stop,  // end the walk
};
// Walks the open folder `folder`: each folder's names in byte order, depth first, at most
// maxDepth folders deep (0: the folder's own names only) and at most maxEntries names in
// all (a folder of millions of names is not read to its end). A folder is entered only
// when it is one of this user, opened from its parent without following a link. False
// when the walk was stopped, a bound cut it short or a folder could not be listed to its
// end (an error of the file system).
bool walk(int folder, int maxDepth, int maxEntries, const std::function<Visit(const Entry &)> &visit);

} // namespace SafeFiles

Q_DECLARE_OPERATORS_FOR_FLAGS(SafeFiles::Options)
