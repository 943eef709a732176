// The rating dialog, and the rating road from a library tile against the loopback
// feedback and upload server and a scripted backend: the tile shows the rating, the
// archive (the suggestion always, the configuration with consent only) and the post, the
// stored stars.
#include "feedbacktestutil.h"
#include "fakebackend.h"
#include "feedbackserver.h"

#include <appitemwidget.h>
#include <localappoptionmenu.h>

#include <backend/bottleinfo.h>
#include <core/appsettings.h>
#include <feedback/applyscoredialog.h>
#include <widgets/scorecontainer.h>

#include <widget/dmessagemanager.h>

#include <QApplication>
#include <QCheckBox>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QJsonDocument>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

const QString uuid = QStringLiteral("5f0c2a9e-1111-4d2b-9c1e-0123456789ab");

QPushButton *submit(ApplyScoreDialog *dialog)
{
    return dialog->findChild<QPushButton *>("applyscore_dialog_submit_btn");
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList suggestionFiles()
{
    return QDir(suggestionFilesDir()).entryList(QDir::Files | QDir::Hidden);
}

} // namespace

class TestRating : public QObject
{
    Q_OBJECT

private:
    FakeBackend m_fake;
    FeedbackServer m_server;
    QTemporaryDir m_prefix;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(!QDBusConnection::sessionBus().interface()->activatableServiceNames().value().contains(
            "com.kavlin.KavlinWineLauncher"));
        QVERIFY(m_fake.start());
        QVERIFY(m_server.start());
        appSettings()->setOption("feedback.cfg.base_url", m_server.baseUrl());
        FeedbackTest::writeFile(m_prefix.filePath("bottle.yml"), "Name: My App\n");
    }

    void levels()
    {
        ApplyScoreDialog dialog("Editor", QIcon());
        auto *stars = dialog.findChild<scoreContainer *>("applyscore_dialog_score_container");
        QVERIFY(!submit(&dialog)->isEnabled());
        dialog.setScore(3);
        QCOMPARE(stars->score(), 3);
        QVERIFY(submit(&dialog)->isEnabled());
        QCOMPARE(stars->starWidgets().at(2)->toolTip(), ApplyScoreDialog::levelTexts().at(2));

        QSignalSpy submitted(&dialog, &ApplyScoreDialog::submit);
        Q_EMIT stars->starClick(4);
        dialog.findChild<QCheckBox *>("applyscore_dialog_agree_upload_btn")->setChecked(false);
        submit(&dialog)->click();
        QCOMPARE(submitted.size(), 1);
        QCOMPARE(submitted.first().at(0).toInt(), 5);
        QCOMPARE(submitted.first().at(1).toBool(), false);
        QVERIFY(!submit(&dialog)->isEnabled());
        dialog.showSubmitFailure();
        QVERIFY(submit(&dialog)->isEnabled());
    }

    // The suggestion goes into a file of the private folder, named after the program
    // (a "/" cannot lead out of the folder) and cut to 500 characters.
    void suggestionFile()
    {
        ApplyScoreDialog dialog("../Editor", QIcon());
        dialog.setScore(2);
        auto *edit = dialog.findChild<QPlainTextEdit *>("applyscore_dialog_suggestion_edit");
        edit->setPlainText(QString(520, 'y'));
        QCOMPARE(edit->toPlainText().size(), 500);
        submit(&dialog)->click();
        const QStringList files = suggestionFiles();
        QCOMPARE(files.size(), 1);
        QVERIFY(QRegularExpression("^\\.\\._Editor_suggestion_\\d{4}(_\\d\\d){5}\\.log$").match(files.first()).hasMatch());
        QFile file(suggestionFilesDir() + "/" + files.first());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray(500, 'y'));
        QCOMPARE(QFileInfo(suggestionFilesDir()).permissions() & (QFile::ReadOther | QFile::ReadGroup),
                 QFileDevice::Permissions());
        QFile::remove(file.fileName());
    }

    // The suggestion folder is the user's, where a program can plant links: a link at the
    // file's name is replaced, never written through; a link in place of the folder makes
    // the write fail, and the dialog says so (the rating still goes).
    void suggestionNeverWrittenThroughALink()
    {
        QTemporaryDir outside;
        QVERIFY(outside.isValid());
        const QString victim = outside.filePath("victim");
        FeedbackTest::writeFile(victim, "kept");
        const QDateTime time = QDateTime::fromString("2025-03-02T14:05:09", Qt::ISODate);
        QString why;
        QVERIFY(saveSuggestion("Linked", "first", time, &why));
        const QString file = suggestionFilesDir() + "/" + suggestionFileName("Linked", time);
        QVERIFY(QFile::remove(file));
        QVERIFY(QFile::link(victim, file));
        QVERIFY2(saveSuggestion("Linked", "second", time, &why), qPrintable(why));
        QVERIFY(!QFileInfo(file).isSymLink());
        QCOMPARE(readAll(file), QByteArray("second"));
        QCOMPARE(readAll(victim), QByteArray("kept"));
        QVERIFY(QFile::remove(file));

        // The folder itself swapped for a link to another folder.
        const QString folder = suggestionFilesDir();
        QVERIFY(QDir(folder).removeRecursively());
        QVERIFY(QFile::link(outside.path(), folder));
        QVERIFY(!saveSuggestion("Linked", "third", time, &why));
        QVERIFY(!why.isEmpty());
        QCOMPARE(QDir(outside.path()).entryList(QDir::Files), QStringList{"victim"});

        ApplyScoreDialog dialog("Linked", QIcon());
        QSignalSpy submitted(&dialog, &ApplyScoreDialog::submit);
        dialog.setScore(3);
        dialog.findChild<QPlainTextEdit *>("applyscore_dialog_suggestion_edit")->setPlainText("fourth");
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^无法创建文件："));
        submit(&dialog)->click();
        QCOMPARE(submitted.count(), 1);
        QStringList shown;
        for (auto *floating : dialog.findChildren<Lyr::Widget::DFloatingMessage *>())
            shown << floating->message();
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown.first().startsWith("The suggestion could not be saved: "), qPrintable(shown.first()));
        QCOMPARE(QDir(outside.path()).entryList(QDir::Files), QStringList{"victim"});
        QVERIFY(QFile::remove(folder));
    }

    void fromTile_data()
    {
        QTest::addColumn<bool>("consent");
        QTest::newRow("with consent") << true;
        QTest::newRow("without consent") << false;
    }

    // The tile shows the rating at once; the archive holds this program's suggestion (not
    // another program's) and, with consent, the bottle's configuration; the rating is
    // posted and stored, the suggestion removed.
    void fromTile()
    {
        QFETCH(bool, consent);
        m_server.clearRequests();
        m_fake.clearCalls();
        const QJsonObject programs{{uuid, QJsonObject{{"id", uuid}, {"name", "App"}, {"path", "C:\\app.exe"}}}};
        m_fake.setReply("Bottles", "get",
                        {QString::fromUtf8(QJsonDocument(QJsonObject{{"Path", m_prefix.path()},
                                                                     {"Runner", "kavlin-wine10-stable"},
                                                                     {"Windows", "win7"},
                                                                     {"External_Programs", programs}})
                                               .toJson())});
        m_fake.setReply("Bottles", "getEmulators", {QString("{}")});
        m_fake.setReply("Bottles", "updateExternalProgram", {});
        QDir().mkpath(suggestionFilesDir());
        const QString other = suggestionFilesDir() + "/Other_suggestion_2025_03_02_14_05_09.log";
        FeedbackTest::writeFile(other, "not mine");

        AppItemWidget tile;
        tile.setName("App");
        tile.setBottleName("My App");
        tile.setProgramUuid(uuid);
        auto *menu = new LocalAppOptionMenu(&tile);
        QSignalSpy starsUpdated(&tile, &AppItemWidget::appStarsUpdate);
        int starsWhileWaiting = -1;
        // Bound to the tile: the lambda reads locals of this test only while they exist.
        connect(&m_server, &HttpFixture::requestReceived, &tile,
                [&](const QString &) { starsWhileWaiting = tile.stars(); });

        auto *timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [&, timer] {
            auto *dialog = qobject_cast<ApplyScoreDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            timer->stop();
            timer->deleteLater();
            dialog->findChild<QPlainTextEdit *>("applyscore_dialog_suggestion_edit")->setPlainText("slow start");
            dialog->findChild<QCheckBox *>("applyscore_dialog_agree_upload_btn")->setChecked(consent);
            Q_EMIT dialog->findChild<scoreContainer *>()->starClick(3);
            submit(dialog)->click();
        });
        timer->start(10);
        menu->openRatingDialog(); // returns when the dialog has closed itself after the success

        QCOMPARE(tile.stars(), 4);
        QCOMPARE(starsWhileWaiting, 4);
        QCOMPARE(starsUpdated.size(), 1);
        const QJsonObject posted = m_server.lastJson(FeedbackServer::path("/brisol/appScore"));
        QCOMPARE(posted.value("score").toInt(), 4);
        QCOMPARE(posted.value("appName").toString(), QString("App"));
        QCOMPARE(posted.value("appVersion").toString(), QString("unknown"));
        // The typed suggestion goes with the rating whatever the consent; the bottle's
        // configuration only with it.
        QCOMPARE(m_server.uploads().size(), 1);
        QCOMPARE(posted.value("cfgFileKey").toString(), QString("key-%1").arg(m_server.uploads().first().path.mid(8)));
        const QStringList names = FeedbackTest::tarNames(m_server.uploads().first().body);
        QCOMPARE(names.size(), consent ? 2 : 1);
        QCOMPARE(names.at(0), QString("App_suggestion_") + names.at(0).mid(15));
        if (consent)
            QCOMPARE(names.at(1), QString("bottle.yml"));
        QCOMPARE(suggestionFiles(), QStringList{"Other_suggestion_2025_03_02_14_05_09.log"});
        const auto stored = m_fake.calls("Bottles", "updateExternalProgram");
        QCOMPARE(stored.size(), 1);
        QCOMPARE(QJsonDocument::fromJson(stored.first().args.at(1).toString().toUtf8()).object().value("stars").toInt(), 4);
        QFile::remove(other);
    }

    // Every Submit ends with its result: a refused post shows the failure over the dialog
    // and lets the user send again; the post that is accepted shows success and closes it.
    void failedPostThenRetry()
    {
        m_server.clearRequests();
        m_server.serveStatusOnce(FeedbackServer::path("/brisol/appScore"), 500);
        const QJsonObject programs{{uuid, QJsonObject{{"id", uuid}, {"name", "App"}, {"path", "C:\\app.exe"}}}};
        m_fake.setReply("Bottles", "get",
                        {QString::fromUtf8(QJsonDocument(QJsonObject{{"Path", m_prefix.path()},
                                                                     {"External_Programs", programs}})
                                               .toJson())});
        m_fake.setReply("Bottles", "getEmulators", {QString("{}")});
        m_fake.setReply("Bottles", "updateExternalProgram", {});
        AppItemWidget tile;
        tile.setName("App");
        tile.setBottleName("My App");
        tile.setProgramUuid(uuid);
        auto *menu = new LocalAppOptionMenu(&tile);

        QStringList shown;
        bool submitted = false;
        bool retried = false;
        auto *timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [&] {
            auto *dialog = qobject_cast<ApplyScoreDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            for (auto *message : dialog->findChildren<Lyr::Widget::DFloatingMessage *>())
                if (!shown.contains(message->message()))
                    shown << message->message();
            if (!submitted) {
                submitted = true;
                Q_EMIT dialog->findChild<scoreContainer *>()->starClick(2);
                submit(dialog)->click();
            } else if (!retried && !shown.isEmpty()) {
                // The failure is shown, the dialog is still open and Submit can be pressed again.
                QVERIFY(submit(dialog)->isEnabled());
                retried = true;
                submit(dialog)->click();
            }
        });
        timer->start(10);
        menu->openRatingDialog(); // returns when the dialog has closed itself after the success
        timer->stop();
        timer->deleteLater();

        QCOMPARE(shown, QStringList({"Failed to submit, please check your network", "Successfully"}));
        QVERIFY(retried);
        QCOMPARE(m_server.requestCount(FeedbackServer::path("/brisol/appScore")), 2);
        QCOMPARE(tile.stars(), 3);
    }
};

QTEST_MAIN(TestRating)
#include "tst_rating.moc"
