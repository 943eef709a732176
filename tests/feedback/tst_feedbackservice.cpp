// The feedback client and the uploader against a loopback feedback and upload server:
// what they send (headers, bodies, signatures), what they make of replies, time-outs, and
// real tar archives of log files.
#include "feedbacktestutil.h"
#include "feedbackserver.h"

#include <core/appsettings.h>
#include <feedback/feedbackapi.h>
#include <feedback/feedbacksigning.h>
#include <feedback/uploadfilesmanager.h>

#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using FeedbackTest::writeFile;

namespace {

// The defaults stay when a task does not end in time. UploadInProgress equals neither end state,
// so the caller's comparison then fails.
struct Outcome {
    UploadFilesTaskStatus status = UploadFilesTaskStatus::UploadInProgress;
    QString key;
    qulonglong id = 0;
};

// Queues a task and waits for its end.
Outcome upload(const QStringList &files, UploadFileType type, const QString &workDir = QString())
{
    UploadFilesManager *manager = UploadFilesManager::instance();
    Outcome outcome;
    bool done = false;
    // Connected before the task is added, so that a task ending at once is not missed.
    QMetaObject::Connection c = QObject::connect(
        manager, &UploadFilesService::sigUploadFinished,
        [&](UploadFilesTaskStatus status, const QString &path, const QString &key, qulonglong id) {
            // The manager is shared and its signal covers all tasks, so the end is matched by the
            // first file's path. Only the first match counts; a second signal cannot change the
            // outcome.
            if (path != files.value(0) || done)
                return;
            outcome = {status, key, id};
            done = true;
        });
    const quint64 id = manager->addUploadTask(files, type, workDir);
    // Keeps the event loop running while it waits, so that the signal of a worker thread can be
    // delivered.
    if (!QTest::qWaitFor([&] { return done; }, 90000))
        qWarning() << "no end of upload task" << id;
    // The lambda refers to local variables of this function. A signal after the return would write
    // to memory that is no longer theirs.
    QObject::disconnect(c);
    return outcome;
}

// Lists the archives in the application's configuration directory. The tests of log uploads expect
// it to be empty after success and after failure.
QStringList leftArchives()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)).entryList({"*.tar.gz"});
}

} // namespace

