// Installation sessions against the loopback catalogue server and the real daemon (for the
// installed-program check): every refusal is told once and ends the session once; a valid
// script marks the application as being set up and asks with the information dialog.
#include <setupappinfodialog.h>
#include <yamlprograminstallersession.h>

#include <appitemwidgetstatemanager.h>
#include <appsettings.h>
#include <catalogueserver.h>
#include <kwbtest.h>
#include <machinepaths.h>

#include <QApplication>
#include <QDir>
#include <QJsonObject>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

namespace {

const QString appInfoPath = QStringLiteral("/tolu/client/appInfo");
// The last part of the path is the app info id, so the sessions below must use "notepad-1" to
// reach this reply.
const QString ymlPath = QStringLiteral("/tolu/client/downloadYml/notepad-1");
const QString networkText = QStringLiteral("Failed to fetch setup manifest, please check your network");

// Gives the setup dialog only while it is visible. The first dialog of the type decides: one that
// exists but is hidden counts as none.
SetupAppInfoDialog *openDialog()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<SetupAppInfoDialog *>(widget))
            return dialog->isVisible() ? dialog : nullptr;
    }
    return nullptr;
}

} // namespace

// The settings and the state manager are shared by the whole process. So each test starts its own
// server and points the base address at it before starting a session, and a mark left behind by
// one test would show up in the next.
class TestInstallSession : public QObject
{
    Q_OBJECT

