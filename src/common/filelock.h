#pragma once

#include <QString>

// A lock that every process of the user honours: flock(2) on a file. Two logins of one
// user start two daemons on one home; they share the bottles folder, the component
// downloads, the prefix templates and the daemon's own files, and take these locks for
// work that another daemon must neither disturb nor take for a leftover.
//
// A lock file may be removed by whoever holds its lock (removeAndRelease), for example
// when what it guards is gone. Whoever takes a lock therefore checks, once it holds it,
// that the path still names the file it locked, and starts again with the new file when
// it does not: a lock file is never locked by two at once, even while it is replaced.
// A lock file is opened without following a link and without blocking on a pipe, and
// must be a regular file: anything else found at its place (a folder, a link, a pipe that
// a program put there) is removed, never followed, and a fresh lock file made.
class FileLock
{
public:
    enum class Outcome {
        Locked, // the lock is held
        Busy,   // another holder has it (only when not waiting)
        Failed, // the lock file cannot be made or opened; errorString() says why
    };
    enum class Wait { Yes, No };

    FileLock() = default;
    ~FileLock();
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;
    FileLock(FileLock &&other) noexcept;
    FileLock &operator=(FileLock &&other) noexcept;

    // Takes the lock of the file at path, made (empty, for the user only) when missing;
    // its folder must exist. With Wait::No, answers Busy at once when another holder has
    // it. A lock already held by this object is released first.
    Outcome acquire(const QString &path, Wait wait);
    // The same, waiting while another holder has the lock for at most `milliseconds`
    // (woken as soon as it is let go): Busy (with errorString() set to busyText()) when it
    // is still taken then. For a thread that must not wait for good on a lock that any
    // process of the user can take and keep. It uses a real-time signal of its own
    // (SIGRTMIN + 5), sent by a timer to the waiting thread alone.
    Outcome acquireWithin(const QString &path, int milliseconds);
    bool isLocked() const { return m_fd >= 0; }
    QString path() const { return m_path; }
    QString errorString() const { return m_error; }

    // Lets the lock go; the file stays.
    void release();
    // Removes the lock file, while the lock is still held, then lets the lock go.
    void removeAndRelease();

    // Takes the lock of a file opened as fd (the file that is being written, for example),
    // found under `name` in the folder dirFd. Locked when it is held and `name` still
    // names that file; Busy when another holder has it (only when not waiting), Failed
    // when `name` no longer names the file. The lock lasts as long as the descriptor's
    // open file is open.
    static Outcome lockOpenFile(int fd, int dirFd, const QByteArray &name, Wait wait);
    // Removes the entry `name` of the folder dirFd when nobody holds a lock on it: a
    // regular file is removed only while this process holds its lock (a file that another
    // process is writing stays); a link, pipe, socket or device is removed as it is (never
    // opened); a folder stays. True when it was removed.
    static bool removeUnlocked(int dirFd, const QByteArray &name);

    // The folder of lock files inside a folder ("<folder>/.locks"), made when missing or
    // when something else (a link, a file) was put at its place, which is removed first.
    // Empty when it cannot be made.
    static QString lockFolder(const QString &folder, QString *error = nullptr);
    // Removes every lock file of a lock folder whose lock nobody holds (a killed process's),
    // and whatever else was put at a lock file's name (a folder, a link, a pipe).
    static void removeUnheld(const QString &lockFolder);

    // The text of a lock that stayed taken: "<what> is busy: it is in use by another
    // process". isBusyText tells such a text (also within a longer one) from others.
    static QString busyText(const QString &what);
    static bool isBusyText(const QString &text);

private:
    // acquire(), waiting while another holder has the lock for at most waitMs (for good
    // when negative).
    Outcome take(const QString &path, qint64 waitMs);

    int m_fd = -1;
    QString m_path;
    QString m_error;
};
