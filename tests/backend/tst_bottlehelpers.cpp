// The bottle helpers built on the Bottles proxy (readers and program entries, bottle
// actions, version information, installer size, emulator package, log collection),
// against a scripted fake backend on a bus without the real daemon.
#include "bottleevents.h"
#include "bottleactions.h"
#include "bottleinfo.h"
#include "bottlereaders.h"
#include "bottlesconfig.h"
#include "uploadfilesservice.h"

#include "fakebackend.h"
#include "fakedesktopservices.h"
#include "kwbtest.h"

#include <desktopentryname.h>
#include <packagequeries.h>

#include <widget/dmessagemanager.h>

#include <QApplication>
#include <QProcess>
#include <QScopeGuard>
#include <QUrl>
#include <QDir>
#include <QFileDialog>
#include <QTimer>
#include <QImage>
#include <QJsonDocument>
#include <QPainter>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QDBusConnectionInterface>

#include <QtTest>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// Turns an object into the compact JSON text that the scripted backend replies carry: replies are
// strings, so the object must be serialised before it is handed to setReply.
QString json(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Creates the parent folders as needed and replaces earlier content, so a data row can run again
// over the files of the row before. QVERIFY in a free function returns from this helper only: a
// failed open is recorded as a failure, but the calling test goes on to its next line. The file is
// closed, and so flushed, when the helper returns.
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// Gives an empty array both for an empty file and for one that cannot be opened. A test that
// expects empty content therefore has to check separately that the file exists.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// An uploader that records each task with a copy of what the working folder held, and
// answers from the event loop with a scripted outcome.
class FakeUploader : public UploadFilesService
{
public:
    // One call of addUploadTask. The contents are kept beside the names because the working folder
    // is expected to be gone by the time a test looks at the task.
    struct Task {
        QStringList fileNames;
        QString workDir;
        QMap<QString, QByteArray> contents;
    };
    QList<Task> tasks;
    // Outcome reported for log uploads. It is read when the queued answer runs, not when the task
    // is added, and init() sets it back before each row.
    UploadFilesTaskStatus status = UploadFilesTaskStatus::UploadFinished;
    QString key = QStringLiteral("file-key-1");

    // Copies the files while the call is still running and puts the answer in the event queue, so
    // the caller gets the task number first (1 for the first task) and must then spin an event
    // loop to see the signal. The list of names must not be empty, as the answer identifies the
    // task by its first name.
    quint64 addUploadTask(const QStringList &fileNames, const UploadFileType &type,
                          const QString &workDir) override
    {
        // Read now: the collecting helper deletes the working folder after the upload, so a later
        // read would find nothing.
        Task task{fileNames, workDir, {}};
        for (const QString &name : fileNames)
            task.contents.insert(name, readFile(workDir + "/" + name));
        tasks << task;
        // Only the log type can succeed. A helper that uploads its files under another type gets
        // UploadFailed and so no key, which makes the key comparisons in the tests catch it.
        const bool isLog = type == UploadFileType::LogFiles;
        // The lambda holds its own copies of the names and the type flag, since it runs after this
        // function has returned. With this object as context, the call is dropped if the uploader
        // is destroyed first.
        QMetaObject::invokeMethod(
            this,
            [this, fileNames, isLog] {
                // Another task's report first: it must not end the wait.
                Q_EMIT sigUploadFinished(UploadFilesTaskStatus::UploadFinished, "someone-else", "other", 0);
                // The key is sent even with a failed status, so a helper that looks only at the
                // key and ignores the status is caught by failedUploadGivesNoKey.
                Q_EMIT sigUploadFinished(isLog ? status : UploadFilesTaskStatus::UploadFailed,
                                         fileNames.constFirst(), key, 1);
            },
            Qt::QueuedConnection);
        return quint64(tasks.size());
    }
};

} // namespace

// Runs each slot in the order of declaration, with a slot ending in _data supplying the rows for
// the slot of the same name. All tests share one fake backend, one uploader and one prefix folder.
// Scripts, recorded calls and tasks are cleared before each row by init(), but files are not: a
// test that puts files into the prefix or the standard folders has to remove them, or allow for
// them in later tests.
class TestBottleHelpers : public QObject
{
    Q_OBJECT

private:
    // Answers the calls that the helpers make on the bus and records them. A test scripts the
    // replies first, calls the helper, then checks the recorded arguments.
    FakeBackend m_fake;
    FakeUploader m_uploader;
    // Filled once by initTestCase() and deleted with the test object. Its path differs from run to
    // run, which is why data rows write "@" where it belongs.
    QTemporaryDir m_prefix; // a bottle's prefix folder

    // Scripts the configuration returned by "get". The script names the member and no bottle, so a
    // test can use whatever bottle name suits it.
    void setConfig(const QJsonObject &config) { m_fake.setReply("Bottles", "get", {json(config)}); }

    // Lists what is left of the folders in which logs are gathered. Tests expect an empty list
    // after each collection, whether the upload succeeded, failed or never began. A configuration
    // folder that does not exist also gives an empty list.
    QStringList collectionFolders() const
    {
        return QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
            .entryList({"logs-*"}, QDir::Dirs | QDir::Hidden);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // This bus never starts the real daemon: the fake is the only backend.
        QVERIFY(!QDBusConnection::sessionBus().interface()->activatableServiceNames().value().contains(
            "com.kavlin.KavlinWineLauncher"));
        // Must come before any helper is called, since the helpers reach their backend over this
        // bus.
        QVERIFY(m_fake.start());
        QVERIFY(m_prefix.isValid());
        // A Wine prefix layout: drive_c and the dosdevices link to it.
        QVERIFY(QDir(m_prefix.path()).mkpath("drive_c/Program Files/App"));
        // Wine finds its drives through the links in this folder, so the expected paths of the
        // tests go through "dosdevices/c:" and not straight to "drive_c".
        QVERIFY(QDir(m_prefix.path()).mkpath("dosdevices"));
        // The target is relative to the folder that holds the link: from "dosdevices",
        // "../drive_c" leads to the prefix's own drive folder.
        QVERIFY(QFile::link("../drive_c", m_prefix.filePath("dosdevices/c:")));
        // The size matters: 1234 bytes is what programInstallerSize expects where no usable size
        // is recorded. The content is no executable, so versionOfARealExecutable also uses it as a
        // file without a version.
        writeFile(m_prefix.filePath("drive_c/Program Files/App/app.exe"), QByteArray(1234, 'x'));
    }

    // Runs before every data row, not just every test, so a row never sees the replies, calls or
    // tasks of the row before. The status is reset because failedUploadGivesNoKey changes it.
    void init()
    {
        m_fake.clearScripts();
        m_fake.clearCalls();
        m_uploader.tasks.clear();
        m_uploader.status = UploadFilesTaskStatus::UploadFinished;
    }

