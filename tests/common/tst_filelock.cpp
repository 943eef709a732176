// Locks every process of the user honours: a lock that another holder keeps is waited for
// only within a bound, and whatever a program put at a lock file's name (a folder, a link,
// a pipe) is removed, never followed, instead of stopping every later lock.
#include <filelock.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

class TestFileLock : public QObject
{
    Q_OBJECT

    static bool writeAll(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }

    static QByteArray readAll(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Takes the lock of the file at path on an open file of its own, as another process
    // would; -1 when it cannot.
    static int holdLock(const QString &path)
    {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

private Q_SLOTS:
    void plantedAtTheName_data()
    {
        QTest::addColumn<QString>("planted");
        QTest::newRow("folder with files") << "folder";
        QTest::newRow("link to a file of the user") << "link";
        QTest::newRow("link to nothing") << "dangling";
        QTest::newRow("named pipe") << "pipe";
    }
    void plantedAtTheName()
    {
        QFETCH(QString, planted);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("config-x.lock");
        const QString precious = dir.filePath("precious");
        QVERIFY(writeAll(precious, "precious\n"));
        if (planted == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(path + "/inner"));
            QVERIFY(writeAll(path + "/inner/file", "x"));
            QVERIFY(QFile::link(precious, path + "/inner/link"));
        } else if (planted == QLatin1String("link")) {
            QVERIFY(QFile::link(precious, path));
        } else if (planted == QLatin1String("dangling")) {
            QVERIFY(QFile::link(dir.filePath("nothing"), path));
        } else {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        }

        FileLock lock;
        QCOMPARE(lock.acquire(path, FileLock::Wait::No), FileLock::Outcome::Locked);
        const QFileInfo made(path);
        QVERIFY(made.isFile() && !made.isSymLink());
        QCOMPARE(made.size(), 0);
        QCOMPARE(readAll(precious), QByteArray("precious\n"));
        QVERIFY(!QFileInfo::exists(dir.filePath("nothing")));
        // It is a lock like any other.
        QCOMPARE(holdLock(path), -1);
    }

    // Another holder keeps the lock: Busy once the bound is over, with a text that says
    // so; the lock is taken once it is let go.
    void keptByAnother()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("config-x.lock");
        const int held = holdLock(path);
        QVERIFY(held >= 0);
        FileLock lock;
        QCOMPARE(lock.acquireWithin(path, 50), FileLock::Outcome::Busy);
        QVERIFY(!lock.isLocked());
        QVERIFY(FileLock::isBusyText(lock.errorString()));
        QCOMPARE(FileLock::busyText(QStringLiteral("the bottle \"b\"")),
                 QStringLiteral("the bottle \"b\" is busy: it is in use by another process"));
        QVERIFY(!FileLock::isBusyText(QStringLiteral("cannot lock the configuration: Permission denied")));
        ::close(held);
        QCOMPARE(lock.acquireWithin(path, 50), FileLock::Outcome::Locked);
        QVERIFY(lock.isLocked());
    }

    // At start: the files nobody holds and whatever is no lock file go; a held lock and
    // other names stay; nothing a link leads to is touched.
    void removeUnheld()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString locks = FileLock::lockFolder(dir.path());
        QCOMPARE(locks, dir.filePath(".locks"));
        const QString precious = dir.filePath("precious");
        QVERIFY(writeAll(precious, "precious\n"));
        QVERIFY(writeAll(locks + "/unheld.lock", ""));
        const int held = holdLock(locks + "/held.lock");
        QVERIFY(held >= 0);
        QVERIFY(QDir().mkpath(locks + "/folder.lock/inner"));
        QVERIFY(QFile::link(dir.path(), locks + "/folder.lock/inner/up"));
        QVERIFY(QFile::link(precious, locks + "/link.lock"));
        QVERIFY(writeAll(locks + "/notes.txt", "x"));

        FileLock::removeUnheld(locks);
        QStringList left = QDir(locks).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        left.sort();
        QCOMPARE(left, QStringList({"held.lock", "notes.txt"}));
        QCOMPARE(readAll(precious), QByteArray("precious\n"));
        ::close(held);
    }

    // The folder of locks replaced by a link (to a folder of the user) or a file: a folder
    // of its own is made in its place, and the folder the link led to is left alone.
    void lockFolderReplaced_data()
    {
        QTest::addColumn<bool>("link");
        QTest::newRow("link to a folder") << true;
        QTest::newRow("file") << false;
    }
    void lockFolderReplaced()
    {
        QFETCH(bool, link);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QDir().mkpath(dir.filePath("elsewhere")) && QDir().mkpath(dir.filePath("bottles")));
        QVERIFY(writeAll(dir.filePath("elsewhere/precious"), "precious\n"));
        QVERIFY(link ? QFile::link(dir.filePath("elsewhere"), dir.filePath("bottles/.locks"))
                     : writeAll(dir.filePath("bottles/.locks"), "x"));
        const QString locks = FileLock::lockFolder(dir.filePath("bottles"));
        QCOMPARE(locks, dir.filePath("bottles/.locks"));
        QVERIFY(QFileInfo(locks).isDir() && !QFileInfo(locks).isSymLink());
        FileLock lock;
        QCOMPARE(lock.acquire(locks + "/config-x.lock", FileLock::Wait::No), FileLock::Outcome::Locked);
        QCOMPARE(QDir(dir.filePath("elsewhere")).entryList(QDir::Files), QStringList{"precious"});
    }
};

QTEST_GUILESS_MAIN(TestFileLock)
#include "tst_filelock.moc"
