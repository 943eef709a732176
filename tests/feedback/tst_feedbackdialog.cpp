// The feedback dialog against the loopback feedback and upload server and a scripted
// backend: the form's rules, screenshots, the uploads before the one post, the outcomes,
// and a close while the post waits.
#include "feedbacktestutil.h"
#include "fakebackend.h"
#include "feedbackserver.h"

#include <core/appsettings.h>
#include <feedback/feedbackdialog.h>
#include <feedback/feedbackreport.h>
#include <widgets/uploadedimage.h>

#include <widget/dmessagemanager.h>

#include <QApplication>
#include <QComboBox>
#include <QDBusConnectionInterface>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>

using Lyr::Widget::DDialog;
using Lyr::Widget::DFloatingMessage;

namespace {

// Must be called before the action that opens the dialog: a modal dialog blocks its caller, and
// only the timer still runs then, inside the dialog's own event loop. Whatever the answer captures
// by reference has to live until the dialog has come.
void onNextDialog(const QString &name, std::function<void(DDialog *)> answer)
{
    auto *timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, name, answer] {
        auto *dialog = qobject_cast<DDialog *>(QApplication::activeModalWidget());
        if (dialog && dialog->objectName() == name) {
            // Stopped before the answer runs, since the answer may process events and a further
            // tick would answer twice. Deletion is deferred because the timer's own signal is
            // still being handled.
            timer->stop();
            timer->deleteLater();
            answer(dialog);
        }
    });
    timer->start(10);
}

// Finds the floating messages that exist as children of the widget at this moment. Callers wrap it
// in QTRY_VERIFY where the message comes only after an upload or a turn of the event loop.
QStringList messages(QWidget *widget)
{
    QStringList texts;
    for (auto *message : widget->findChildren<DFloatingMessage *>())
        texts << message->message();
    return texts;
}

QPushButton *submitButton(FeedBackDialog *dialog)
{
    return dialog->findChild<QPushButton *>("feedback_submitbtn");
}

} // namespace

class TestFeedbackDialog : public QObject
{
    Q_OBJECT

private:
    FakeBackend m_fake;
    FeedbackServer m_server;
    QTemporaryDir m_dir;

    // Writes a tiny PNG. With a size above 0 the file is overwritten by exactly that many 'x'
    // bytes, which is no longer a picture but hits a size limit to the byte. An existing file of
    // the same name is replaced.
    QString image(const QString &name, qint64 size = 0)
    {
        const QString path = m_dir.filePath(name);
        QImage picture(4, 4, QImage::Format_RGB32);
        picture.fill(Qt::blue);
        picture.save(path, "PNG");
        if (size > 0) {
            QFile file(path);
            file.open(QIODevice::WriteOnly | QIODevice::Truncate);
            file.write(QByteArray(size, 'x'));
        }
        return path;
    }

    // The caller owns the dialog. The types are requested here, so a test that wants another
    // answer for them has to set it on the server first.
    FeedBackDialog *dialogWithTypes()
    {
        auto *dialog = new FeedBackDialog;
        dialog->setAppName("Editor");
        dialog->setAppVersion("1.0");
        dialog->loadIssueTypes();
        return dialog;
    }

    int postCount() const { return m_server.requestCount(FeedbackServer::path("/brisol/feedback")); }

private Q_SLOTS:
    void initTestCase()
    {
        // Checked before the scripted backend starts: if the session bus could start a program
        // under this name by itself, the dialog might reach that program instead.
        QVERIFY(!QDBusConnection::sessionBus().interface()->activatableServiceNames().value().contains(
            "com.kavlin.KavlinWineLauncher"));
        QVERIFY(m_fake.start());
        QVERIFY(m_server.start());
        // Comes after the start of the server, whose address is stored here; each dialog made
        // later uses it.
        appSettings()->setOption("feedback.cfg.base_url", m_server.baseUrl());
        QVERIFY(m_dir.isValid());
    }

    // Undoes what a former test set. The held suffix is cleared before the held answers are
    // released, and the answer for the post is served after the defaults, so the defaults cannot
    // replace it.
    void init()
    {
        m_server.clearRequests();
        m_server.setFailingSuffix(QString());
        m_server.setHeldSuffix(QString());
        m_server.releaseHeld();
        m_server.serveDefaults();
        m_server.serve(FeedbackServer::path("/brisol/feedback"), "{\"status\":200,\"datas\":\"https://report.example/f?id=1\"}",
                       "application/json");
    }

