#include "safefiles.h"
#include "kwbtest.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "kwbtest.h"

#include <atomic>
#include <cerrno>
#include <functional>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

Q_DECLARE_METATYPE(SafeFiles::Outcome)
Q_DECLARE_METATYPE(SafeFiles::Options)

// What the one reader, writer and walker of files a bottle can plant accepts and refuses,
// on real files. A named pipe with no writer would block an open that waits: a test that
// does so hangs (and fails on the test timeout).
class TestSafeFiles : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString path(const QString &name) const { return m_dir.path() + QLatin1Char('/') + name; }

    static void writeFile(const QString &path, const QByteArray &content)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
        QCOMPARE(file.write(content), qint64(content.size()));
    }

    static QByteArray contentOf(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
    }

    // Makes the kind of entry a row names at `at`; false when it cannot be made.
    bool plant(const QString &kind, const QString &at)
    {
        const QByteArray where = QFile::encodeName(at);
        QDir().mkpath(QFileInfo(at).absolutePath());
        if (kind == QLatin1String("file")) {
            writeFile(at, "0123456789");
        } else if (kind == QLatin1String("link")) {
            return QFile::link(path(QStringLiteral("secret")), at);
        } else if (kind == QLatin1String("dangling link")) {
            return QFile::link(path(QStringLiteral("made-through-a-link")), at);
        } else if (kind == QLatin1String("hard link")) {
            return ::link(QFile::encodeName(path(QStringLiteral("secret"))).constData(), where.constData()) == 0;
        } else if (kind == QLatin1String("fifo")) {
            return ::mkfifo(where.constData(), 0600) == 0;
        } else if (kind == QLatin1String("device link")) {
            return QFile::link(QStringLiteral("/dev/zero"), at);
        } else if (kind == QLatin1String("folder")) {
            return QDir().mkpath(at);
        } else if (kind == QLatin1String("setuid file")) {
            writeFile(at, "0123456789");
            return ::chmod(where.constData(), 06755) == 0;
        }
        return true;
    }

    // Runs `body` in a child process in which the system call `number` always fails with
    // EIO, as on a failing disk or network file system: 1 when the body answered true, 0
    // when false, 2 when the failure cannot be set up here.
    static int withFailingCall(long number, const std::function<bool()> &body)
    {
        const pid_t child = ::fork();
        if (child < 0)
            return -1;
        if (child == 0) {
            struct sock_filter rules[] = {
                BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
                BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(number), 0, 1),
                BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EIO & SECCOMP_RET_DATA)),
                BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            };
            struct sock_fprog program = {static_cast<unsigned short>(sizeof rules / sizeof rules[0]), rules};
            if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0
                || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
                ::_exit(2);
            ::_exit(body() ? 1 : 0);
        }
        int status = 0;
        if (::waitpid(child, &status, 0) != child || !WIFEXITED(status))
            return -1;
        return WEXITSTATUS(status);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        for (const auto &[name, size] : {std::pair{"small", 10}, {"bound", 16}, {"large", 20}}) {
            QFile file(path(QString::fromLatin1(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray("0123456789abcdefghij").left(size));
        }
        writeFile(path(QStringLiteral("secret")), "SECRET KEY");
        QVERIFY(QFile::link(path(QStringLiteral("small")), path(QStringLiteral("link"))));
        writeFile(path(QStringLiteral("twice")), "0123456789");
        QVERIFY(::link(QFile::encodeName(path(QStringLiteral("twice"))).constData(),
                       QFile::encodeName(path(QStringLiteral("hard"))).constData()) == 0);
        QVERIFY(::mkfifo(QFile::encodeName(path(QStringLiteral("fifo"))).constData(), 0600) == 0);
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path(QStringLiteral("zero"))));
        QVERIFY(QDir().mkdir(path(QStringLiteral("folder"))));
        writeFile(path(QStringLiteral("folder/inside")), "inside");
        QVERIFY(QFile::link(path(QStringLiteral("folder")), path(QStringLiteral("linked-folder"))));
        QVERIFY(QDir().mkdir(path(QStringLiteral("outer"))));
        QVERIFY(QFile::link(path(QStringLiteral("folder")), path(QStringLiteral("outer/linked"))));
        writeFile(path(QStringLiteral("not-a-folder")), "x");
    }

    // Reads of a path, or of a path below a folder (every folder on the way opened without
    // following a link): what is accepted, what is refused and how much is read.
    void read_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<SafeFiles::Options>("options");
        QTest::addColumn<SafeFiles::Outcome>("outcome");
        QTest::addColumn<QByteArray>("content");
        using O = SafeFiles::Outcome;
        const SafeFiles::Options strict = SafeFiles::NoOption;
        const QByteArray none("untouched");
        QTest::newRow("regular file") << "small" << strict << O::Done << QByteArray("0123456789");
        QTest::newRow("exactly the bound") << "bound" << strict << O::Done << QByteArray("0123456789abcdef");
        QTest::newRow("over the bound") << "large" << strict << O::TooLarge << none;
        QTest::newRow("head of a larger file")
            << "large" << SafeFiles::Options(SafeFiles::Head) << O::Done << QByteArray("0123456789abcdef");
        QTest::newRow("tail of a larger file")
            << "large" << SafeFiles::Options(SafeFiles::Tail) << O::Done << QByteArray("456789abcdefghij");
        QTest::newRow("tail of a small file") << "small" << SafeFiles::Options(SafeFiles::Tail) << O::Done
                                              << QByteArray("0123456789");
        QTest::newRow("symbolic link") << "link" << strict << O::Link << none;
        QTest::newRow("symbolic link followed")
            << "link" << SafeFiles::Options(SafeFiles::FollowLink) << O::Done << QByteArray("0123456789");
        QTest::newRow("hard link (two names)") << "hard" << strict << O::HardLinked << none;
        QTest::newRow("hard link where allowed")
            << "hard" << SafeFiles::Options(SafeFiles::AnyLinkCount) << O::Done << QByteArray("0123456789");
        QTest::newRow("named pipe") << "fifo" << strict << O::NotRegular << none;
        QTest::newRow("named pipe, head, link followed")
            << "fifo" << (SafeFiles::FollowLink | SafeFiles::Head) << O::NotRegular << none;
        QTest::newRow("device behind a link") << "zero" << strict << O::Link << none;
        QTest::newRow("device behind a link followed")
            << "zero" << (SafeFiles::FollowLink | SafeFiles::Head | SafeFiles::AnyOwner) << O::NotRegular << none;
        QTest::newRow("folder") << "folder" << strict << O::NotRegular << none;
        QTest::newRow("missing") << "missing" << strict << O::Missing << none;
        QTest::newRow("below a folder") << "folder/inside" << strict << O::Done << QByteArray("inside");
        QTest::newRow("below a linked folder") << "linked-folder/inside" << strict << O::Link << none;
        QTest::newRow("below a folder linked in the middle") << "outer/linked/inside" << strict << O::Link << none;
        QTest::newRow("below a file") << "not-a-folder/inside" << strict << O::NotRegular << none;
    }
    void read()
    {
        QFETCH(QString, file);
        QFETCH(SafeFiles::Options, options);
        QFETCH(SafeFiles::Outcome, outcome);
        QFETCH(QByteArray, content);
        QByteArray got("untouched");
        QString why;
        QCOMPARE(SafeFiles::readBelow(m_dir.path(), file, 16, &got, options, &why), outcome);
        QCOMPARE(got, content);
        QCOMPARE(why.isEmpty(), outcome == SafeFiles::Outcome::Done);
        // The path itself checks only the file: a linked folder above it is followed.
        if (!file.contains(QLatin1Char('/'))) {
            QByteArray plain("untouched");
            QCOMPARE(SafeFiles::read(path(file), 16, &plain, options), outcome);
            QCOMPARE(plain, content);
        }
    }

    // A file of another user is refused unless the caller takes one.
    void foreignFile()
    {
        // Run as root, a file made here is given to "nobody"; run as another user, a small
        // file of root's that the system has is one of another user.
        QString at;
        QByteArray expected;
        if (::getuid() == 0) {
            at = path(QStringLiteral("foreign"));
            writeFile(at, "0123456789");
            if (::chown(QFile::encodeName(at).constData(), 65534, 65534) != 0)
                KWB_SKIP(QStringLiteral("cannot give a file to the user nobody: %1").arg(QString::fromLocal8Bit(strerror(errno))));
            expected = "0123456789";
        } else {
            for (const char *candidate : {"/etc/debian_version", "/etc/hostname", "/etc/shells"}) {
                struct stat st;
                if (::lstat(candidate, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid != ::getuid() && st.st_nlink == 1
                    && st.st_size > 0 && st.st_size <= 4096) {
                    at = QString::fromLatin1(candidate);
                    expected = contentOf(at);
                    break;
                }
            }
            if (at.isEmpty())
                KWB_SKIP("no file of another user to read: not run as root, and no small file of root's in /etc");
        }
        QByteArray got;
        QCOMPARE(SafeFiles::read(at, 4096, &got), SafeFiles::Outcome::Foreign);
        QCOMPARE(SafeFiles::read(at, 4096, &got, SafeFiles::AnyOwner), SafeFiles::Outcome::Done);
        QCOMPARE(got, expected);
    }

    // A file that grows past the bound while it is read is refused, not cut.
    void growingFileIsTooLarge()
    {
        const QString at = path(QStringLiteral("growing"));
        writeFile(at, "0123456789");
        SafeFiles::Descriptor fd = SafeFiles::openFile(at);
        QVERIFY(fd.isValid());
        QFile more(at);
        QVERIFY(more.open(QIODevice::Append));
        more.write("abcdefghij");
        more.close();
        QByteArray got;
        QCOMPARE(SafeFiles::read(fd.get(), 16, &got), SafeFiles::Outcome::TooLarge);
    }

    // A read that the file system fails part way (here the kernel's own: /proc/self/mem
    // read past what is mapped) is a failure, never the bytes read before it as the whole.
    void readErrorIsFailure_data()
    {
        QTest::addColumn<SafeFiles::Options>("options");
        QTest::addColumn<bool>("fromMappedBytes"); // false: the first read fails
        QTest::newRow("error after some bytes") << SafeFiles::Options(SafeFiles::NoOption) << true;
        QTest::newRow("error after some bytes, head") << SafeFiles::Options(SafeFiles::Head) << true;
        QTest::newRow("error at the first read") << SafeFiles::Options(SafeFiles::NoOption) << false;
    }
    void readErrorIsFailure()
    {
        QFETCH(SafeFiles::Options, options);
        QFETCH(bool, fromMappedBytes);
        const size_t page = size_t(::sysconf(_SC_PAGESIZE));
        // Two readable pages, then a hole.
        auto *area = static_cast<char *>(
            ::mmap(nullptr, 3 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        QVERIFY(area != MAP_FAILED);
        std::memset(area, 'x', 2 * page);
        QCOMPARE(::munmap(area + 2 * page, page), 0);
        QString why;
        SafeFiles::Descriptor fd = SafeFiles::openBelow(QStringLiteral("/proc/self"), QStringLiteral("mem"),
                                                        options, nullptr, &why);
        if (!fd.isValid())
            KWB_SKIP(QStringLiteral("/proc/self/mem cannot be opened here: ") + why);
        if (fromMappedBytes)
            QVERIFY(::lseek(fd.get(), off_t(reinterpret_cast<std::uintptr_t>(area)), SEEK_SET) >= 0);
        QByteArray got("untouched");
        QCOMPARE(SafeFiles::read(fd.get(), 1024 * 1024, &got, options), SafeFiles::Outcome::Failed);
        QCOMPARE(got, QByteArray("untouched"));
        ::munmap(area, 2 * page);
        // Through a path, with the reason.
        if (!fromMappedBytes) {
            QCOMPARE(SafeFiles::readBelow(QStringLiteral("/proc/self"), QStringLiteral("mem"), 1024, &got, options,
                                          &why),
                     SafeFiles::Outcome::Failed);
            QVERIFY2(why.contains(QString::fromLocal8Bit(::strerror(EIO))), qPrintable(why));
        }
    }

    // A read has a time bound: one past its deadline ends as failed, and a descriptor
    // that does not block (a pipe whose writer stays silent) is waited on only until then.
    void readTimeBound()
    {
        QByteArray got("untouched");
        SafeFiles::Descriptor file = SafeFiles::openFile(path(QStringLiteral("small")));
        QVERIFY(file.isValid());
        QCOMPARE(SafeFiles::read(file.get(), 16, &got, SafeFiles::NoOption, QDeadlineTimer(0)),
                 SafeFiles::Outcome::Failed);
        int ends[2];
        QCOMPARE(::pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
        const SafeFiles::Descriptor reader(ends[0]);
        const SafeFiles::Descriptor writer(ends[1]);
        QCOMPARE(::write(writer.get(), "abc", 3), ssize_t(3));
        QCOMPARE(SafeFiles::read(reader.get(), 1024, &got, SafeFiles::Head, QDeadlineTimer(50)),
                 SafeFiles::Outcome::Failed);
        QCOMPARE(got, QByteArray("untouched"));
    }

    // Writes put a new file in the target's place: whatever was planted there is replaced,
    // never written through, and a failure leaves the target as it was.
    void write_data()
    {
        QTest::addColumn<QString>("planted"); // at the target; "folder link": the folder on the way
        QTest::addColumn<bool>("written");
        QTest::newRow("nothing there") << "" << true;
        QTest::newRow("regular file") << "file" << true;
        QTest::newRow("symbolic link to a file") << "link" << true;
        QTest::newRow("dangling link") << "dangling link" << true;
        QTest::newRow("hard link") << "hard link" << true;
        QTest::newRow("named pipe") << "fifo" << true;
        QTest::newRow("link to a device") << "device link" << true;
        QTest::newRow("file with setuid and setgid bits") << "setuid file" << true;
        QTest::newRow("a folder") << "folder" << false;
        QTest::newRow("folder on the way a link") << "folder link" << false;
        QTest::newRow("folder on the way a file") << "file on the way" << false;
        QTest::newRow("base folder missing") << "no base" << false;
    }
    void write()
    {
        QFETCH(QString, planted);
        QFETCH(bool, written);
        QTemporaryDir dir;
        const QString base = dir.path() + QStringLiteral("/base");
        QVERIFY(QDir().mkpath(base + QStringLiteral("/sub")));
        const QString target = base + QStringLiteral("/sub/target");
        writeFile(path(QStringLiteral("secret")), "SECRET KEY");
        QFile::remove(path(QStringLiteral("made-through-a-link")));
        if (planted == QLatin1String("folder link")) {
            QVERIFY(QDir(base + QStringLiteral("/sub")).removeRecursively());
            QVERIFY(QFile::link(path(QStringLiteral("folder")), base + QStringLiteral("/sub")));
        } else if (planted == QLatin1String("file on the way")) {
            QVERIFY(QDir(base + QStringLiteral("/sub")).removeRecursively());
            writeFile(base + QStringLiteral("/sub"), "a file");
        } else if (planted == QLatin1String("no base")) {
            QVERIFY(QDir(base).removeRecursively());
        } else if (!planted.isEmpty()) {
            QVERIFY(plant(planted, target));
        }
        if (planted == QLatin1String("file"))
            QVERIFY(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner));

        QString why;
        QCOMPARE(SafeFiles::writeFile(base, QStringLiteral("sub/target"), "new content", &why), written);
        QCOMPARE(why.isEmpty(), written);
        QCOMPARE(contentOf(path(QStringLiteral("secret"))), QByteArray("SECRET KEY"));
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("made-through-a-link"))));
        QCOMPARE(QDir(path(QStringLiteral("folder"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{QStringLiteral("inside")});
        if (written) {
            const QFileInfo info(target);
            QVERIFY(!info.isSymLink());
            QVERIFY(info.isFile());
            QCOMPARE(contentOf(target), QByteArray("new content"));
            struct stat st {};
            QCOMPARE(::stat(QFile::encodeName(target).constData(), &st), 0);
            QCOMPARE(st.st_nlink, nlink_t(1));
            if (planted == QLatin1String("file"))
                QCOMPARE(st.st_mode & 07777, mode_t(0600));
            if (planted == QLatin1String("setuid file"))
                QCOMPARE(st.st_mode & 07777, mode_t(0755));
        }
        // No temporary file is left beside the target.
        if (QFileInfo(base + QStringLiteral("/sub")).isDir() && !QFileInfo(base + QStringLiteral("/sub")).isSymLink())
            QCOMPARE(QDir(base + QStringLiteral("/sub")).entryList(QStringList{QStringLiteral("target.*")},
                                                                   QDir::AllEntries | QDir::Hidden | QDir::System),
                     QStringList());
    }

    // Missing folders on the way are made, none through a link; a name that leaves the
    // folder is refused.
    void writeMakesFolders()
    {
        QTemporaryDir dir;
        QString why;
        QVERIFY2(SafeFiles::writeFile(dir.path(), QStringLiteral("a/b/c"), "x", &why), qPrintable(why));
        QCOMPARE(contentOf(dir.path() + QStringLiteral("/a/b/c")), QByteArray("x"));
        for (const QString &bad : {QStringLiteral("../x"), QStringLiteral("a/../x"), QStringLiteral(""), QStringLiteral("a//x")})
            QVERIFY2(!SafeFiles::writeFile(dir.path(), bad, "x"), qPrintable(bad));
        QVERIFY(!QFileInfo::exists(QFileInfo(dir.path()).absolutePath() + QStringLiteral("/x")));
    }

    // A working copy is a new file only for the user: whatever is planted at its name (a
    // link, a file, a pipe) is refused and left as it was.
    void scratchWrite_data()
    {
        QTest::addColumn<QString>("planted");
        QTest::newRow("nothing there") << "";
        QTest::newRow("symbolic link to a file") << "link";
        QTest::newRow("regular file") << "file";
        QTest::newRow("named pipe") << "fifo";
    }
    void scratchWrite()
    {
        QFETCH(QString, planted);
        QTemporaryDir dir;
        const QString target = dir.path() + QStringLiteral("/copy.conf");
        writeFile(path(QStringLiteral("secret")), "SECRET KEY");
        if (!planted.isEmpty())
            QVERIFY(plant(planted, target));
        QString why;
        QCOMPARE(SafeFiles::writeScratchFile(target, "working copy", &why), planted.isEmpty());
        QCOMPARE(why.isEmpty(), planted.isEmpty());
        QCOMPARE(contentOf(path(QStringLiteral("secret"))), QByteArray("SECRET KEY"));
        if (planted.isEmpty()) {
            QCOMPARE(contentOf(target), QByteArray("working copy"));
            struct stat st {};
            QCOMPARE(::stat(QFile::encodeName(target).constData(), &st), 0);
            QCOMPARE(st.st_mode & 0777, mode_t(0600));
        }
    }

    // A write that the system stops half way (here a file-size limit: the same short write
    // as a full disk) is a failure, and the file keeps its old content.
    void failedWriteIsReported()
    {
        QTemporaryDir dir;
        const QString target = dir.path() + QStringLiteral("/target");
        writeFile(target, "old content");
        struct rlimit old {};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &old), 0);
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = old;
        small.rlim_cur = 4096;
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
        QString why;
        const bool written = SafeFiles::writeFile(dir.path(), QStringLiteral("target"), QByteArray(64 * 1024, 'x'), &why);
        ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, previousHandler);
        QVERIFY(!written);
        QVERIFY2(why.contains(QStringLiteral("cannot write")), qPrintable(why));
        QCOMPARE(contentOf(target), QByteArray("old content"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{QStringLiteral("target")});
    }

    // A close that fails (a network file system reports a failed write there) leaves the
    // target as it was: the file is closed before it is renamed.
    void failedCloseKeepsTarget()
    {
        QTemporaryDir dir;
        const QString target = dir.path() + QStringLiteral("/target");
        writeFile(target, "old content");
        const int written = withFailingCall(__NR_close, [&] {
            return SafeFiles::writeFile(dir.path(), QStringLiteral("target"), "new content");
        });
        if (written == 2)
            KWB_SKIP(QStringLiteral("a seccomp filter cannot be set here"));
        QCOMPARE(written, 0);
        QCOMPARE(contentOf(target), QByteArray("old content"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{QStringLiteral("target")});
    }

    // The program's own log: appended to only as a regular file of this user with one
    // name; a link, pipe, device or folder at its name is neither opened nor replaced.
    void append_data()
    {
        QTest::addColumn<QString>("planted");
        QTest::addColumn<bool>("opened");
        QTest::newRow("nothing there: made") << "" << true;
        QTest::newRow("regular file") << "file" << true;
        QTest::newRow("symbolic link to a file") << "link" << false;
        QTest::newRow("dangling link") << "dangling link" << false;
        QTest::newRow("hard link") << "hard link" << false;
        QTest::newRow("named pipe without reader") << "fifo" << false;
        QTest::newRow("named pipe with a reader") << "fifo reader" << false;
        QTest::newRow("link to a device") << "device link" << false;
        QTest::newRow("folder") << "folder" << false;
    }
    void append()
    {
        QFETCH(QString, planted);
        QFETCH(bool, opened);
        QTemporaryDir dir;
        const QString at = dir.path() + QStringLiteral("/app.log");
        writeFile(path(QStringLiteral("secret")), "SECRET KEY");
        QFile::remove(path(QStringLiteral("made-through-a-link")));
        SafeFiles::Descriptor reader;
        if (planted == QLatin1String("fifo reader")) {
            QVERIFY(plant(QStringLiteral("fifo"), at));
            // A reader that never reads: an open for writing would not wait for one.
            reader.reset(::open(QFile::encodeName(at).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
            QVERIFY(reader.isValid());
        } else if (!planted.isEmpty()) {
            QVERIFY(plant(planted, at));
        }
        QString why;
        SafeFiles::Descriptor fd = SafeFiles::openForAppend(at, &why);
        QCOMPARE(fd.isValid(), opened);
        QCOMPARE(why.isEmpty(), opened);
        if (fd.isValid())
            QCOMPARE(::write(fd.get(), "line\n", 5), ssize_t(5));
        QCOMPARE(contentOf(path(QStringLiteral("secret"))), QByteArray("SECRET KEY"));
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("made-through-a-link"))));
        if (reader.isValid()) {
            char byte;
            QVERIFY(::read(reader.get(), &byte, 1) <= 0); // nothing was written into the pipe
        }
        if (opened)
            QVERIFY(contentOf(at).endsWith("line\n"));
    }

    // A walk by descriptor: depth and names bounded, no link followed, a folder swapped
    // for a link while the walk goes is not entered.
    void walk_data()
    {
        QTest::addColumn<int>("maxDepth");
        QTest::addColumn<int>("maxEntries");
        QTest::addColumn<QString>("swap"); // a folder the visit swaps for a link to outside
        QTest::addColumn<QStringList>("seen");
        QTest::addColumn<bool>("whole");
        const QStringList all{"a", "a/b", "a/b/c", "a/b/c/deep.txt", "a/one.txt", "link", "z.txt"};
        QTest::newRow("everything") << 5 << 100 << "" << all << true;
        QTest::newRow("depth bound") << 1 << 100 << "" << QStringList{"a", "a/b", "a/one.txt", "link", "z.txt"} << false;
        QTest::newRow("own names only") << 0 << 100 << "" << QStringList{"a", "link", "z.txt"} << false;
        QTest::newRow("names bound") << 5 << 3 << "" << QStringList{"a", "link", "z.txt"} << false;
        QTest::newRow("folder swapped for a link")
            << 5 << 100 << "a/b" << QStringList{"a", "a/b", "a/one.txt", "link", "z.txt"} << true;
    }
    void walk()
    {
        QFETCH(int, maxDepth);
        QFETCH(int, maxEntries);
        QFETCH(QString, swap);
        QFETCH(QStringList, seen);
        QFETCH(bool, whole);
        QTemporaryDir dir;
        const QString root = dir.path() + QStringLiteral("/root");
        const QString outside = dir.path() + QStringLiteral("/outside");
        writeFile(root + QStringLiteral("/a/b/c/deep.txt"), "x");
        writeFile(root + QStringLiteral("/a/one.txt"), "x");
        writeFile(root + QStringLiteral("/z.txt"), "x");
        writeFile(outside + QStringLiteral("/secret.txt"), "x");
        QVERIFY(QFile::link(outside, root + QStringLiteral("/link")));
        const SafeFiles::Descriptor folder = SafeFiles::openFolder(root);
        QVERIFY(folder.isValid());
        QStringList visited;
        const bool walked = SafeFiles::walk(folder.get(), maxDepth, maxEntries, [&](const SafeFiles::Entry &entry) {
            visited << entry.path;
            if (entry.path == swap) {
                // Between the look and the descent, as a racing program would.
                QDir().rename(root + QLatin1Char('/') + swap, dir.path() + QStringLiteral("/moved"));
                QFile::link(outside, root + QLatin1Char('/') + swap);
            }
            return SafeFiles::Visit::Next;
        });
        QCOMPARE(visited, seen);
        QCOMPARE(walked, whole);
    }

    void walkStops()
    {
        int visits = 0;
        const SafeFiles::Descriptor folder = SafeFiles::openFolder(m_dir.path());
        QVERIFY(!SafeFiles::walk(folder.get(), 5, 1000, [&](const SafeFiles::Entry &) {
            ++visits;
            return SafeFiles::Visit::Stop;
        }));
        QCOMPARE(visits, 1);
    }

    // A folder whose listing fails is not reported as walked whole (nor as empty).
    void walkListingError()
    {
        QTemporaryDir dir;
        writeFile(dir.path() + QStringLiteral("/a/b.txt"), "x");
        const SafeFiles::Descriptor folder = SafeFiles::openFolder(dir.path());
        QVERIFY(folder.isValid());
        const int whole = withFailingCall(__NR_getdents64, [&] {
            return SafeFiles::walk(folder.get(), 5, 100, [](const SafeFiles::Entry &) { return SafeFiles::Visit::Next; });
        });
        if (whole == 2)
            KWB_SKIP(QStringLiteral("a seccomp filter cannot be set here"));
        QCOMPARE(whole, 0);
    }

    // A tree removed by descriptor: nothing outside it goes, whatever it holds or becomes
    // while it is removed, and a tree deeper than the folders it holds open goes whole.
    void removeTree_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("folders, files, a pipe") << "plain";
        QTest::newRow("a link inside leading outside") << "link inside";
        QTest::newRow("a hard link of a file outside") << "hard link";
        QTest::newRow("the folder itself swapped for a link") << "top is a link";
        QTest::newRow("a folder swapped for a link while it is removed") << "racing swap";
        QTest::newRow("a tree far deeper than the folders held open") << "deep";
        QTest::newRow("nothing there") << "missing";
    }
    void removeTree()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const QString root = dir.path() + QStringLiteral("/root");
        const QString outside = dir.path() + QStringLiteral("/outside");
        writeFile(outside + QStringLiteral("/secret.txt"), "SECRET");
        writeFile(outside + QStringLiteral("/inner/kept.txt"), "KEPT");
        const auto outsideIsWhole = [&] {
            return contentOf(outside + QStringLiteral("/secret.txt")) == "SECRET"
                && contentOf(outside + QStringLiteral("/inner/kept.txt")) == "KEPT";
        };
        if (kind != QLatin1String("missing") && kind != QLatin1String("top is a link")) {
            writeFile(root + QStringLiteral("/a/b/c.txt"), "x");
            writeFile(root + QStringLiteral("/z.txt"), "x");
            QVERIFY(::mkfifo(QFile::encodeName(root + QStringLiteral("/a/pipe")).constData(), 0600) == 0);
        }
        if (kind == QLatin1String("link inside")) {
            QVERIFY(QFile::link(outside, root + QStringLiteral("/a/b/outside")));
            QVERIFY(QFile::link(outside + QStringLiteral("/secret.txt"), root + QStringLiteral("/secret.txt")));
        } else if (kind == QLatin1String("hard link")) {
            QCOMPARE(::link(QFile::encodeName(outside + QStringLiteral("/secret.txt")).constData(),
                            QFile::encodeName(root + QStringLiteral("/a/secret.txt")).constData()),
                     0);
        } else if (kind == QLatin1String("top is a link")) {
            QVERIFY(QFile::link(outside, root));
        }

        int fdLimit = 0;
        std::atomic<bool> removing{true};
        QThread *swapper = nullptr;
        if (kind == QLatin1String("racing swap")) {
            // A folder of many entries and a link to outside beside it trade places all
            // the time the removal goes, as a program racing it would make them.
            for (int i = 0; i < 50; ++i)
                writeFile(root + QStringLiteral("/a/sub/f%1/g.txt").arg(i), "x");
            QVERIFY(QFile::link(outside, root + QStringLiteral("/a/swap")));
            const QByteArray sub = QFile::encodeName(root + QStringLiteral("/a/sub"));
            const QByteArray swap = QFile::encodeName(root + QStringLiteral("/a/swap"));
            swapper = QThread::create([sub, swap, &removing] {
                while (removing)
                    ::renameat2(AT_FDCWD, sub.constData(), AT_FDCWD, swap.constData(), RENAME_EXCHANGE);
            });
            swapper->start();
        } else if (kind == QLatin1String("deep")) {
            // 300 folders deep, made by descriptor.
            SafeFiles::Descriptor at = SafeFiles::openFolder(root);
            QVERIFY(at.isValid());
            for (int i = 0; i < 300; ++i) {
                QCOMPARE(::mkdirat(at.get(), "d", 0700), 0);
                at = SafeFiles::Descriptor(::openat(at.get(), "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
                QVERIFY(at.isValid());
                if (i % 100 == 0)
                    QCOMPARE(::close(::openat(at.get(), "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0600)), 0);
            }
            // No more descriptors than the bound of folders held open (and a few more).
            fdLimit = int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size())
                + SafeFiles::maxRemoveDepth + 8;
        }
        struct rlimit old {};
        QCOMPARE(::getrlimit(RLIMIT_NOFILE, &old), 0);
        if (fdLimit > 0) {
            struct rlimit few = old;
            few.rlim_cur = rlim_t(fdLimit);
            QCOMPARE(::setrlimit(RLIMIT_NOFILE, &few), 0);
        }
        QString why;
        const bool removed = SafeFiles::removeTree(root, &why);
        ::setrlimit(RLIMIT_NOFILE, &old);
        removing = false;
        if (swapper) {
            swapper->wait();
            delete swapper;
        }
        QVERIFY2(outsideIsWhole(), qPrintable(kind));
        if (kind == QLatin1String("racing swap")) {
            // Whichever way the last swap went, what is left of the tree goes on a second try.
            SafeFiles::removeTree(root);
        } else {
            QVERIFY2(removed, qPrintable(why));
        }
        QVERIFY(!QFileInfo::exists(root) && !QFileInfo(root).isSymLink());
        QVERIFY(outsideIsWhole());
    }

    // The entry of an open folder: a name, never a path.
    void removeTreeTakesNamesOnly()
    {
        QTemporaryDir dir;
        writeFile(dir.path() + QStringLiteral("/kept/file"), "x");
        const SafeFiles::Descriptor folder = SafeFiles::openFolder(dir.path());
        for (const QString &name : {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("kept/file")}) {
            QString why;
            QVERIFY(!SafeFiles::removeTree(folder.get(), name, &why));
            QVERIFY(!why.isEmpty());
        }
        QVERIFY(QFileInfo::exists(dir.path() + QStringLiteral("/kept/file")));
    }

    void descriptorCloses()
    {
        int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        {
            SafeFiles::Descriptor owned(fd);
            SafeFiles::Descriptor moved(std::move(owned));
            QVERIFY(!owned.isValid());
            QCOMPARE(moved.get(), fd);
        }
        QCOMPARE(::fcntl(fd, F_GETFD), -1);
        SafeFiles::Descriptor closing(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        QVERIFY(closing.close());
        QVERIFY(!closing.isValid());
        QVERIFY(!closing.close());
    }
};

QTEST_GUILESS_MAIN(TestSafeFiles)
#include "tst_safefiles.moc"