    // The stored id is "Ab-1", so "ab-1" differs only in case and must not be found, in contrast
    // to the search by name in findDesktopFile.
    void programEntryMatchesCase_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("found");
        QTest::newRow("same") << "Ab-1" << true;
        QTest::newRow("other case") << "ab-1" << false;
        QTest::newRow("empty") << "" << false;
    }

    void programEntryMatchesCase()
    {
        QFETCH(QString, id);
        QFETCH(bool, found);
        // The programs are an object keyed by id. The entry found has to carry the id and the
        // bottle's folder along, because later helpers such as programUnixPath get the entry
        // alone.
        const BottleProgramsInfo info{"b", "/p", QJsonObject{{"Ab-1", QJsonObject{{"name", "n"}}}}};
        const auto entry = programEntry(info, id);
        QCOMPARE(entry.has_value(), found);
        if (found) {
            QCOMPARE(entry->id, id);
            QCOMPARE(entry->bottleFolder, QString("/p"));
            QCOMPARE(entry->entry.value("name").toString(), QString("n"));
        }
    }

    // The entry names its picture file (decoded elsewhere, off the GUI thread); the default
    // icon is never null.
    void programIconFileAndDefault()
    {
        QCOMPARE(programIconFile({QJsonObject{{"icon", "/p/drive_c/icon.png"}}, "b", "", "id"}),
                 QString("/p/drive_c/icon.png"));
        QCOMPARE(programIconFile({QJsonObject{}, "b", "", "id"}), QString());
        QVERIFY(!defaultProgramIcon().isNull());
        // An icon can be non-null and still yield no image, so a pixmap is asked for as well.
        QVERIFY(!defaultProgramIcon().pixmap(16, 16).isNull());
    }

    // An entry named after the program counts in any bottle; an entry the backend made
    // for a program counts for that bottle's program only.
    void findDesktopFile_data()
    {
        QTest::addColumn<QString>("bottle");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("found");
        // "game" has to be found within "My Game 2.desktop": a part of the name is enough, and
        // case does not count.
        QTest::newRow("inside, other case") << "any" << "game" << true;
        QTest::newRow("whole name") << "other" << "My Game 2" << true;
        QTest::newRow("hidden file") << "any" << "secret" << false;
        // The folder made for this row ends in ".desktop" too, so the name alone must not decide.
        QTest::newRow("a folder") << "any" << "folderish" << false;
        QTest::newRow("absent") << "any" << "nothing" << false;
        // This row and the next ask for the same program id and differ in the bottle only. The
        // file was tagged for "b1", so "b1" finds it and "b2" must not.
        QTest::newRow("made by the backend") << "b1" << "p-42" << true;
        QTest::newRow("that program id in another bottle") << "b2" << "p-42" << false;
    }

    void findDesktopFile()
    {
        QFETCH(QString, bottle);
        QFETCH(QString, name);
        QFETCH(bool, found);
        const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        // The same files are written for every row, and each row asks a different question about
        // them. Rewriting them is harmless because writeFile replaces the content.
        writeFile(desktop + "/My Game 2.desktop", "[Desktop Entry]\n");
        writeFile(desktop + "/.secret.desktop", "[Desktop Entry]\n");
        writeFile(desktop + "/Notepad" + DesktopEntryName::tag("b1", "p-42"), "[Desktop Entry]\n");
        QDir().mkpath(desktop + "/folderish.desktop");
        // The leading "::" is required: the slot has the name of the function under test and would
        // otherwise hide it. The same holds for the other calls written this way.
        QCOMPARE(::findDesktopFile(bottle, name), found);
    }

    void programExePath_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expected"); // "@" stands for the prefix folder
        // This source file serves as a Unix path that surely exists while the test runs.
        const QString existing = QFINDTESTDATA("tst_bottlehelpers.cpp");
        // The drive letter becomes the link below "dosdevices" and the rest is matched to the real
        // names on disk: "program files\APP" becomes "Program Files/App". The link itself stays in
        // the result and is not resolved to "drive_c".
        QTest::newRow("windows path, other case")
            << "C:\\program files\\APP\\app.exe" << "@/dosdevices/c:/Program Files/App/app.exe";
        QTest::newRow("existing unix file") << existing << existing;
        QTest::newRow("relative name") << "app.exe" << "app.exe";
        QTest::newRow("no path") << "" << "";
    }

    void programExePath()
    {
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        expected.replace("@", m_prefix.path());
        // The key is left out altogether when the row has no path, so that row covers an entry
        // without "path" and not one with an empty string.
        QJsonObject entry{{"id", "u1"}};
        if (!stored.isEmpty())
            entry.insert("path", stored);
        setConfig({{"Path", m_prefix.path()}, {"External_Programs", QJsonObject{{"u1", entry}}}});
        QCOMPARE(::programExePath("b", "u1"), expected);
        // An id that the configuration does not hold gives an empty path in every row, whatever is
        // stored for "u1".
        QCOMPARE(::programExePath("b", "u2"), QString());
    }

    void programUnixPath_data()
    {
        QTest::addColumn<QString>("path");
        // 0 asks for a Unix path and 1 for a Windows path. Any other value, such as the 7 in the
        // last row, must hand the path back unchanged.
        QTest::addColumn<int>("direction");
        QTest::addColumn<QString>("expected");
        QTest::newRow("windows to unix") << "C:\\Program Files\\App\\app.exe" << 0
                                         << "@/dosdevices/c:/Program Files/App/app.exe";
        QTest::newRow("unix stays unix") << "/usr/bin/x" << 0 << "/usr/bin/x";
        // The prefix and "drive_c" turn into "C:" and the slashes into backslashes. No "users"
        // folder is made in the prefix, so the conversion must not depend on the file being there.
        QTest::newRow("unix to windows") << "@/drive_c/users/a.txt" << 1 << "C:\\users\\a.txt";
        QTest::newRow("windows stays windows") << "D:\\x" << 1 << "D:\\x";
        QTest::newRow("other direction") << "C:\\x" << 7 << "C:\\x";
    }

    void programUnixPath()
    {
        QFETCH(QString, path);
        QFETCH(int, direction);
        QFETCH(QString, expected);
        path.replace("@", m_prefix.path());
        expected.replace("@", m_prefix.path());
        // The entry brings the prefix folder itself. No configuration is scripted in this test, so
        // the conversion has to work from the entry.
        const BottleProgramEntry entry{QJsonObject{{"path", path}}, "b", m_prefix.path(), "u1"};
        QCOMPARE(::programUnixPath(entry, direction), expected);
    }

    // The bottle is deleted only with the flag and when the last program is gone.
    void deleteAppEntry_data()
    {
        QTest::addColumn<bool>("flag");
        QTest::addColumn<QString>("after"); // configuration after the removal
        QTest::addColumn<bool>("deleted");
        QTest::newRow("flag, last program gone") << true << R"({"External_Programs":{}})" << true;
        // One program is left, so the bottle stays even with the flag set.
        QTest::newRow("flag, programs left") << true << R"({"External_Programs":{"x":{}}})" << false;
        QTest::newRow("no flag, last program gone") << false << R"({"External_Programs":{}})" << false;
        // A configuration without "External_Programs" is not the same as an empty list: it does
        // not show that the last program is gone, so the bottle is kept.
        QTest::newRow("flag, no configuration") << true << "{}" << false;
        // The empty text stands for a read that fails. What is left in the bottle is then unknown,
        // and the bottle must not be deleted on a guess.
        QTest::newRow("flag, failed read") << true << "" << false;
    }

    void deleteAppEntry()
    {
        QFETCH(bool, flag);
        QFETCH(QString, after);
        QFETCH(bool, deleted);
        // "get" answers every read of this test the same way, before and after the removal, so the
        // reply scripted here already shows the state after it.
        if (after.isEmpty())
            m_fake.setError("Bottles", "get");
        else
            m_fake.setReply("Bottles", "get", {after});
        m_fake.setReply("Bottles", "removeExternalProgram", {QString("{\"ok\":true}")});
        m_fake.setReply("Bottles", "delete", {QString()});
        if (after.isEmpty()) {
            // Once for the cache edit of the removal, once for the check afterwards.
            QTest::ignoreMessage(QtWarningMsg, "Failed to fetch bottles config.");
            QTest::ignoreMessage(QtWarningMsg, "Failed to fetch bottles config.");
        }
        // An empty result means the removal was not refused. It says nothing about the bottle,
        // whose deletion is checked below.
        QCOMPARE(::deleteAppEntry("b", "u1", flag), QString());
        QCOMPARE(m_fake.calls("Bottles", "removeExternalProgram").size(), 1);
        QCOMPARE(m_fake.calls("Bottles", "removeExternalProgram").at(0).args, QVariantList({"b", "u1"}));
        if (deleted) {
            // The deletion is sent without waiting for a reply, so it may not have reached the
            // fake when the helper returns.
            QVERIFY(m_fake.waitForCalls("Bottles", "delete"));
            QCOMPARE(m_fake.calls("Bottles", "delete").at(0).args, QVariantList({"b"}));
        } else {
            // A later blocking call goes after any asynchronous one on the same connection.
            m_fake.setReply("Bottles", "list", {QString("[]")});
            BottlesConfig::instance()->list();
            QCOMPARE(m_fake.calls("Bottles", "delete").size(), 0);
        }
    }

    // A removal the backend refused is told to the caller (an error reply, or "ok" false),
    // and the bottle then stays; a deletion of the bottle it refused is told later.
    void deleteAppEntryRefused_data()
    {
        // Says which of the two steps fails and how. A refused removal comes back as the return
        // value, whereas a refused deletion reaches the callback, so no row fills both of the last
        // two columns.
        QTest::addColumn<QString>("refused");
        QTest::addColumn<QString>("returned");
        QTest::addColumn<QString>("deletionFailure");
        QTest::newRow("removal, error reply") << "removal" << "scripted failure" << "";
        QTest::newRow("removal, ok false") << "removal ok false" << "No space left on device" << "";
        QTest::newRow("deletion, error reply") << "deletion" << "" << "scripted failure";
        QTest::newRow("deletion, ok false") << "deletion ok false" << "" << "the bottle is in use";
    }
    void deleteAppEntryRefused()
    {
        QFETCH(QString, refused);
        QFETCH(QString, returned);
        QFETCH(QString, deletionFailure);
        // The list of programs is empty in every row, so only the refusal of the removal can keep
        // the bottle from being deleted.
        m_fake.setReply("Bottles", "get", {QString(R"({"External_Programs":{}})")});
        m_fake.setReply("Bottles", "removeExternalProgram", {QString("{\"ok\":true}")});
        m_fake.setReply("Bottles", "delete", {QString("{\"ok\":true}")});
        if (refused == "removal")
            m_fake.setError("Bottles", "removeExternalProgram");
        else if (refused == "removal ok false")
            m_fake.setReply("Bottles", "removeExternalProgram", {QString(R"({"ok":false,"error":"No space left on device"})")});
        else if (refused == "deletion")
            m_fake.setError("Bottles", "delete");
        else
            m_fake.setReply("Bottles", "delete", {QString(R"({"ok":false,"error":"the bottle is in use"})")});
        // Goes to the helper along with the callback and outlives the wait below, as does the list
        // that the callback writes to.
        QObject context;
        QStringList failures;
        QCOMPARE(::deleteAppEntry("b", "u1", true, &context, [&failures](const QString &why) { failures << why; }), returned);
        // These are the rows with a refused removal. The blocking "list" call comes after any
        // deletion sent on the same connection, so once it has returned, a count of 0 means that
        // none was sent.
        if (deletionFailure.isEmpty()) {
            m_fake.setReply("Bottles", "list", {QString("[]")});
            BottlesConfig::instance()->list();
            QCOMPARE(m_fake.calls("Bottles", "delete").size(), 0);
            QCOMPARE(failures, QStringList());
        } else {
            // The refusal arrives through the event loop after the helper has returned, hence the
            // repeated comparison. It must be told exactly once.
            QTRY_COMPARE(failures, QStringList{deletionFailure});
        }
    }

    // Removing a program edits the bottle's information cache: whatever a program of the
    // bottle planted at its name is neither waited on, read past a bound nor written
    // through; a cache of its own is rewritten without the program, as a new file.
    void programRemovalEditsTheCache_data()
    {
        QTest::addColumn<QString>("kind"); // file, link, hard link, fifo, device link, large
        QTest::addColumn<bool>("edited");
        QTest::newRow("the bottle's cache") << "file" << true;
        QTest::newRow("link to a file of the user") << "link" << false;
        QTest::newRow("hard link to a file of the user") << "hard link" << false;
        QTest::newRow("named pipe") << "fifo" << false;
        QTest::newRow("link to a device") << "device link" << false;
        QTest::newRow("larger than a cache can be") << "large" << false;
    }
    void programRemovalEditsTheCache()
    {
        QFETCH(QString, kind);
        QFETCH(bool, edited);
        const QString prefix = m_prefix.path();
        const QString cache = prefix + "/fileinfo.cache";
        QTemporaryDir secrets;
        // Valid cache text with an entry for "u1" on purpose: code that followed the link would
        // find something to remove and would rewrite the file, which the comparison after the call
        // then shows.
        const QByteArray secretText = R"({"u1":{"exename":"a.exe"},"id_rsa":"SECRET KEY"})";
        const QString secret = secrets.filePath("bashrc");
        writeFile(secret, secretText);
        // A row must start without a cache, since creating a link or a pipe fails where the name
        // is taken.
        QFile::remove(cache);
        // Two programs, so the result can show that only "u1" is dropped and "u2" is kept as it
        // was.
        if (kind == "file") {
            writeFile(cache, R"({"u1":{"exename":"a.exe"},"u2":{"exename":"b.exe"}})");
        } else if (kind == "link") {
            QVERIFY(QFile::link(secret, cache));
        } else if (kind == "hard link") {
            // A hard link is no symbolic link and looks like a plain file, so only its link count
            // gives it away. It can be made within one file system only, otherwise the row is
            // skipped.
            if (::link(QFile::encodeName(secret).constData(), QFile::encodeName(cache).constData()) != 0)
                KWB_SKIP("the secret and the bottle lie on different file systems: no hard link between them");
        } else if (kind == "fifo") {
            // Opening a pipe for reading normally waits until somebody writes to it. Code that
            // opened this one in that way would hang the test.
            QCOMPARE(::mkfifo(QFile::encodeName(cache).constData(), 0600), 0);
        } else if (kind == "device link") {
            // "/dev/zero" never ends, so reading to the end of the file would not return.
            QVERIFY(QFile::link("/dev/zero", cache));
        } else if (kind == "large") {
            // Well-formed JSON of a little over 5 MiB with "u1" as its key, so it is the size that
            // must stop the edit and not a parse error.
            writeFile(cache, "{\"u1\":\"" + QByteArray(5 * 1024 * 1024, 'x') + "\"}");
        }
        setConfig({{"Path", prefix}});
        m_fake.setReply("Bottles", "removeExternalProgram", {QString("{\"ok\":true}")});

        BottlesConfig::instance()->removeExternalProgram("b", "u1");

        // The state of the cache must not keep the request from the backend: it is sent once for
        // every kind.
        QCOMPARE(m_fake.calls("Bottles", "removeExternalProgram").size(), 1);
        // Checked for all kinds. For the hard link this is the very file that lies at the cache's
        // name, so writing in place would show here.
        QCOMPARE(readFile(secret), secretText);
        const QFileInfo info(cache);
        if (edited) {
            QVERIFY(!info.isSymLink());
            QCOMPARE(QJsonDocument::fromJson(readFile(cache)).object(),
                     QJsonObject({{"u2", QJsonObject{{"exename", "b.exe"}}}}));
        } else if (kind == "fifo") {
            // The pipe must not have been replaced by a rewritten cache.
            QVERIFY(!info.isFile());
        }
        // For the link rows this removes the link and leaves its target alone.
        QFile::remove(cache);
    }

    void changesReachTheBackend()
    {
        QStringList cancelled;
        // The connection is kept so that it can be cut below. The lambda works on a local list by
        // reference, and the events object is a shared instance that lives on after this test.
        const QMetaObject::Connection told = connect(
            BottleEvents::instance(), &BottleEvents::wineServerStopping, this, [&](const QString &bottle) {
                // The traces are cancelled before the wine server is asked to stop.
                QCOMPARE(m_fake.calls("Bottles", "killWineServer").size(), 0);
                cancelled << bottle;
            });
        for (const char *member : {"killWineServer", "killProgram", "run_command", "createDesktopEntry"})
            m_fake.setReply("Bottles", member, {});
        ::killWineServer("b1");
        ::killProgram("b2", "u2");
        ::runBottleCommand("b3", "regedit.exe /s x.reg");
        ::createDesktopEntry("b4", "u4");
        // Without this, a later test that stops a wine server would call the lambda after its list
        // is gone.
        disconnect(told);
        QCOMPARE(cancelled, QStringList{"b1"});
        QVERIFY(m_fake.waitForCalls("Bottles", "run_command"));
        QCOMPARE(m_fake.calls("Bottles", "killWineServer").at(0).args, QVariantList({"b1"}));
        QCOMPARE(m_fake.calls("Bottles", "killProgram").at(0).args, QVariantList({"b2", "u2"}));
        // The command line arrives as one string, not split into arguments.
        QCOMPARE(m_fake.calls("Bottles", "run_command").at(0).args,
                 QVariantList({"b3", "regedit.exe /s x.reg"}));
        QCOMPARE(m_fake.calls("Bottles", "createDesktopEntry").at(0).args, QVariantList({"b4", "u4"}));
    }

    // The registry import asks for a ".reg" file and hands the choice to the launcher;
    // a cancelled dialog starts nothing.
    void importRegistryFile_data()
    {
        QTest::addColumn<bool>("choose");
        QTest::newRow("chosen") << true;
        QTest::newRow("cancelled") << false;
    }

    void importRegistryFile()
    {
        QFETCH(bool, choose);
        QTemporaryDir dir;
        const QString reg = dir.filePath("fix.reg");
        writeFile(reg, "REGEDIT4\n");
        // The launcher script of a share folder of the test's own writes down its arguments.
        QTemporaryDir share;
        QVERIFY(QDir(share.path()).mkpath("service"));
        const QString record = share.filePath("launched");
        const QString launcher = share.filePath("service/launcher.py");
        // Writes one argument per line to a ".part" file and then renames it. The test waits for
        // the final name to appear, so it can never read a half-written record.
        writeFile(launcher, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + record.toUtf8() + ".part\"\n"
                            "mv \"" + record.toUtf8() + ".part\" \"" + record.toUtf8() + "\"\n");
        // The script is started as a program and needs the execute bit, which a file made by
        // writeFile does not have.
        QVERIFY(QFile::setPermissions(launcher, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QByteArray previousShare = qgetenv("KAVLIN_WINE_BUILDER_SHARE_DIR");
        qputenv("KAVLIN_WINE_BUILDER_SHARE_DIR", share.path().toUtf8());
        QList<QStringList> launched;
        // Answer the modal file dialog once it is up.
        QTimer poll;
        // The import blocks in the dialog's own event loop, so the answer must come from a timer
        // started beforehand. Until a file dialog is the active modal widget, each tick simply
        // returns and the next one tries again.
        connect(&poll, &QTimer::timeout, this, [&] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            // Stopped before the dialog is answered, so that a further tick cannot answer it
            // twice.
            poll.stop();
            QVERIFY(dialog->nameFilters().join(";").contains("*.reg"));
            if (choose) {
                dialog->selectFile(reg);
                // QFileDialog declares accept() as protected, so it is called by name through the
                // meta-object.
                QMetaObject::invokeMethod(dialog, "accept");
            } else {
                dialog->reject();
            }
        });
        poll.start(10);
        QWidget parent;
        ::importRegistryFile("b", &parent);
        qputenv("KAVLIN_WINE_BUILDER_SHARE_DIR", previousShare);
        if (choose) {
            // The launcher is a separate process and may still be running when the import returns.
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 30000);
            QFile file(record);
            QVERIFY(file.open(QIODevice::ReadOnly));
            launched << QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
        } else {
            // A launcher started anyway would have written its record once it has ended.
            QTRY_COMPARE_WITH_TIMEOUT(KwbTest::childProcessCount(), 0, 30000);
            QVERIFY(!QFile::exists(record));
        }
        // One list with two items is expected: the launcher was started once, with the bottle
        // first and the chosen file second.
        if (choose)
            QCOMPARE(launched, QList<QStringList>{QStringList({"b", reg})});
        else
            QVERIFY(launched.isEmpty());
    }

    // Two requests go out but only one item may be shown: "u1" has a path, while "not-there" is
    // not in the configuration and must be dropped without opening anything.
    void showProgramInFileManager()
    {
        FakeDesktopServices desktop;
        QVERIFY(desktop.start(FakeDesktopServices::FileManager));
        setConfig({{"Path", m_prefix.path()},
                   {"External_Programs",
                    QJsonObject{{"u1", QJsonObject{{"path", "C:\\Program Files\\App\\app.exe"}}}}}});
        ::showProgramInFileManager("b", "u1");
        ::showProgramInFileManager("b", "not-there");
        QTRY_COMPARE(desktop.shownItems().size(), 1);
        const QString shown = desktop.shownItems().at(0).uris.value(0);
        // Only the end is compared, as the file manager is given a URI and not a bare path.
        QVERIFY2(shown.endsWith(m_prefix.path() + "/dosdevices/c:/Program Files/App/app.exe"), qPrintable(shown));
    }

    // Opening a bottle's folders goes through the desktop's opener (a stand-in for
    // xdg-open on the PATH here); where it opens nothing, as xdg-open does without a file
    // manager (it tells so only by its exit code), a message over the window says so.
    // "Open folder of app" asks the file manager first and opens the folder where none
    // answers.
    void openersSayWhenNothingOpens_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("openerExit"); // -1: no opener on the PATH
        QTest::addColumn<bool>("fileManager");
        QTest::addColumn<QString>("opened"); // below the prefix, "" for none
        QTest::addColumn<bool>("told");
        QTest::newRow("c: drive opened") << "drive_c" << 0 << false << "/drive_c" << false;
        // The opener runs and records the folder but exits with 3, so the folder counts as asked
        // for and the message must still appear. Any exit code other than 0 has this effect, as
        // the row with 4 shows for the app folder.
        QTest::newRow("c: drive, no file manager") << "drive_c" << 3 << false << "/drive_c" << true;
        QTest::newRow("c: drive, no opener") << "drive_c" << -1 << false << "" << true;
        // The opener is set to fail here, yet nothing is recorded and nothing told: once the file
        // manager has answered, the opener must not be tried at all.
        QTest::newRow("app folder by the file manager") << "folder" << 3 << true << "" << false;
        const QString appFolder = "/dosdevices/c:/Program Files/App";
        QTest::newRow("app folder opened instead") << "folder" << 0 << false << appFolder << false;
        QTest::newRow("app folder, nothing opens it") << "folder" << 4 << false << appFolder << true;
    }

    void openersSayWhenNothingOpens()
    {
        QFETCH(QString, action);
        QFETCH(int, openerExit);
        QFETCH(bool, fileManager);
        QFETCH(QString, opened);
        QFETCH(bool, told);
        QTemporaryDir bin;
        const QString record = bin.filePath("opened");
        if (openerExit >= 0) {
            const QString opener = bin.filePath("xdg-open");
            const QByteArray code = QByteArray::number(openerExit);
            writeFile(opener, "#!/bin/sh\nprintf '%s' \"$1\" > '" + record.toUtf8() + "'\n"
                              "[ " + code + " = 0 ] || echo \"xdg-open: no method available for opening '$1'\" >&2\n"
                              "exit " + code + "\n");
            QVERIFY(QFile::setPermissions(opener, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        }
        const QByteArray path = qgetenv("PATH");
        // With an opener, its folder comes first and wins over an installed xdg-open. For -1 the
        // PATH holds nothing but the empty folder, so that an xdg-open of the system is not found
        // either.
        qputenv("PATH", bin.path().toUtf8() + (openerExit >= 0 ? ":" + path : QByteArray()));
        // Restores the PATH on every way out, including the early return of a failed check. Later
        // tests need it to find programs such as "sleep" and "tar".
        auto restorePath = qScopeGuard([path] { qputenv("PATH", path); });
        FakeDesktopServices desktop;
        // Started for the one row that needs it. In the others nobody answers the request, which
        // is what sends the helper on to the opener.
        if (fileManager)
            QVERIFY(desktop.start(FakeDesktopServices::FileManager));
        setConfig({{"Path", m_prefix.path()},
                   {"External_Programs",
                    QJsonObject{{"u1", QJsonObject{{"path", "C:\\Program Files\\App\\app.exe"}}}}}});
        QWidget window;
        window.resize(400, 300);
        window.show();
        if (action == "drive_c")
            ::openBottleDriveC("b", &window);
        else
            ::showProgramInFileManager("b", "u1", &window);
        // Collects the texts of the floating messages below the window, so the checks can cover
        // both how many there are and what they say.
        const auto messages = [&window] {
            QStringList texts;
            for (auto *message : window.findChildren<Lyr::Widget::DFloatingMessage *>())
                texts << message->message();
            return texts;
        };
        if (told) {
            // Failure is known only once the opener has exited, so the message may come long after
            // the call.
            QTRY_COMPARE_WITH_TIMEOUT(messages().size(), 1, 30000);
            QVERIFY2(messages().first().startsWith("No file manager could open \"" + m_prefix.path()),
                     qPrintable(messages().first()));
        } else {
            // Told or not once the opener (if any) has ended.
            QTRY_COMPARE_WITH_TIMEOUT(KwbTest::childProcessCount(), 0, 30000);
            // Lets queued events run, so that a message still on its way would be there before its
            // absence is checked.
            QCoreApplication::processEvents();
            QVERIFY2(messages().isEmpty(), qPrintable(messages().join("; ")));
        }
        if (opened.isEmpty()) {
            QVERIFY(!QFile::exists(record));
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 30000);
            // The opener is given a URL. toLocalFile() gives an empty string for anything that is
            // not a file URL, so a bare path would not pass.
            QCOMPARE(QUrl(QString::fromUtf8(readFile(record))).toLocalFile(), m_prefix.path() + opened);
        }
        QCOMPARE(desktop.shownItems().size(), fileManager ? 1 : 0);
    }

    // "Quit All Apps" stops the bottle's Wine and says whether a program of the bottle
    // was running: Wine's own server, which stays a while after the last program, is none.
    void quitAllAppsSaysWhatItDid_data()
    {
        QTest::addColumn<QString>("process"); // "" for none
        // Appended to the prefix in the child's WINEPREFIX. "/" names the same folder and must
        // match. "-other" names a different folder whose path begins with the same text, so
        // comparing beginnings alone would be wrong.
        QTest::addColumn<QString>("prefixSuffix");
        QTest::addColumn<bool>("running");
        QTest::newRow("nothing runs") << "" << "" << false;
        QTest::newRow("a program runs") << "sleep" << "/" << true;
        QTest::newRow("another prefix's program") << "sleep" << "-other" << false;
        // The process has the right prefix but the name "wineserver", which must not count as a
        // program.
        QTest::newRow("only the server stays") << "wineserver" << "" << false;
    }

    void quitAllAppsSaysWhatItDid()
    {
        QFETCH(QString, process);
        QFETCH(QString, prefixSuffix);
        QFETCH(bool, running);
        m_fake.setReply("Bottles", "killWineServer", {});
        setConfig({{"Path", m_prefix.path()}});
        QTemporaryDir bin;
        QProcess child;
        if (!process.isEmpty()) {
            // A copy of sleep under the process's name, in the prefix's environment.
            const QString program = bin.filePath(process);
            QVERIFY(QFile::copy(QStandardPaths::findExecutable("sleep"), program));
            QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner));
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            // The environment is what ties the process to a bottle: the copied "sleep" has nothing
            // else to do with Wine.
            environment.insert("WINEPREFIX", m_prefix.path() + prefixSuffix);
            child.setProcessEnvironment(environment);
            // Sleeps for 600 seconds, long enough to be running during all the checks. The guard
            // below ends it much sooner.
            child.start(program, {"600"});
            QVERIFY(child.waitForStarted());
        }
        // Kills the child on every way out, so no process is left behind when a check fails. In
        // the row without a process, both calls do nothing.
        auto stop = qScopeGuard([&child] {
            child.kill();
            child.waitForFinished();
        });
        QCOMPARE(::prefixHasPrograms(m_prefix.path()), running);
        QWidget window;
        window.resize(400, 300);
        window.show();
        ::quitAllApps("b", &window);
        QVERIFY(m_fake.waitForCalls("Bottles", "killWineServer"));
        const auto messages = window.findChildren<Lyr::Widget::DFloatingMessage *>();
        QCOMPARE(messages.size(), 1);
        // The text depends on what was running when the request was made. The fake backend stops
        // nothing, so the child is still alive when the message is read.
        QCOMPARE(messages.first()->message(), running ? QString("The programs running in this bottle have been closed.")
                                                      : QString("No program is running in this bottle."));
    }

    void addProgramToBottle_data()
    {
        QTest::addColumn<QString>("reply"); // "error" for an error reply
        QTest::addColumn<bool>("added");
        QTest::newRow("ok") << "{\"ok\":true}" << true;
        // A reply without text counts as success: only "ok" set to false or an error reply is a
        // refusal.
        QTest::newRow("empty reply") << "" << true;
        QTest::newRow("refused") << "{\"ok\":false,\"error\":\"no\"}" << false;
        QTest::newRow("error reply") << "error" << false;
    }

    void addProgramToBottle()
    {
        QFETCH(QString, reply);
        QFETCH(bool, added);
        if (reply == "error")
            m_fake.setError("Bottles", "updateExternalProgram");
        else
            m_fake.setReply("Bottles", "updateExternalProgram", {reply});
        // Both kinds of refusal log a warning with this beginning. An announced message that never
        // comes fails the test, so it is announced for those rows only.
        if (!added)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^the backend refused the program"));
        const QString id = ::addProgramToBottle("b", "/x/My App.exe", "My App");
        const auto calls = m_fake.calls("Bottles", "updateExternalProgram");
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls.at(0).args.at(0).toString(), QString("b"));
        const QString sent = calls.at(0).args.at(1).toString();
        QVERIFY(!sent.contains(' ') || sent.contains("My App"));
        const QJsonObject entry = QJsonDocument::fromJson(sent.toUtf8()).object();
        // keys() returns the names sorted, so this also shows that nothing beyond these three is
        // sent.
        QCOMPARE(entry.keys(), QStringList({"id", "name", "path"}));
        QCOMPARE(entry.value("path").toString(), QString("/x/My App.exe"));
        // The helper makes the id itself, so the test can check only its length here, and below
        // that the caller gets the same one.
        QCOMPARE(entry.value("id").toString().size(), 36);
        // On success the caller gets the id that was sent to the backend. On a refusal it gets an
        // empty string, which is how it can tell the two apart.
        QCOMPARE(id, added ? entry.value("id").toString() : QString());
    }

    void ratingFailureIsReported()
    {
        setConfig({{"External_Programs", QJsonObject{{"u1", QJsonObject()}}}});
        // The warning expected below ends with "disk full", so it is the text of the error and not
        // its name that must be logged.
        m_fake.setError("Bottles", "updateExternalProgram", "org.freedesktop.DBus.Error.Failed", "disk full");
        QTest::ignoreMessage(QtWarningMsg, "update app rating failed: disk full");
        updateProgramRating("b", "u1", 4);
        const auto calls = m_fake.calls("Bottles", "updateExternalProgram");
        QCOMPARE(calls.size(), 1);
        // Only the id and the new rating are sent, not the whole entry.
        QCOMPARE(QJsonDocument::fromJson(calls.at(0).args.at(1).toString().toUtf8()).object(),
                 QJsonObject({{"id", "u1"}, {"stars", 4}}));
    }

    void versionFromPeInfo_data()
    {
        QTest::addColumn<QString>("info");
        QTest::addColumn<QString>("version");
        QTest::newRow("commas and spaces") << R"({"ProductVersion":"1, 0, 0, 1"})" << "1.0.0.1";
        QTest::newRow("full-width comma") << R"({"ProductVersion":"5，2"})" << "5.2";
        // "1" contains no dot and is not taken as a version, so "FileVersion" is used instead.
        QTest::newRow("no dot, file version") << R"({"ProductVersion":"1","FileVersion":"2.5"})" << "2.5";
        // The text contains a dot after cleaning and is then returned whole. The number is not
        // picked out of it.
        QTest::newRow("whole cleaned text") << R"({"ProductVersion":"version 3.2 beta"})"
                                            << "version3.2beta";
        QTest::newRow("neither key") << R"({"ProductName":"x 1.2"})" << "";
        // A JSON number is not text. It is ignored and not converted to "1.5".
        QTest::newRow("not text") << R"({"ProductVersion":1.5})" << "";
    }

    void versionFromPeInfo()
    {
        QFETCH(QString, info);
        QFETCH(QString, version);
        QCOMPARE(::versionFromPeInfo(QJsonDocument::fromJson(info.toUtf8()).object()), version);
    }

    // The shipped version script on a real version resource.
    void versionOfARealExecutable()
    {
        KWB_REQUIRE_WINE();
        const QString exe = KwbTest::winprog("versioned.exe");
        // "ProductVersion" (1.2) wins over "FileVersion" (1.2.3.4).
        QCOMPARE(exeFileVersion(exe), QString("1.2"));
        const BottleProgramEntry entry{QJsonObject{{"path", exe}}, "b", m_prefix.path(), "u1"};
        QCOMPARE(programEntryVersionInfo(entry), QString("1.2"));
        QCOMPARE(programDisplayName(entry), QString("Kavlin Versioned"));
        // A copy with a shortcut name, which wins over the name taken from the executable. An
        // empty shortcut name counts as none, as the last change of this copy shows.
        BottleProgramEntry withShortcut = entry;
        withShortcut.entry.insert("lnk_name", "Shortcut Name");
        QCOMPARE(programDisplayName(withShortcut), QString("Shortcut Name"));
        withShortcut.entry.insert("lnk_name", "");
        QCOMPARE(programDisplayName(withShortcut), QString("Kavlin Versioned"));
        // This file consists of 1234 times "x" and has no version resource, so the result is
        // empty.
        QCOMPARE(exeFileVersion(m_prefix.filePath("drive_c/Program Files/App/app.exe")), QString());
    }

    void programInstallerSize_data()
    {
        QTest::addColumn<QByteArray>("recorded"); // empty: no file
        QTest::addColumn<quint64>("size");
        QTest::newRow("recorded") << QByteArray("987654321\n") << quint64(987654321);
        // A recorded 0 is no usable size, so the size of the program file (1234) is returned, just
        // as for text that is no number and for an absent record.
        QTest::newRow("zero") << QByteArray("0") << quint64(1234);
        QTest::newRow("not a number") << QByteArray("big") << quint64(1234);
        QTest::newRow("no file") << QByteArray() << quint64(1234);
    }

    void programInstallerSize()
    {
        QFETCH(QByteArray, recorded);
        QFETCH(quint64, size);
        const QString file = m_prefix.filePath(".installer_size");
        // The prefix is shared between rows, and the row without a record needs the file to be
        // absent.
        QFile::remove(file);
        if (!recorded.isEmpty())
            writeFile(file, recorded);
        const BottleProgramEntry entry{QJsonObject{{"path", "C:\\Program Files\\App\\app.exe"}}, "b",
                                       m_prefix.path(), "u1"};
        QCOMPARE(::programInstallerSize(entry), size);
        QFile::remove(file);
        const BottleProgramEntry missing{QJsonObject{{"path", "C:\\nope.exe"}}, "b", m_prefix.path(), "u1"};
        // The record is already removed and the program does not exist, so no source is left and
        // the size is 0.
        QCOMPARE(::programInstallerSize(missing), quint64(0));
    }

    void bottleEmulatorPackage_data()
    {
        QTest::addColumn<QString>("emulator");
        QTest::addColumn<QString>("expected");
        QTest::newRow("none") << "" << "";
        QTest::newRow("known, installed") << "box64" << "box64 0.3.1-1";
        // A known emulator whose package is not in the status file keeps the trailing space: the
        // version after it is empty.
        QTest::newRow("known, not installed") << "box86" << "box86 ";
        // The name is not known, so the package list is searched and "my-quickx-emu" is found. The
        // result pairs the emulator's name, not the package's, with version 2.0.
        QTest::newRow("found through dpkg") << "quickx" << "quickx 2.0";
        QTest::newRow("no package") << "odd-emu" << "odd-emu";
    }

    void bottleEmulatorPackage()
    {
        QFETCH(QString, emulator);
        QFETCH(QString, expected);
        // A small dpkg database of the test's own, so that the result does not depend on the
        // packages installed on the machine.
        QTemporaryDir admin;
        QDir(admin.path()).mkpath("info");
        QDir(admin.path()).mkpath("updates");
        // Builds one package record. The blank line at its end separates it from the next one in
        // the status file.
        const auto stanza = [](const char *name, const char *version) {
            return QByteArray("Package: ") + name
                   + "\nStatus: install ok installed\nPriority: optional\nSection: misc\n"
                     "Maintainer: T <t@example.org>\nArchitecture: all\nVersion: "
                   + version + "\nDescription: test\n\n";
        };
        writeFile(admin.filePath("status"), stanza("kavlin-box64", "0.3.1-1") + stanza("my-quickx-emu", "2.0"));
        setDpkgAdminDir(admin.path());
        m_fake.setReply("Bottles", "getEmulators", {json({{"installed", QJsonObject()}, {"using", emulator}})});
        if (emulator == "quickx" || emulator == "odd-emu")
            QTest::ignoreMessage(QtWarningMsg, qPrintable("unknown emulator: " + emulator + ", search via dpkg"));
        if (emulator == "quickx")
            QTest::ignoreMessage(QtWarningMsg, "choose package name my-quickx-emu for emulator quickx");
        const QString result = ::bottleEmulatorPackage("b");
        // Reset before the comparison: a failing QCOMPARE returns at once, and later queries would
        // then use a folder that is deleted with this test.
        setDpkgAdminDir(QString());
        QCOMPARE(result, expected);
    }

    void feedbackLogs()
    {
        const QString prefix = m_prefix.path();
        writeFile(prefix + "/bottle.yml", "Name: b\n");
        writeFile(prefix + "/logs/wine-a.txt", "log a");
        // Hidden files in the log folder are left out, so this name must not appear in the task.
        writeFile(prefix + "/logs/.hidden", "no");
        // 2097152 bytes is 2 x 1024 x 1024, the largest size that is passed on whole.
        QByteArray exact(2097152, 'e');
        writeFile(prefix + "/logs/exact.txt", exact);
        // One byte over the limit. The end of a file is kept, so the leading "F" is cut off and
        // the copy starts with "S", which big.mid(1) checks below.
        QByteArray big(2097153, 'b');
        big[0] = 'F';
        big[1] = 'S';
        writeFile(prefix + "/logs/big.txt", big);
        const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        writeFile(data + "/kavlin-wine-bottles/launcher.log", "backend log");
        // In the backend's folder the ".txt" file is skipped, although the same ending is
        // collected from the bottle's log folder.
        writeFile(data + "/kavlin-wine-bottles/other.txt", "not collected");
        const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
        writeFile(cache + "/kavlin-wine-builder.log", "program log");
        setConfig({{"Path", prefix}});

        // The slash in the bottle's name must not create a subfolder: the working folder checked
        // below has "public_b" in its name.
        QCOMPARE(collectAndUploadFeedbackLogs(&m_uploader, "public/b"), QString("file-key-1"));
        QCOMPARE(m_uploader.tasks.size(), 1);
        const FakeUploader::Task task = m_uploader.tasks.constFirst();
        // The files come from four places and end up side by side in one folder, under their own
        // names.
        QCOMPARE(task.fileNames, QStringList({"big.txt", "bottle.yml", "exact.txt", "kavlin-wine-builder.log",
                                             "launcher.log", "wine-a.txt"}));
        QCOMPARE(task.contents.value("exact.txt"), exact);
        QCOMPARE(task.contents.value("big.txt"), big.mid(1));
        QCOMPARE(task.contents.value("launcher.log"), QByteArray("backend log"));
        // A private folder of its own in the configuration folder, gone afterwards.
        QVERIFY(task.workDir.startsWith(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)
                                        + "/logs-public_b-"));
        QVERIFY(!QFileInfo::exists(task.workDir));
        QVERIFY(collectionFolders().isEmpty());
        // The prefix is shared, so these files would turn up in the collections of later tests.
        QDir(prefix + "/logs").removeRecursively();
        QFile::remove(prefix + "/bottle.yml");
    }

    // What a program of the bottle may plant among the files collected for a report or a
    // rating: only regular files of this user with one name, reached through no link, are
    // collected; nothing blocks on a pipe or reads a device, and the rest is still
    // collected.
    void plantedFiles_data()
    {
        QTest::addColumn<QString>("where"); // logs, backend, prefix, suggestions
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");  // file, link, hard link, folder link, logs link, fifo, device, device link, foreign
        QTest::addColumn<bool>("collected");
        QTest::newRow("regular file in logs") << "logs" << "x.log" << "file" << true;
        QTest::newRow("link in logs to a secret") << "logs" << "x.log" << "link" << false;
        QTest::newRow("hard link in logs to a secret") << "logs" << "zz.log" << "hard link" << false;
        // Here the whole log folder is replaced by a link. The files behind it are regular ones,
        // so checking each file alone would not be enough.
        QTest::newRow("logs itself a link to secrets") << "logs" << "x.log" << "logs link" << false;
        QTest::newRow("link in logs to a folder") << "logs" << "x.log" << "folder link" << false;
        QTest::newRow("named pipe in logs") << "logs" << "x.log" << "fifo" << false;
        QTest::newRow("device in logs") << "logs" << "x.log" << "device" << false;
        QTest::newRow("link in logs to a device") << "logs" << "x.log" << "device link" << false;
        QTest::newRow("bottle.yml a hard link to a secret") << "prefix" << "bottle.yml" << "hard link" << false;
        QTest::newRow("file of another user in logs") << "logs" << "x.log" << "foreign" << false;
        QTest::newRow("link in the backend's logs") << "backend" << "x.log" << "link" << false;
        QTest::newRow("bottle.yml a link") << "prefix" << "bottle.yml" << "link" << false;
        QTest::newRow("bottle.yml a named pipe") << "prefix" << "bottle.yml" << "fifo" << false;
        QTest::newRow("suggestion file") << "suggestions" << "App_suggestion_2024_05_01_10_00_00.log" << "file" << true;
        QTest::newRow("suggestion file a link")
            << "suggestions" << "App_suggestion_2024_05_01_10_00_00.log" << "link" << false;
    }

    void plantedFiles()
    {
        QFETCH(QString, where);
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(bool, collected);
        const QString prefix = m_prefix.path();
        QTemporaryDir secrets;
        // One secret has the planted name, the other a name of its own. When a whole folder is
        // linked, a file with the expected name is thus waiting behind the link.
        writeFile(secrets.filePath(name), "SECRET KEY");
        writeFile(secrets.filePath("id_rsa"), "SECRET KEY");
        const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        const QString folder = where == "logs"      ? prefix + "/logs"
                               : where == "backend" ? data + "/kavlin-wine-bottles"
                               : where == "prefix"  ? prefix
                                                    : suggestionFilesDir();
        // The rows plant different kinds of things at the same names, so every place is emptied
        // first.
        QDir(prefix + "/logs").removeRecursively();
        QDir(data + "/kavlin-wine-bottles").removeRecursively();
        QDir(suggestionFilesDir()).removeRecursively();
        QFile::remove(prefix + "/bottle.yml");
        // Something regular in every place: what is planted does not stop the collection.
        if (where != "prefix")
            writeFile(prefix + "/bottle.yml", "Name: b\n");
        else
            writeFile(suggestionFilesDir() + "/App_suggestion_2024_05_01_09_00_00.log", "typed");
        // For the linked folder this file would be deleted again below, so it is not written and
        // not expected later.
        if (kind != "logs link")
            writeFile(prefix + "/logs/wine-a.txt", "log a");
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + "/" + name;
        if (kind == "file") {
            writeFile(path, "regular");
        } else if (kind == "link") {
            QVERIFY(QFile::link(secrets.filePath(name), path));
        } else if (kind == "logs link") {
            // The folder has to go first, as a link cannot take the name of something that exists.
            QVERIFY(QDir(folder).removeRecursively());
            QVERIFY(QFile::link(secrets.path(), folder));
        } else if (kind == "hard link") {
            // What `ln ~/secret <bottle>/logs/zz.log` makes: the same file under a second name.
            if (::link(QFile::encodeName(secrets.filePath(name)).constData(), QFile::encodeName(path).constData()) != 0)
                KWB_SKIP("the secret and the bottle lie on different file systems: no hard link between them");
        } else if (kind == "device link") {
            QVERIFY(QFile::link("/dev/zero", path));
        } else if (kind == "folder link") {
            QVERIFY(QFile::link(secrets.path(), path));
        } else if (kind == "fifo") {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == "device") {
            // The same device as /dev/zero: endless.
            if (::mknod(QFile::encodeName(path).constData(), S_IFCHR | 0600, makedev(1, 5)) != 0)
                KWB_SKIP("device nodes cannot be made here");
        } else if (kind == "foreign") {
            writeFile(path, "SECRET KEY");
            // Changing the owner needs root, so the row is skipped for other users.
            if (::getuid() != 0 || ::chown(QFile::encodeName(path).constData(), 65534, 65534) != 0)
                KWB_SKIP("files of another user can only be made as root");
        }
        setConfig({{"Path", prefix}});

        // Suggestion files and "bottle.yml" are checked through the rating collection, the two log
        // folders through the feedback collection.
        const bool rating = where == "suggestions" || where == "prefix";
        if (rating)
            QCOMPARE(collectAndUploadScoreLogs(&m_uploader, "b", "App"), QString("file-key-1"));
        else
            QCOMPARE(collectAndUploadFeedbackLogs(&m_uploader, "b"), QString("file-key-1"));
        QCOMPARE(m_uploader.tasks.size(), 1);
        const FakeUploader::Task task = m_uploader.tasks.constFirst();
        QCOMPARE(task.fileNames.contains(name), collected);
        // The name check alone would miss a secret collected under another name, so the content of
        // every file in the task is searched.
        for (const QByteArray &content : task.contents)
            QVERIFY(!content.contains("SECRET"));
        // Shows that the planted file was passed over and did not end the whole collection.
        if (where != "prefix")
            QVERIFY(task.fileNames.contains("bottle.yml"));
        if (!rating && kind != "logs link")
            QVERIFY(task.fileNames.contains("wine-a.txt"));
        QVERIFY(collectionFolders().isEmpty());

        // Deletes "logs" if it is a link, without touching what it leads to. On a real folder this
        // call fails, and the next line removes the folder with its content.
        QFile::remove(prefix + "/logs");
        QDir(prefix + "/logs").removeRecursively();
        QDir(data + "/kavlin-wine-bottles").removeRecursively();
        QDir(suggestionFilesDir()).removeRecursively();
        QFile::remove(prefix + "/bottle.yml");
    }

    void feedbackLogsOfABottleWithoutFolder()
    {
        // A configuration without "Path": the helper cannot know where the logs are and must stop
        // before it creates a working folder or a task.
        setConfig({});
        // The announced text must equal the logged one letter for letter, otherwise the test
        // fails.
        QTest::ignoreMessage(QtWarningMsg, "bottlePath for gone is empty, nonthing to upload");
        QCOMPARE(collectAndUploadFeedbackLogs(&m_uploader, "gone"), QString());
        QVERIFY(m_uploader.tasks.isEmpty());
        QVERIFY(!QFileInfo::exists(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
                || collectionFolders().isEmpty());
    }

    void failedUploadGivesNoKey()
    {
        writeFile(m_prefix.filePath("bottle.yml"), "Name: b\n");
        setConfig({{"Path", m_prefix.path()}});
        // The fake still sends its key along with this status, so the empty result shows that the
        // helper respects the status.
        m_uploader.status = UploadFilesTaskStatus::UploadFailed;
        QCOMPARE(collectAndUploadScoreLogs(&m_uploader, "b"), QString());
        QCOMPARE(m_uploader.tasks.size(), 1);
        QCOMPARE(m_uploader.tasks.at(0).fileNames, QStringList{"bottle.yml"});
        // The working folder has to be removed after a failed upload as well.
        QVERIFY(collectionFolders().isEmpty());
    }

    void scoreLogs()
    {
        writeFile(m_prefix.filePath("bottle.yml"), "Name: b\n");
        setConfig({{"Path", m_prefix.path()}});
        QCOMPARE(collectAndUploadScoreLogs(&m_uploader, "b"), QString("file-key-1"));
        QCOMPARE(m_uploader.tasks.at(0).contents.value("bottle.yml"), QByteArray("Name: b\n"));
        QVERIFY(collectionFolders().isEmpty());

        // No bottle and no suggestion files: nothing to upload.
        if (!QFileInfo::exists(suggestionFilesDir())) {
            // Forgets the upload made above, so that the list can show whether the second call
            // adds a task. This part runs only without a suggestions folder, because files in it
            // would be something to upload.
            m_uploader.tasks.clear();
            QCOMPARE(collectAndUploadScoreLogs(&m_uploader, QString()), QString());
            QVERIFY(m_uploader.tasks.isEmpty());
        }
        QFile::remove(m_prefix.filePath("bottle.yml"));
    }

    void noUploaderNoKey()
    {
        writeFile(m_prefix.filePath("bottle.yml"), "Name: b\n");
        setConfig({{"Path", m_prefix.path()}});
        QTest::ignoreMessage(QtWarningMsg, "no uploader: the collected logs are not uploaded");
        // The logs are gathered before the absence of an uploader matters, so the check below
        // makes sure that the working folder is cleaned up on this path too.
        QCOMPARE(collectAndUploadFeedbackLogs(nullptr, "b"), QString());
        QVERIFY(collectionFolders().isEmpty());
        QFile::remove(m_prefix.filePath("bottle.yml"));
    }

    // Names that look like options are archived as files.
    void packLogArchive()
    {
        QTemporaryDir dir;
        QDir(dir.path()).mkpath("work");
        // tar would read the first two names as options if they were passed as they are. The
        // second one would then run "touch pwned", which the check for that file below would
        // reveal.
        const QStringList names{"-rf", "--checkpoint-action=exec=touch pwned", "plain.log"};
        for (const QString &name : names)
            writeFile(dir.filePath("work/" + name), name.toUtf8());
        const QString archive = dir.filePath("out.tar.gz");
        QVERIFY(::packLogArchive(dir.filePath("work"), names, archive));
        const KwbTest::RunResult listing = KwbTest::run("tar", {"-tzf", archive});
        QCOMPARE(listing.exitCode, 0);
        QStringList listed = QString::fromUtf8(listing.out).split('\n', Qt::SkipEmptyParts);
        // Both lists are sorted because the order within the archive is not part of what is
        // promised.
        listed.sort();
        QStringList expected = names;
        expected.sort();
        QCOMPARE(listed, expected);
        QVERIFY(!QFileInfo::exists(dir.filePath("work/pwned")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^tar failed: "));
        // A name that does not exist makes tar fail, which must come back as false along with the
        // announced warning.
        QVERIFY(!::packLogArchive(dir.filePath("work"), {"absent"}, dir.filePath("x.tar.gz")));
    }
};

// Several tests create widgets, so the main function made here has to set up a full QApplication.
// The moc file is included below because the class with Q_OBJECT is declared in this source file
// and not in a header.
QTEST_MAIN(TestBottleHelpers)
#include "tst_bottlehelpers.moc"