    void submitRule_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("enabled");
        // Blanks alone do not count as a version, while the next row shows that a single character
        // is enough.
        QTest::newRow("blank version") << "a" << "  " << false;
        QTest::newRow("one digit") << "a" << "1" << true;
        QTest::newRow("no name") << "" << "1" << false;
    }

    // No types are loaded here, so the button depends on name and version alone. A missing type is
    // reported only on the click, as noIssueTypes shows.
    void submitRule()
    {
        QFETCH(QString, name);
        QFETCH(QString, version);
        QFETCH(bool, enabled);
        FeedBackDialog dialog;
        dialog.setAppName(name);
        dialog.setAppVersion(version);
        QCOMPARE(submitButton(&dialog)->isEnabled(), enabled);
    }

    void descriptionLimit()
    {
        FeedBackDialog dialog;
        auto *description = dialog.findChild<QPlainTextEdit *>("feedback_description");
        // Set in one piece, as a paste would do: 600 characters are cut to 500, and the counter
        // shows the length after the cut.
        description->setPlainText(QString(600, 'x'));
        QCOMPARE(description->toPlainText().size(), 500);
        QCOMPARE(dialog.findChild<QLabel *>("feedback_description_counter")->text(), QString("(500/500)"));
    }

    void contact_data()
    {
        QTest::addColumn<QString>("contact");
        QTest::addColumn<bool>("valid");
        // The contact is optional, so blanks alone are valid. That does not mean blanks are
        // ignored: the same phone number passes without a leading blank and fails with one.
        QTest::newRow("empty") << "  " << true;
        QTest::newRow("e-mail") << "ann.lee@example.com" << true;
        QTest::newRow("phone") << "+86 (10) 1234 5678" << true;
        QTest::newRow("phone with a leading blank") << " +86 (10) 1234 5678" << false;
        QTest::newRow("no domain") << "ann@example" << false;
    }

    void contact()
    {
        QFETCH(QString, contact);
        QFETCH(bool, valid);
        QCOMPARE(isValidContact(contact), valid);
    }

    void screenshots()
    {
        FeedBackDialog dialog;
        QStringList twelve;
        for (int i = 0; i < 12; ++i)
            twelve << image(QString("s%1.png").arg(i, 2, 10, QChar('0')));
        dialog.addScreenshots(twelve);
        // Of twelve pictures the first nine stay. The rest are dropped without a message, and the
        // button for adding is hidden while the list is full.
        QCOMPARE(dialog.screenshotEntries().keys(), twelve.mid(0, 9));
        QVERIFY(dialog.findChild<QWidget *>("feedback_addimagebtn")->isHidden());
        QVERIFY(messages(&dialog).isEmpty());
        // Emits the thumbnail's signal as if the user had removed the picture. Eight are left, so
        // the button comes back.
        Q_EMIT dialog.screenshotEntries().first().thumbnail->deleteImage();
        QCOMPARE(dialog.screenshotEntries().size(), 8);
        // isHidden and not isVisible: the dialog is never shown, so isVisible would be false for
        // the button in both states.
        QVERIFY(!dialog.findChild<QWidget *>("feedback_addimagebtn")->isHidden());

        FeedBackDialog sizes;
        // The limit is 2 * 1024 * 1024 = 2097152 bytes and is itself allowed; one byte more is
        // refused.
        const QString exact = image("exact.png", 2097152);
        // The same path is given twice and ends up as one entry. Only the oversized file causes a
        // message, so exactly one is expected.
        sizes.addScreenshots({exact, image("over.png", 2097153), exact});
        QCOMPARE(sizes.screenshotEntries().keys(), QStringList{exact});
        QCOMPARE(messages(&sizes),
                 QStringList{"The image size exceeds 2M not being uploaded, please reselect the image"});
    }

    // Two screenshots and the bottle's logs are uploaded, then the report is posted once,
    // with the keys in the screenshots' path order and the log archive's key.
    void submitUploadsThenPostsOnce()
    {
        // Plays the bottle's directory; its path reaches the dialog through the backend's answer
        // below.
        QTemporaryDir prefix;
        QDir(prefix.path()).mkpath("logs");
        FeedbackTest::writeFile(prefix.filePath("bottle.yml"), "Name: b\n");
        FeedbackTest::writeFile(prefix.filePath("logs/wine-program-1.txt"), "err:module\n");
        // Runner and Windows from this answer have to turn up again as the x-wine-ver and
        // x-windows-ver headers of the post.
        m_fake.setReply("Bottles", "get",
                        {QString::fromUtf8(QJsonDocument(QJsonObject{{"Path", prefix.path()},
                                                                     {"Runner", "kavlin-wine10-stable"},
                                                                     {"Windows", "win10"}})
                                               .toJson())});
        m_fake.setReply("Bottles", "getEmulators", {QString("{}")});

        QScopedPointer<FeedBackDialog> dialog(dialogWithTypes());
        dialog->bottleName = "b";
        QCOMPARE(dialog->findChild<QComboBox *>("feedback_problemtype")->count(), 2);
        const QString b = image("b.png");
        const QString a = image("a.png");
        // Added as b, a on purpose: the keys are expected as a, b, which shows that path order
        // counts and not the order of adding.
        dialog->addScreenshots({b, a});
        QString shown;
        // Registered before the click, and the text is copied out because the result dialog may be
        // gone when the test looks at it.
        onNextDialog("feedback_result_dialog", [&](DDialog *result) {
            shown = result->findChild<QLabel *>("feedback_result_label")->text();
            result->getButton(0)->click();
        });
        submitButton(dialog.data())->click();
        // The click returns while the uploads still run; the button stays disabled so that they
        // cannot be started twice.
        QVERIFY(!submitButton(dialog.data())->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(dialog->result(), int(QDialog::Accepted), 30000);
        QCOMPARE(postCount(), 1);
        QVERIFY(shown.contains("https://report.example/f?id=1"));

        // Every upload came before the post.
        const auto all = m_server.requests();
        // Two screenshots and one log archive. With three uploads recorded and the post as the
        // last request, none can have come after it.
        QCOMPARE(m_server.uploads().size(), 3);
        QCOMPARE(all.last().path, FeedbackServer::path("/brisol/feedback"));
        const QJsonObject report = QJsonDocument::fromJson(all.last().body).object();
        const auto entries = dialog->screenshotEntries();
        QCOMPARE(report.value("imgKeys").toArray(),
                 QJsonArray({entries.value(a).fileKey, entries.value(b).fileKey}));
        // The type goes out as the number 7 and not as text.
        QCOMPARE(report.value("issueTypes").toArray(), QJsonArray{7});
        QCOMPARE(report.value("appName").toString(), QString("Editor"));
        QVERIFY(!report.value("logFileKey").toString().isEmpty());
        QVERIFY(FeedbackTest::hasValidSign(report, feedbackSecretForTest()));
        QCOMPARE(all.last().headers.value("x-wine-ver"), QByteArray("kavlin-wine10-stable"));
        QCOMPARE(all.last().headers.value("x-windows-ver"), QByteArray("win10"));
        // The log archive holds the bottle's configuration and logs.
        QByteArray archive;
        // The uploads may arrive in any order, so the archive is recognised by tar being able to
        // list it; the pictures give the failure marker.
        for (const auto &request : m_server.uploads()) {
            if (FeedbackTest::tarNames(request.body) != QStringList{"<tar failed>"})
                archive = request.body;
        }
        // The log stands in the archive without its "logs/" directory.
        QCOMPARE(FeedbackTest::tarNames(archive), QStringList({"bottle.yml", "wine-program-1.txt"}));
    }

    // A failed screenshot upload posts nothing; Submit comes back only when the other
    // upload of that Submit has ended too (its answer is held until then, so a Submit in
    // between would upload it twice), and the next Submit uploads only the failed one.
    // Without a bottle the versions are "-" and no logs go. The failing file comes first,
    // so it ends first on a pool of one thread as well.
    void failedUploadThenRetry()
    {
        QScopedPointer<FeedBackDialog> dialog(dialogWithTypes());
        // A PNG under a .jpg name: the server chooses by suffix, so this file can fail while the
        // .png is held back. The old file is removed first because QFile::copy does not overwrite.
        const QString c = m_dir.filePath("a.jpg");
        QFile::remove(c);
        QFile::copy(image("a.png"), c);
        const QString b = image("b.png");
        dialog->addScreenshots({c, b});
        m_server.setFailingSuffix("jpg");
        m_server.setHeldSuffix("png");
        submitButton(dialog.data())->click();
        QTRY_VERIFY_WITH_TIMEOUT(messages(dialog.data()).contains("Image upload failed, please try again"), 30000);
        // Waits until both uploads have reached the server; only then does the held one keep
        // Submit disabled.
        QTRY_COMPARE_WITH_TIMEOUT(m_server.uploads().size(), 2, 30000);
        QVERIFY(!submitButton(dialog.data())->isEnabled());
        // Calls the slot directly, past the disabled button. It must start nothing: the count of
        // uploads is still 2 further down.
        dialog->slotsSubmitButtonClicked();
        // The suffix is cleared before the release, so that no later .png upload is held again.
        m_server.setHeldSuffix(QString());
        m_server.releaseHeld();
        QTRY_VERIFY_WITH_TIMEOUT(submitButton(dialog.data())->isEnabled(), 30000);
        // The finished upload keeps its key, which is what spares it the second upload; the failed
        // one has none.
        QVERIFY(!dialog->screenshotEntries().value(b).fileKey.isEmpty());
        QCOMPARE(m_server.uploads().size(), 2);
        QCOMPARE(postCount(), 0);
        QVERIFY(dialog->screenshotEntries().value(c).fileKey.isEmpty());

        m_server.setFailingSuffix(QString());
        onNextDialog("feedback_result_dialog", [](DDialog *result) { result->getButton(0)->click(); });
        submitButton(dialog.data())->click();
        QTRY_COMPARE_WITH_TIMEOUT(dialog->result(), int(QDialog::Accepted), 30000);
        // 2 uploads from the first Submit plus 1 from the retry. Uploading both again would give
        // 4.
        QCOMPARE(m_server.uploads().size(), 3);
        QCOMPARE(postCount(), 1);
        const auto post = m_server.requests().last();
        QCOMPARE(post.headers.value("x-wine-ver"), QByteArray("-"));
        QCOMPARE(post.headers.value("x-simulator-ver"), QByteArray("-"));
        // Holds for an empty key as well as for an absent one, since toString gives an empty text
        // for both.
        QCOMPARE(QJsonDocument::fromJson(post.body).object().value("logFileKey").toString(), QString());
    }

    // The address the server answers with is shown; only an http or https address is a
    // link the user can open.
    void outcomes_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("link");
        // A refusal with this status still counts as accepted: the user is sent to the forum
        // address instead of seeing an error.
        QTest::newRow("refused: to the forum") << QByteArray("{\"status\":300002,\"desc\":\"no\"}") << true
                                               << communityForumUrl() << true;
        QTest::newRow("200 without address") << QByteArray("{\"status\":200,\"datas\":\"\"}") << false << QString()
                                             << false;
        QTest::newRow("500") << QByteArray("{\"status\":500}") << false << QString() << false;
        QTest::newRow("https address") << QByteArray("{\"status\":200,\"datas\":\"https://bugs.example/r/7\"}")
                                       << true << QStringLiteral("https://bugs.example/r/7") << true;
        // The scheme is sent in capitals and expected in lower case, so the comparison of schemes
        // must not depend on case.
        QTest::newRow("http address") << QByteArray("{\"status\":200,\"datas\":\"HTTP://bugs.example/r/7\"}")
                                      << true << QStringLiteral("http://bugs.example/r/7") << true;
        QTest::newRow("file address") << QByteArray("{\"status\":200,\"datas\":\"file:///root/.ssh/id_rsa\"}")
                                      << true << QStringLiteral("file:///root/.ssh/id_rsa") << false;
        QTest::newRow("javascript") << QByteArray("{\"status\":200,\"datas\":\"javascript:alert(1)\"}") << true
                                    << QStringLiteral("javascript:alert(1)") << false;
        QTest::newRow("other scheme") << QByteArray("{\"status\":200,\"datas\":\"smb://host/share\"}") << true
                                      << QStringLiteral("smb://host/share") << false;
        // An https scheme alone is not enough for a link; without a host the address is shown as
        // plain text.
        QTest::newRow("web address without host") << QByteArray("{\"status\":200,\"datas\":\"https:///etc/passwd\"}")
                                                  << true << QStringLiteral("https:///etc/passwd") << false;
    }

    void outcomes()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, accepted);
        QFETCH(QString, address);
        QFETCH(bool, link);
        m_server.serve(FeedbackServer::path("/brisol/feedback"), reply, "application/json");
        QScopedPointer<FeedBackDialog> dialog(dialogWithTypes());
        QString shown;
        // Failing rows open no result dialog. A timer started for them would keep polling and
        // could answer the dialog of a later row.
        if (accepted) {
            onNextDialog("feedback_result_dialog", [&](DDialog *result) {
                shown = result->findChild<QLabel *>("feedback_result_label")->text();
                result->getButton(0)->click();
            });
        }
        submitButton(dialog.data())->click();
        if (accepted) {
            QTRY_COMPARE(dialog->result(), int(QDialog::Accepted));
            // The label holds HTML, so the address is looked for in its escaped form.
            QVERIFY2(shown.contains(address.toHtmlEscaped()), qPrintable(shown));
            // Checked in both directions: a row without a link must contain no anchor at all, not
            // merely one with another target.
            QCOMPARE(shown.contains(QStringLiteral("<a ")), link);
            QCOMPARE(shown.contains(QStringLiteral("href=\"%1\"").arg(address.toHtmlEscaped())), link);
        } else {
            // Needs no waiting: without screenshots and logs there is nothing to upload, and the
            // post has ended when the click returns.
            QVERIFY(messages(dialog.data()).contains("Failed to submit, please check your network"));
            QVERIFY(submitButton(dialog.data())->isEnabled());
        }
    }

    void noIssueTypes()
    {
        // Set before the dialog is made, since dialogWithTypes requests the types at once.
        m_server.serveStatus(FeedbackServer::path("/brisol/feedback/issueTypeDef"), 500);
        QScopedPointer<FeedBackDialog> dialog(dialogWithTypes());
        QCOMPARE(dialog->findChild<QComboBox *>("feedback_problemtype")->count(), 0);
        QTRY_VERIFY(messages(dialog.data()).contains(
            "Failed to get feedback type, please check your internet connection"));
        // The button can still be clicked without a type; the click then gives a message and sends
        // nothing.
        submitButton(dialog.data())->click();
        QVERIFY(messages(dialog.data()).contains("Please select the issue type"));
        QCOMPARE(postCount(), 0);
    }

    // Closed while the post waits, by a caller that deletes it when it finishes: the close
    // waits for the post, which is made once.
    void closeWhilePosting()
    {
        // Keeps the post waiting for a second, long enough for the close below to fall into it.
        m_server.setDelay(FeedbackServer::path("/brisol/feedback"), 1000);
        // A QPointer becomes null when the dialog is deleted, which is how the test sees the
        // deletion.
        QPointer<FeedBackDialog> dialog(dialogWithTypes());
        connect(dialog.data(), &QDialog::finished, dialog.data(), &QObject::deleteLater);
        dialog->show();
        // Closes the dialog from inside the wait for the post, as soon as the server has the
        // request. The dialog is the context object, so the connection ends with it.
        connect(&m_server, &HttpFixture::requestReceived, dialog.data(), [&](const QString &path) {
            if (path == FeedbackServer::path("/brisol/feedback"))
                dialog->reject();
        });
        submitButton(dialog.data())->click();
        QVERIFY(dialog); // the post has returned, the dialog still exists
        // The deferred deletion happens once the event loop runs again, which this wait provides.
        QTRY_VERIFY(!dialog);
        QCOMPARE(postCount(), 1);
    }

private:
    static QString feedbackSecretForTest();
};

#include <feedback/feedbacksigning.h>
// Returns the program's own secret, so a signature check in these tests is independent in its text
// and hash but not in the secret.
QString TestFeedbackDialog::feedbackSecretForTest()
{
    return feedbackSecret();
}

QTEST_MAIN(TestFeedbackDialog)
#include "tst_feedbackdialog.moc"