// Most upload tests go through the shared manager and compare its signal with the requests the
// server recorded. The tests of FeedBackApi call it directly and check return value, reply and
// headers. Qt runs the tests in the order they are declared, which imageUpload relies on.
class TestFeedbackService : public QObject
{
    Q_OBJECT

private:
    FeedbackServer m_server;
    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_server.start());
        appSettings()->setOption("feedback.cfg.base_url", m_server.baseUrl());
        // Makes sure the option has taken effect; otherwise the tests below could address another
        // server.
        QCOMPARE(feedbackBaseUrl(), m_server.baseUrl());
        QVERIFY(m_dir.isValid());
    }

    // Takes back recorded requests, the failing suffix and a fixed upload reply. Delays are not
    // reset here, so a test that sets one on a shared path has to remove it itself.
    void init()
    {
        m_server.clearRequests();
        m_server.setFailingSuffix(QString());
        m_server.setUploadInfoReply(QByteArray());
    }

    // The first task of the process has the id 1; an image goes unchanged to its own
    // address, after a signed address request.
    void imageUpload()
    {
        const QString path = m_dir.filePath("shot.png");
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::red);
        QVERIFY(image.save(path));
        const Outcome outcome = upload({path}, UploadFileType::ImageFile);
        QCOMPARE(outcome.status, UploadFilesTaskStatus::UploadFinished);
        // Ids count up over the whole process, so this holds only while no test before this one
        // queues a task.
        QCOMPARE(outcome.id, qulonglong(1));
        QCOMPARE(outcome.key, QString("key-1"));

        // The address request comes first; the picture follows to the address from its reply.
        const auto infoRequest = m_server.requests().first();
        QCOMPARE(infoRequest.method, QByteArray("POST"));
        QCOMPARE(infoRequest.path, FeedbackServer::path("/file/getUploadInfo"));
        QCOMPARE(infoRequest.headers.value("x-client-ver"), QByteArray("3.5.0.4"));
        QCOMPARE(infoRequest.headers.value("content-type"), QByteArray("application/json"));
        const QJsonObject params = QJsonDocument::fromJson(infoRequest.body).object();
        QCOMPARE(params.value("from").toString(), QString("brisol"));
        QCOMPARE(params.value("type").toString(), QString("image"));
        QCOMPARE(params.value("fileSuffix").toString(), QString("png"));
        QVERIFY(params.contains("time") && params.contains("nounce"));
        QVERIFY(FeedbackTest::hasValidSign(params, feedbackSecret()));

        QCOMPARE(m_server.uploads().size(), 1);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(m_server.uploads().first().body, file.readAll());
        // The client headers are for the service only and must not go along to the storage
        // address.
        QVERIFY(!m_server.uploads().first().headers.contains("x-client-ver"));
    }

    void missingFileFails()
    {
        // The warning is expected: Qt Test swallows it here and fails the test if it does not
        // appear.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^File not exist:"));
        const Outcome outcome = upload({m_dir.filePath("absent.png")}, UploadFileType::ImageFile);
        QCOMPARE(outcome.status, UploadFilesTaskStatus::UploadFailed);
        QVERIFY(outcome.key.isEmpty());
        // The missing file is noticed before the address request, so nothing reaches the server.
        QVERIFY(m_server.requests().isEmpty());
    }

    void uploadInfoReplies_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("finished");
        QTest::addColumn<QString>("key");
        const QString a = m_server.url("/upload/a").toString();
        const QString b = m_server.url("/upload/b").toString();
        // Both addresses accept uploads. In the row with two elements only the key, "ka" or "kb",
        // shows which one was taken.
        m_server.serve("/upload/a", QByteArray());
        m_server.serve("/upload/b", QByteArray());
        // A missing status is accepted here, while submitFeedback counts it as 500.
        QTest::newRow("no status is accepted")
            << QString("{\"datas\":[{\"upload_url\":\"%1\",\"file_key\":\"ka\"}]}").arg(a).toUtf8() << true << "ka";
        QTest::newRow("status 500") << QString("{\"status\":500,\"datas\":[{\"upload_url\":\"%1\",\"file_key\":\"ka\"}]}")
                                           .arg(a).toUtf8()
                                    << false << "";
        QTest::newRow("the last element wins")
            << QString("{\"status\":200,\"datas\":[{\"upload_url\":\"%1\",\"file_key\":\"ka\"},{\"upload_url\":\"%2\",\"file_key\":\"kb\"}]}")
                   .arg(a, b).toUtf8()
            << true << "kb";
        QTest::newRow("no address") << QByteArray("{\"status\":200,\"datas\":[{\"file_key\":\"ka\"}]}") << false << "";
        // Following this address would write a file named "stolen" into the test directory;
        // uploadInfoReplies checks that none appears.
        QTest::newRow("a local file is no upload address")
            << QString("{\"status\":200,\"datas\":[{\"upload_url\":\"file://%1\",\"file_key\":\"ka\"}]}")
                   .arg(m_dir.filePath("stolen")).toUtf8()
            << false << "";
        QTest::newRow("not JSON") << QByteArray("<html>") << false << "";
    }

    void uploadInfoReplies()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, finished);
        QFETCH(QString, key);
        m_server.setUploadInfoReply(reply);
        const QString path = m_dir.filePath("pic.png");
        // The content is no real PNG: the upload goes by the name and sends the bytes unread as a
        // picture.
        writeFile(path, "png");
        const Outcome outcome = upload({path}, UploadFileType::ImageFile);
        QCOMPARE(outcome.status, finished ? UploadFilesTaskStatus::UploadFinished : UploadFilesTaskStatus::UploadFailed);
        QCOMPARE(outcome.key, key);
        // A refused reply must stop the task before anything is sent to the storage.
        QCOMPARE(m_server.uploads().size(), finished ? 1 : 0);
        QVERIFY(!QFile::exists(m_dir.filePath("stolen")));
    }

    // Log files go as one gzip-compressed tar archive of the names as given, a name that
    // looks like an option included; the archive is gone afterwards.
    void logArchive()
    {
        QDir(m_dir.path()).mkpath("logs");
        const QString work = m_dir.filePath("logs");
        writeFile(work + "/bottle.yml", "Name: b\n");
        // Handed to tar carelessly, this name would be read as options and not as a file.
        writeFile(work + "/-rf.log", "dash\n");
        writeFile(work + "/wine.txt", "log\n");
        const QStringList names{"bottle.yml", "-rf.log", "wine.txt"};
        const Outcome outcome = upload(names, UploadFileType::LogFiles, work);
        QCOMPARE(outcome.status, UploadFilesTaskStatus::UploadFinished);
        QCOMPARE(m_server.lastJson(FeedbackServer::path("/file/getUploadInfo")).value("type").toString(),
                 QString("attach"));
        // The suffix is that of the first listed file and not of the archive. The next test
        // depends on this when it makes uploads fail by "yml".
        QCOMPARE(m_server.lastJson(FeedbackServer::path("/file/getUploadInfo")).value("fileSuffix").toString(),
                 QString("yml"));
        QCOMPARE(m_server.uploads().size(), 1);
        // tarNames sorts its result, so the name with the dash comes first here although it was
        // given second.
        QCOMPARE(FeedbackTest::tarNames(m_server.uploads().first().body),
                 QStringList({"-rf.log", "bottle.yml", "wine.txt"}));
        QVERIFY(leftArchives().isEmpty());
    }

    // A failing tar (a listed file is missing) and a failing storage both report failure,
    // never a key; no archive is left behind.
    void failedArchiveOrStorage()
    {
        const QString work = m_dir.filePath("logs");
        // Does nothing when the directory exists, so this test also works when it is run alone.
        QDir(m_dir.path()).mkpath("logs");
        writeFile(work + "/bottle.yml", "Name: b\n");
        // gone.log is never written, so tar fails and nothing may be uploaded, not even an archive
        // with the file that exists.
        Outcome outcome = upload({"bottle.yml", "gone.log"}, UploadFileType::LogFiles, work);
        QCOMPARE(outcome.status, UploadFilesTaskStatus::UploadFailed);
        QVERIFY(outcome.key.isEmpty());
        QVERIFY(m_server.uploads().isEmpty());
        QVERIFY(leftArchives().isEmpty());

        m_server.setFailingSuffix("yml");
        outcome = upload({"bottle.yml"}, UploadFileType::LogFiles, work);
        QCOMPARE(outcome.status, UploadFilesTaskStatus::UploadFailed);
        QVERIFY(outcome.key.isEmpty());
        // The server records the upload although it refuses it. This shows that the failure came
        // from the storage and not, as above, from tar.
        QCOMPARE(m_server.uploads().size(), 1);
        QVERIFY(leftArchives().isEmpty());
    }

    // A storage that does not answer in time: the upload failed.
    void timedOutPut()
    {
        m_server.serve("/upload/slow", QByteArray());
        m_server.setDelay("/upload/slow", 3000);
        m_server.setUploadInfoReply(
            QString("{\"status\":200,\"datas\":[{\"upload_url\":\"%1\",\"file_key\":\"slow\"}]}")
                .arg(m_server.url("/upload/slow").toString()).toUtf8());
        const QString path = m_dir.filePath("slow.png");
        writeFile(path, "png");
        // Built directly and not through the manager, so that its time limit can be lowered.
        UploadFilesTask task({{path}, QString(), UploadFileType::ImageFile, m_server.baseUrl()});
        // The task lives on the stack and must not be deleted as a runnable.
        task.setAutoDelete(false);
        // 300 ms against an answer after 3000 ms: the limit ends the upload well before the
        // storage replies.
        task.timeoutMs = 300;
        QSignalSpy finished(&task, &UploadFilesTask::sigUploadFinished);
        // Runs in this thread, so the signal is already recorded when the call returns.
        task.run();
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.first().at(0).value<UploadFilesTaskStatus>(), UploadFilesTaskStatus::UploadFailed);
        // The signal carries status, path, key and id, so index 2 is the key.
        QVERIFY(finished.first().at(2).toString().isEmpty());
    }

    // Images get one thread less than the number given, but at least one: 8 gives 7, 2 gives 1,
    // and 1 gives 1 instead of 0. Logs are handled one at a time.
    void poolSizes()
    {
        QCOMPARE(UploadFilesManager::imageThreadsFor(1), 1);
        QCOMPARE(UploadFilesManager::imageThreadsFor(2), 1);
        QCOMPARE(UploadFilesManager::imageThreadsFor(8), 7);
        QCOMPARE(UploadFilesManager::instance()->logPoolSize(), 1);
    }

    void issueTypes_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("httpStatus");
        QTest::addColumn<QStringList>("ids");
        QTest::newRow("two types") << QByteArray("{\"status\":200,\"datas\":[{\"id\":\"7\",\"name\":\"a\",\"enName\":\"A\"},{\"id\":\"8\"}]}")
                                   << 200 << QStringList{"7", "8"};
        // The 3 is skipped because it is no object. The second element is kept, but its id is a
        // number, and QJsonValue::toString gives an empty text for that.
        QTest::newRow("non-objects skipped, numeric id empty")
            << QByteArray("{\"status\":200,\"datas\":[3,{\"id\":9,\"enName\":\"N\"}]}") << 200 << QStringList{""};
        // The status has to be a number; the text "200" gives no types.
        QTest::newRow("status as text") << QByteArray("{\"status\":\"200\",\"datas\":[{\"id\":\"7\"}]}") << 200 << QStringList{};
        QTest::newRow("status 500") << QByteArray("{\"status\":500,\"desc\":\"down\"}") << 200 << QStringList{};
        QTest::newRow("no datas") << QByteArray("{\"status\":200}") << 200 << QStringList{};
        QTest::newRow("not JSON") << QByteArray("oops") << 200 << QStringList{};
        // An HTTP error outweighs a body that would be valid by itself.
        QTest::newRow("HTTP error") << QByteArray("{\"status\":200,\"datas\":[{\"id\":\"7\"}]}") << 503 << QStringList{};
    }

    void issueTypes()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, httpStatus);
        QFETCH(QStringList, ids);
        m_server.serve(FeedbackServer::path("/brisol/feedback/issueTypeDef"), reply, "application/json", httpStatus);
        FeedBackApi api;
        QStringList got;
        for (const FeedBackIssueType &type : api.getIssueTypes())
            got << type.id;
        QCOMPARE(got, ids);
        QCOMPARE(m_server.requests().first().headers.value("x-client-ver"), QByteArray("3.5.0.4"));
    }

    void submitFeedback()
    {
        const QString path = FeedbackServer::path("/brisol/feedback");
        m_server.serve(path, "{\"status\":200,\"datas\":\"https://report.example/1\"}", "application/json");
        FeedBackApi api;
        QJsonObject report{{"issueTypes", QJsonArray{7}}, {"appName", "Editor"}, {"issueDesc", ""}};
        QJsonObject reply;
        // The first and third version become x-windows-ver and x-wine-ver. The second is empty,
        // and x-simulator-ver must be sent all the same.
        QCOMPARE(api.submitFeedback(report, {"win10", "", "kavlin-wine10-stable"}, reply), 200);
        QCOMPARE(reply.value("datas").toString(), QString("https://report.example/1"));
        const auto request = m_server.requests().last();
        QCOMPARE(request.headers.value("x-wine-ver"), QByteArray("kavlin-wine10-stable"));
        QCOMPARE(request.headers.value("x-windows-ver"), QByteArray("win10"));
        QVERIFY(request.headers.contains("x-simulator-ver"));
        QVERIFY(request.headers.contains("acceptlanguage"));
        QVERIFY(!request.body.contains('\n')); // compact
        const QJsonObject sent = QJsonDocument::fromJson(request.body).object();
        QCOMPARE(sent.value("appName").toString(), QString("Editor"));
        QVERIFY(FeedbackTest::hasValidSign(sent, feedbackSecret()));

        // A reply without status counts as 500 and is still handed back.
        m_server.serve(path, "{\"datas\":\"x\"}", "application/json");
        QJsonObject report2;
        // Emptied so that the text from the first call cannot pass for the second reply.
        reply = {};
        QCOMPARE(api.submitFeedback(report2, {}, reply), 500);
        QCOMPARE(reply.value("datas").toString(), QString("x"));
    }

    void submitAppScore()
    {
        const QString path = FeedbackServer::path("/brisol/appScore");
        m_server.serve(path, "{\"status\":200}", "application/json");
        FeedBackApi api;
        QVERIFY(api.submitAppScore({5, "Editor", "1.0", ""}, {}));
        const auto request = m_server.requests().last();
        // This request is sent indented, the feedback above compact. The signature is built from
        // the values and does not depend on the layout.
        QVERIFY(request.body.contains('\n')); // indented
        const QJsonObject sent = QJsonDocument::fromJson(request.body).object();
        QCOMPARE(sent.value("cfgFileKey").toString(), QString(""));
        QCOMPARE(sent.value("score").toInt(), 5);
        QVERIFY(FeedbackTest::hasValidSign(sent, feedbackSecret()));

        m_server.serve(path, "{\"status\":500,\"desc\":\"no\"}", "application/json");
        // The HTTP request succeeds here; the status inside the reply alone makes the call return
        // false.
        QVERIFY(!api.submitAppScore({5, "Editor", "1.0", "k"}, {}));
    }

    // A service that answers after the time limit: failure.
    void lateService()
    {
        const QString path = FeedbackServer::path("/brisol/feedback");
        m_server.serve(path, "{\"status\":200,\"datas\":\"https://report.example/1\"}", "application/json");
        // Longer than the client waits. The result is 500 as for a reply without status, but the
        // reply object stays empty.
        m_server.setDelay(path, 6000);
        FeedBackApi api;
        QJsonObject report;
        QJsonObject reply;
        QCOMPARE(api.submitFeedback(report, {}, reply), 500);
        QVERIFY(reply.isEmpty());
        // Removed by hand because init leaves delays in place.
        m_server.setDelay(path, 0);
    }
};

QTEST_GUILESS_MAIN(TestFeedbackService)
#include "tst_feedbackservice.moc"