    // Runs a session to its end; the texts it told the user.
    QStringList runSession(YamlProgramInstallerSession *session, int *doneCount)
    {
        // The spies are connected before start(), so that a signal sent from within start() is not
        // missed. The session stays with the caller, who deletes it.
        QSignalSpy errors(session, &YamlProgramInstallerSession::signalError);
        QSignalSpy done(session, &YamlProgramInstallerSession::signalDone);
        session->start();
        // On failure the macro leaves with a bare return, which a function returning a list does
        // not allow, hence the lambda. After a timeout the failure is recorded and the code goes
        // on. The short wait that follows gives a wrongly repeated signal time to arrive.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(!done.isEmpty(), 30000); }();
        QTest::qWait(50);
        *doneCount = done.size();
        QStringList texts;
        for (const QList<QVariant> &error : qAsConst(errors))
            texts << error.at(0).toString();
        return texts;
    }

private Q_SLOTS:
    void refusals_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("reply"); // empty: HTTP 500
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("downloaded");
        // Code 4000 is told as a missing application; code 500 in a later row gets the general
        // network text.
        QTest::newRow("unknown application") << appInfoPath << QByteArray(R"({"result": false, "code": 4000})")
                                             << QStringLiteral("Failed to fetch setup manifest, the application does not exist")
                                             << false;
        QTest::newRow("record without appId")
            << appInfoPath << QByteArray(R"({"result": true, "code": 200, "data": {"AppInfo": {"appName": "X"}}})")
            << networkText << false;
        QTest::newRow("other code") << appInfoPath << QByteArray(R"({"result": false, "code": 500})") << networkText
                                    << false;
        QTest::newRow("server error") << appInfoPath << QByteArray() << networkText << false;
        // Only the script path is overridden from here on; the query is answered by the server's
        // own record, so the session gets as far as the download.
        QTest::newRow("script download fails") << ymlPath << QByteArray() << networkText << true;
        // A script that arrives but cannot be used is told with the same text as a failed
        // download.
        QTest::newRow("script root is a list") << ymlPath << QByteArray("- Name: A\n") << networkText << true;
        QTest::newRow("script without Name") << ymlPath << QByteArray("devName: A\n") << networkText << true;
        QTest::newRow("script is not YAML") << ymlPath << QByteArray("Name: [\n") << networkText << true;
        // The text names Notepad Plus although the script says "Name: A": the name shown to the
        // user comes from the catalogue record, not from the script being refused.
        QTest::newRow("package name that is an option")
            << ymlPath << QByteArray("Name: A\nDebInfo:\n  wine_deps: '--admindir=/tmp'\n")
            << "The install script of Notepad Plus was refused: it names packages that cannot be installed." << true;
        QTest::newRow("wine command that is no package name")
            << ymlPath << QByteArray("Name: A\nDebInfo:\n  wine_cmd: 'wine; rm -rf ~'\n")
            << "The install script of Notepad Plus was refused: it names packages that cannot be installed." << true;
    }

    void refusals()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, reply);
        CatalogueServer server;
        QVERIFY(server.start());
        if (reply.isEmpty())
            server.serveStatus(path, 500);
        else
            server.serve(path, reply, path == ymlPath ? "application/octet-stream" : "application/json");
        appSettings()->setOption("client.base_url.", server.baseUrl());
        // The state manager outlives the sessions, so the spy is set before this one starts and
        // counts only the marks made during this row.
        QSignalSpy marked(AppItemWidgetStateManager::instance(), &AppItemWidgetStateManager::signalAppSetuping);

        auto *session = new YamlProgramInstallerSession(QStringLiteral("7"), QStringLiteral("notepad-1"));
        int doneCount = 0;
        const QStringList texts = runSession(session, &doneCount);
        delete session;
        QCOMPARE(texts.size(), 1);
        QTEST(texts.value(0), "text");
        QCOMPARE(doneCount, 1);
        // True only for exactly one request. A download answered with status 500 counts too, so
        // this also shows that it is not tried again.
        QTEST(server.requestCount(ymlPath) == 1, "downloaded");
        // The application must not be marked before the script has passed its checks; a refusal
        // therefore leaves no mark to clear and opens no dialog.
        QCOMPARE(marked.size(), 0);
        QVERIFY(!AppItemWidgetStateManager::instance()->hasSetupingApps());
        QVERIFY(!openDialog());
    }

    // The application's bottle already holds a program of its name: refused before the
    // script is fetched.
    void alreadyInstalled()
    {
        CatalogueServer server;
        QVERIFY(server.start());
        appSettings()->setOption("client.base_url.", server.baseUrl());
        // The bottle is named after app id 7 and the program bears the record's name; both must
        // match for the application to count as installed.
        QVERIFY(KwbTest::writeBottle(QStringLiteral("program-7"),
                                     QJsonObject{{QStringLiteral("u-1"),
                                                  QJsonObject{{QStringLiteral("id"), QStringLiteral("u-1")},
                                                              {QStringLiteral("name"), QStringLiteral("Notepad Plus")},
                                                              {QStringLiteral("path"), QStringLiteral("C:\\n.exe")}}}}));
        auto *session = new YamlProgramInstallerSession(QStringLiteral("7"), QStringLiteral("notepad-1"));
        int doneCount = 0;
        const QStringList texts = runSession(session, &doneCount);
        delete session;
        QCOMPARE(texts, QStringList{QStringLiteral("Notepad Plus has been installed")});
        QCOMPARE(doneCount, 1);
        // Zero requests prove the order: the installed check comes before the download.
        QCOMPARE(server.requestCount(ymlPath), 0);
        // Without this, the later tests, which also use application 7, would be refused as already
        // installed.
        QVERIFY(QDir(MachinePaths::bottlesDir() + QStringLiteral("/program-7")).removeRecursively());
    }

    // A valid script: the record's ids replace the given ones, the application is marked as
    // being set up while the dialog asks, and cancelling ends the session without a text.
    void cancelledDialog()
    {
        CatalogueServer server;
        QVERIFY(server.start());
        appSettings()->setOption("client.base_url.", server.baseUrl());
        AppItemWidgetStateManager *states = AppItemWidgetStateManager::instance();
        QSignalSpy marked(states, &AppItemWidgetStateManager::signalAppSetuping);

        // The id 99 is wrong on purpose: the catalogue's record says 7, and the checks below
        // expect 7 in the session and in the mark.
        auto *session = new YamlProgramInstallerSession(QStringLiteral("99"), QStringLiteral("notepad-1"));
        QSignalSpy errors(session, &YamlProgramInstallerSession::signalError);
        QSignalSpy done(session, &YamlProgramInstallerSession::signalDone);
        session->start();
        QTRY_VERIFY_WITH_TIMEOUT(openDialog(), 30000);
        QCOMPARE(session->applicationId(), QStringLiteral("7"));
        QCOMPARE(marked.size(), 1);
        QCOMPARE(marked.at(0).at(0).toString(), QStringLiteral("7"));
        QVERIFY(states->isAppSetuping(QStringLiteral("7")));
        // The script is kept byte for byte as the server sent it.
        QCOMPARE(session->downloadedManifest(), CatalogueServer::replyFile(QStringLiteral("notepad.yml")));
        QVERIFY(openDialog()->isModal());

        openDialog()->findChild<QPushButton *>(QStringLiteral("cancel_btn"))->click();
        // One end is awaited first, then a little longer, so that a second signal from the same
        // cancellation would be noticed.
        QTRY_COMPARE(done.size(), 1);
        QTest::qWait(50);
        QCOMPARE(done.size(), 1);
        QCOMPARE(errors.size(), 0);
        // The mark goes when the session ends, even without an installation; otherwise the
        // application would go on counting as being set up.
        QVERIFY(!states->isAppSetuping(QStringLiteral("7")));
        delete session;
    }

    // A complete record skips the query.
    void recordSkipsQuery()
    {
        CatalogueServer server;
        QVERIFY(server.start());
        appSettings()->setOption("client.base_url.", server.baseUrl());
        // App id, app info id and name are all present, so there is nothing left to ask the
        // catalogue for.
        OpenAPI::ToluClientAppInfo record(QString::fromUtf8(R"({"appId": 7, "appInfoId": "notepad-1", "appName": "N"})"));
        auto *session = new YamlProgramInstallerSession(record, nullptr);
        QSignalSpy done(session, &YamlProgramInstallerSession::signalDone);
        session->start();
        QTRY_VERIFY_WITH_TIMEOUT(openDialog(), 30000);
        QCOMPARE(server.requestCount(appInfoPath), 0);
        // Only the query is skipped; the script is still fetched, and fetched once.
        QCOMPARE(server.requestCount(ymlPath), 1);
        // Rejecting the dialog directly ends the session just as the cancel button does.
        openDialog()->reject();
        QTRY_COMPARE(done.size(), 1);
        delete session;
    }
};

// The setup dialog is a widget, so this test needs a full QApplication and a display platform.
QTEST_MAIN(TestInstallSession)
#include "tst_installsession.moc"
