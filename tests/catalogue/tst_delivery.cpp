// The delivery road against the real daemon and the loopback catalogue server: the form
// filled from a program's bottle, the manifest dumped into a private folder, its icon and
// manifest uploaded and the delivery sent with both keys, every signed request checked by
// the server against the signing secret; each failure told and the form usable again; the
// details saved (contributor scrambled) and restored; feedback mode; the invitation levels,
// and when a program is invited at all.
#include "deliveryfixture.h"
#include "kwbtest.h"
#include "../library/libraryfixture.h"

#include <backend/appsubmissioninfo.h>
#include <catalogue/appsubmissiondialog.h>
#include <catalogue/appsubmissiontipsdialog.h>
#include <catalogue/contactscrambling.h>
#include <catalogue/deliveryinvitations.h>
#include <catalogue/submission.h>
#include <catalogue/submitappinfoformwidgets.h>
#include <core/appsettings.h>
#include <diagnosis/runexeevent.h>
#include <feedback/feedbackdialog.h>
#include <feedback/feedbacksigning.h>
#include <launch/appitemwidgetstatemanager.h>

#include <widget/dtextedit.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QUrlQuery>
#include <QtTest>

using namespace DeliveryFixture;

namespace {
// The blanks at both ends are deliberate: deliverySendsBothKeys expects the server to receive the
// text without them.
const QString description = QStringLiteral("  A small test program that prints its own version.  ");
const QString nickname = QStringLiteral("kavlintester");
const QString email = QStringLiteral("tester@example.org");
const QString checkPath = QStringLiteral("/tolu/client/appDeliver/check");
const QString deliverPath = QStringLiteral("/tolu/client/appDeliver");
const QString uploadPath = QStringLiteral("/tolu/client/upload");

// The tips level the daemon keeps for a program (0 when none).
int storedTipsLevel(const QString &uuid)
{
    // The file is read directly instead of through the classes under test, so the checks see what
    // was really stored.
    QFile file(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
               + "/kavlin-wine-launcher/app-submission.json");
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    // Any missing key on the way gives an empty object and in the end 0, so an unknown program, a
    // missing file and a stored 0 all look the same to the caller.
    return QJsonDocument::fromJson(file.readAll())
        .object().value("programs").toObject().value(uuid).toObject().value("tipsLevel").toInt();
}

// Finds the first visible window of a type. Hidden ones are passed over, so a dialog that was
// closed but not yet deleted does not count as open.
template <typename T>
T *topLevel()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *found = qobject_cast<T *>(widget); found && found->isVisible())
            return found;
    }
    return nullptr;
}
} // namespace

// All cases share one server, one daemon and one store of submission details, and Qt Test runs
// them in the order they are declared. init() resets only the server's replies and its request
// log; what the daemon keeps for a program stays, so cases that depend on it use different
// programs or check the starting state first.
class TestDelivery : public QObject
{
    Q_OBJECT

private:
    CatalogueServer m_server;

    // A form for the versioned program with every field valid.
    AppSubmissionDialog *filledForm()
    {
        // The form deletes itself once closed, so callers must not use the pointer after that, and
        // they never delete it.
        auto *form = new AppSubmissionDialog;
        form->setAttribute(Qt::WA_DeleteOnClose);
        form->setProgram(bottle, versioned);
        // The categories arrive from the server later, and index 1 can't be chosen before they do.
        // The lambda is needed because QTRY_COMPARE leaves with a plain return, which a function
        // returning a pointer can't contain. After a timeout the case is marked as failed, but
        // this function still goes on.
        [&] { QTRY_COMPARE(form->categoryField()->count(), 2); }();
        form->descriptionField()->setPlainText(description);
        form->downloadUrlField()->setText("https://downloads.example.com/versioned.exe");
        form->nicknameField()->setText(nickname);
        form->emailField()->setText(email);
        form->categoryField()->setCurrentIndex(1);
        form->show();
        return form;
    }

    // Puts back the good reply of every step, since a row of failuresAreTold replaces one of them.
    // The log is emptied so that lastJson and requestCount speak only of the current case.
    void restoreServer()
    {
        // 4200: the program may be delivered.
        m_server.serve(checkPath, R"({"result":true,"code":4200,"data":{}})", "application/json");
        m_server.serve(deliverPath, CatalogueServer::replyFile("appdeliver.json"), "application/json");
        m_server.serveUploadKeysByType(true);
        m_server.clearRequests();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(useCatalogueServer(m_server));
        QVERIFY(writeBottle());
        // The feedback form opened in feedback mode must not reach out.
        appSettings()->setOption("feedback.cfg.base_url", "http://127.0.0.1:9/feedback");
    }

    void init() { restoreServer(); }

    // No form of one test case stays open for the next.
    void cleanup()
    {
        // A failed check returns from its case at once and skips the closing there, so open forms
        // are caught here. Closing only schedules the deletion of a form, so the pointers in this
        // list stay valid during the loop.
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (qobject_cast<AppSubmissionDialog *>(widget) && widget->isVisible())
                widget->close();
        }
    }

    void formIsFilledFromTheBottle()
    {
        AppSubmissionDialog form;
        form.setProgram(bottle, versioned);
        QCOMPARE(form.title(), QStringLiteral("Delivery App"));
        QCOMPARE(form.nameText(), QStringLiteral("Kavlin Versioned"));
        QCOMPARE(form.versionText(), QStringLiteral("1.2"));
        // The program's 1572864 bytes divided by 1024 * 1024 are 1.5, shown with two decimals.
        // deliverySendsBothKeys expects the same number of bytes back on the server.
        QCOMPARE(form.sizeText(), QStringLiteral("1.50"));
        // The size shows its unit; the text stays the number the delivery sends.
        const auto *unit = form.sizeField()->findChild<QLabel *>(QStringLiteral("unit_label"));
        QVERIFY(unit);
        QCOMPARE(unit->text(), QStringLiteral("MB"));
        // The unit lies inside the field, so the right margin must be at least as wide as the
        // label, or a long number would run under it.
        QVERIFY(form.sizeField()->textMargins().right() >= unit->sizeHint().width());
        QVERIFY(!form.iconField()->icon().isNull());
        QVERIFY(!form.nameField()->isEnabled());
        QVERIFY(!form.isFeedbackMode());
        // Before the server answers, the list holds this prompt at index 0. It stays there
        // afterwards, so real categories start at index 1.
        QCOMPARE(form.categoryField()->itemText(0), QStringLiteral("Please scroll down to select"));
        // The server's first category stands for all and is dropped.
        QTRY_COMPARE(form.categoryField()->count(), 2);
        QCOMPARE(form.categoryField()->itemText(1), QStringLiteral("Games"));

        // Button 1 submits and button 0 leaves the form; the other cases use the same two numbers.
        QAbstractButton *submit = form.getButton(1);
        QVERIFY(!submit->isEnabled());
        form.downloadUrlField()->setText("https://downloads.example.com/versioned.exe");
        form.nicknameField()->setText(nickname);
        form.emailField()->setText(email);
        // Every other field is valid by the time the button is checked, so only the length can
        // hold it back: 29 characters are too few.
        form.descriptionField()->setPlainText(QString(29, 'd'));
        form.categoryField()->setCurrentIndex(1);
        QVERIFY(!submit->isEnabled());
        // The length is counted with the blanks: 1 + 28 + 1 makes 30, which is enough, although
        // only 28 characters remain once the ends are trimmed.
        form.descriptionField()->setPlainText(QStringLiteral(" ") + QString(28, 'd') + QStringLiteral(" "));
        QVERIFY(submit->isEnabled());
        // Going back to the prompt counts as no category and disables the button again.
        form.categoryField()->setCurrentIndex(0);
        QVERIFY(!submit->isEnabled());
    }

    // Follows one good delivery through its requests: the check, two uploads that each return a
    // save key, then the delivery that carries both keys. Afterwards it looks at what the run
    // leaves behind on disk and in the bookkeeping.
    void deliverySendsBothKeys()
    {
        AppSubmissionDialog *form = filledForm();
        QSignalSpy ok(form->submissionRun(), &Submission::ok);
        QSignalSpy failed(form->submissionRun(), &Submission::failed);
        QSignalSpy finished(form, &QDialog::finished);
        QString dumpFolder;
        // The folder's path must be taken while the run is still going, because the folder is gone
        // at the end. The first upload is a moment when the dump has been written and the folder
        // still exists.
        connect(&m_server, &HttpFixture::requestReceived, form, [&](const QString &path) {
            if (path == uploadPath && dumpFolder.isEmpty())
                dumpFolder = form->submissionRun()->saveDir();
        });
        QVERIFY(form->getButton(1)->isEnabled());
        form->getButton(1)->click();
        QVERIFY(!form->contentWidget()->isEnabled());
        // Waiting for the sum of both signals ends the wait at once on a failure too, instead of
        // after the full minute. The next line then tells which of the two it was.
        QTRY_COMPARE_WITH_TIMEOUT(ok.count() + failed.count(), 1, 60000);
        QCOMPARE(ok.count(), 1);
        QVERIFY(floatingMessages(form).contains("Application submitted successfully"));

        QCOMPARE(m_server.badSignatures(), 0);
        const QJsonObject check = m_server.lastJson(checkPath);
        QCOMPARE(check.value("appName").toString(), QStringLiteral("Kavlin Versioned"));
        QCOMPARE(check.value("packageVersion").toString(), QStringLiteral("1.2"));
        QCOMPARE(check.value("devName").toString(), nickname);
        QCOMPARE(check.value("devEmail").toString(), email);
        // The architecture depends on the machine that runs the test, so only its presence is
        // checked.
        QVERIFY(!check.value("packageArch").toString().isEmpty());
        QVERIFY(!check.contains("mac"));

        // The dumped icon and manifest, uploaded from a private folder with signed parameters.
        const QList<HttpFixture::Request> uploads = m_server.requestsTo(uploadPath);
        QCOMPARE(uploads.size(), 2);
        QStringList names;
        for (const HttpFixture::Request &upload : uploads) {
            const QUrlQuery query(upload.query);
            // The signature is computed again from the decoded values as the server received them,
            // so a value changed or wrongly encoded on the way to the query would no longer match.
            const QJsonObject params{{"file_name", query.queryItemValue("file_name", QUrl::FullyDecoded)},
                                     {"file_size", query.queryItemValue("file_size", QUrl::FullyDecoded)}};
            QCOMPARE(query.queryItemValue("sign"), CatalogueServer::expectedSign(params, feedbackSecret()));
            names << params.value("file_name").toString();
            if (names.constLast().endsWith(".yml"))
                QVERIFY(upload.body.contains("Kavlin Versioned"));
        }
        // The order in which the two files arrive is not part of the test.
        names.sort();
        QCOMPARE(names, QStringList({"Kavlin_Versioned.png", "Kavlin_Versioned.yml"}));
        // The mark in the name shows that the run made a folder of its own, and the next line that
        // it removed it again.
        QVERIFY(dumpFolder.contains("/.tolusub-"));
        QVERIFY(!QFileInfo::exists(dumpFolder));

        const QJsonObject deliver = m_server.lastJson(deliverPath);
        QCOMPARE(deliver.value("sign").toString(), CatalogueServer::expectedSign(deliver, feedbackSecret()));
        QCOMPARE(deliver.value("from").toString(), QStringLiteral("brisol"));
        // The prefixes show that each key went into its own field: the key of the icon and that of
        // the manifest are not swapped.
        QVERIFY(deliver.value("iconSaveKey").toString().startsWith("icon/"));
        QVERIFY(deliver.value("ymlSaveKey").toString().startsWith("yml/"));
        // The id has to be a JSON number; as the text "2" it would fail here.
        QVERIFY(deliver.value("categoryId").isDouble());
        QCOMPARE(deliver.value("categoryId").toInt(), 2);
        QCOMPARE(deliver.value("packageSize").toDouble(), 1572864.0);
        QCOMPARE(deliver.value("languageInfos").toArray().at(0).toObject().value("briefInfo").toString(),
                 description.trimmed());

        // After a success the form closes by itself, with result 1.
        // unreadableVersionLeadsToFeedback expects 0 for the way to the feedback form.
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toInt(), 1);
        QVERIFY(AppSubmissionInfo::instance()->hasAppSubmited(versioned));
        // The contributor stays scrambled in the bookkeeping and nowhere in the bottle.
        const QJsonObject saved = AppSubmissionInfo::instance()->loadSubmitInfo(versioned);
        QCOMPARE(saved.value("contributor").toString(), scrambleContact(nickname));
        QCOMPARE(unscrambleContact(saved.value("contributorEmail").toString()), email);
        // Every file of the bottle is searched for the plain address, because the bottle must hold
        // no trace of the contributor.
        QCOMPARE(filesContaining(LibraryFixture::bottleFolder(bottle), email.toUtf8()), QStringList());
    }

    void failuresAreTold_data()
    {
        // Each row breaks the step named by path, while the others keep the good replies from
        // restoreServer. delivered tells whether the run got as far as sending the delivery: true
        // only for the rows that break that last step.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("reply"); // empty: HTTP 500
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("delivered");
        QTest::newRow("check: wrong content") << checkPath << QByteArray(R"({"result":false,"code":400,"data":{}})")
                                              << "Submission failed due to incorrectly filled content" << false;
        QTest::newRow("check: other code") << checkPath << QByteArray(R"({"result":false,"code":500,"data":{}})")
                                           << "Please check your network connection" << false;
        QTest::newRow("check: server error") << checkPath << QByteArray()
                                             << "Please check your network connection" << false;
        QTest::newRow("upload fails") << uploadPath << QByteArray() << "Please check your network connection" << false;
        // The upload is answered with success here, but with the reply meant for the delivery.
        // Without its save keys the run must stop before it delivers.
        QTest::newRow("upload keys missing") << uploadPath << CatalogueServer::replyFile("appdeliver.json")
                                          << "Please check your network connection" << false;
        QTest::newRow("deliver refused") << deliverPath << QByteArray(R"({"result":false,"code":3200})")
                                         << "Content does not comply with the standards" << true;
        QTest::newRow("deliver fails") << deliverPath << QByteArray()
                                       << "Please check your network connection" << true;
    }

    void failuresAreTold()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, reply);
        QFETCH(QString, message);
        QFETCH(bool, delivered);
        // The replies with a key for each file type are switched off so that the row's own reply
        // is the one that counts. restoreServer turns them on again before the next row.
        if (path == uploadPath)
            m_server.serveUploadKeysByType(false);
        if (reply.isEmpty())
            m_server.serveStatus(path, 500);
        else
            m_server.serve(path, reply, "application/json");

        AppSubmissionDialog *form = filledForm();
        QSignalSpy ok(form->submissionRun(), &Submission::ok);
        QSignalSpy failed(form->submissionRun(), &Submission::failed);
        form->getButton(1)->click();
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 60000);
        // The extra wait gives a second failed signal, a late ok or a further request time to show
        // up in the counts below.
        QTest::qWait(200);
        QCOMPARE(ok.count(), 0);
        QCOMPARE(failed.count(), 1);
        // The whole list is compared, so a second message for the same failure would be noticed.
        QCOMPARE(floatingMessages(form), QStringList({message}));
        QCOMPARE(m_server.requestCount(deliverPath) > 0, delivered);
        QVERIFY(form->submissionRun()->saveDir().isEmpty());
        // The form is usable again.
        QVERIFY(form->contentWidget()->isEnabled());
        QVERIFY(form->getButton(1)->isEnabled());
        form->close();
    }

    void detailsAreSavedAndRestored()
    {
        {
            // The block destroys the first form before the store is read, so what the second form
            // shows can only come from there.
            AppSubmissionDialog form;
            form.setProgram(bottle, invited);
            form.descriptionField()->setPlainText("Typed description");
            form.downloadUrlField()->setText("https://example.com/a.exe");
            form.nicknameField()->setText(nickname);
            form.emailField()->setText(email);
            form.sizeField()->setText("99");
            // Leaving the form without delivering stores the details too.
            form.getButton(0)->click();
        }
        const QJsonObject saved = AppSubmissionInfo::instance()->loadSubmitInfo(invited);
        QCOMPARE(saved.value("contributorEmail").toString(), scrambleContact(email));
        QVERIFY(!QJsonDocument(saved).toJson().contains(email.toUtf8()));

        AppSubmissionDialog again;
        again.setProgram(bottle, invited);
        QCOMPARE(again.descriptionText(), QStringLiteral("Typed description"));
        QCOMPARE(again.downloadUrlText(), QStringLiteral("https://example.com/a.exe"));
        QCOMPARE(again.nicknameText(), nickname);
        QCOMPARE(again.emailText(), email);
        // Neither size nor category come back.
        QCOMPARE(again.sizeText(), QStringLiteral("1.50"));
        QCOMPARE(again.categoryField()->currentIndex(), 0);

        // An emptied contributor field keeps what was stored.
        again.nicknameField()->clear();
        again.getButton(0)->click();
        QCOMPARE(AppSubmissionInfo::instance()->loadSubmitInfo(invited).value("contributor").toString(),
                 scrambleContact(nickname));
    }

    void unreadableVersionLeadsToFeedback()
    {
        auto *form = new AppSubmissionDialog;
        form->setAttribute(Qt::WA_DeleteOnClose);
        form->setProgram(bottle, noVersion);
        QCOMPARE(form->nameText(), QStringLiteral("Console Tool"));
        QVERIFY(form->isFeedbackMode());
        QCOMPARE(form->versionField()->placeholderText(), QStringLiteral("Failed to read app version"));
        QCOMPARE(form->versionField()->inputError(),
                 QStringLiteral("Failed to read app version, please submit the issue via Feedback"));
        QCOMPARE(form->getButton(1)->text(), QStringLiteral("Feedback"));
        QVERIFY(form->getButton(1)->isEnabled());
        // The other fields are still empty here. In feedback mode they don't count, because
        // nothing will be delivered.
        QVERIFY(form->validateInputs(false));
        QSignalSpy finished(form, &QDialog::finished);
        form->show();
        // The positions compared below are settled only once the window is really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(form));
        // The reason stands under the version field, which covers nothing: the form grew
        // for it and the next field is below it.
        FieldNote *note = form->versionField()->note();
        QVERIFY(note);
        QTRY_VERIFY(note->isVisible());
        QCOMPARE(note->text(), form->versionField()->inputError());
        QTRY_VERIFY(form->height() >= form->minimumSizeHint().height());
        // The lower edge of the note, in the form's coordinates, must not pass the upper edge of
        // the next field. The check after it does the same for the button and the form's own lower
        // edge.
        QVERIFY(note->mapTo(form, QPoint(0, note->height())).y() <= form->downloadUrlField()->mapTo(form, QPoint()).y());
        QVERIFY(form->getButton(1)->mapTo(form, QPoint(0, form->getButton(1)->height())).y() <= form->height());
        form->getButton(1)->click();
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toInt(), 0);
        // The form has already finished at this point, while the feedback window may take a moment
        // to appear.
        QTRY_VERIFY(topLevel<FeedBackDialog>());
        topLevel<FeedBackDialog>()->close();
    }

    // A program with neither a shortcut name nor a product name goes under the name the
    // library shows for it; only its unreadable version leads to the feedback form.
    void nameOfTheLibrary()
    {
        AppSubmissionDialog form;
        form.setProgram(bottle, plain);
        QCOMPARE(form.nameText(), QStringLiteral("Plain Console"));
        QVERIFY(form.nameField()->inputError().isEmpty());
        QVERIFY(form.isFeedbackMode());
        QCOMPARE(form.versionField()->placeholderText(), QStringLiteral("Failed to read app version"));
    }

    // A program that started well is invited only while a catalogue server is configured,
    // and not over its own window: while it runs, the invitation waits for its end.
    void invitationAfterTheRun_data()
    {
        QTest::addColumn<bool>("catalogue");
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("invited");
        QTest::newRow("ended") << true << false << true;
        QTest::newRow("still running") << true << true << true;
        QTest::newRow("no catalogue") << false << false << false;
        QTest::newRow("no catalogue, still running") << false << true << false;
    }

    void invitationAfterTheRun()
    {
        QFETCH(bool, catalogue);
        QFETCH(bool, running);
        QFETCH(bool, invited);
        // The daemon remembers the level for each program, so every row needs a name of its own,
        // or the answer of one row would decide the next.
        const QString uuid = QStringLiteral("started-%1").arg(QTest::currentDataTag());
        // The guard puts the address back even when a check returns early. Otherwise all later
        // cases would run without a catalogue.
        auto restore = qScopeGuard([this] { appSettings()->setOption("client.base_url.", m_server.baseUrl()); });
        if (!catalogue)
            appSettings()->setOption("client.base_url.", QString());
        AppItemWidgetStateManager *registry = AppItemWidgetStateManager::instance();
        registry->setProgramRunning(uuid, running);
        DeliveryInvitations invitations;
        invitations.offer(uuid, bottle);
        if (running) {
            // While the program runs no window may appear. The program is only noted as waiting,
            // and without a catalogue not even that.
            QVERIFY(!topLevel<AppSubmissionTipsDialog>());
            QCOMPARE(invitations.waiting(), catalogue ? QStringList{uuid} : QStringList());
            registry->setProgramRunning(uuid, false);
        }
        // The invitation is looked up without waiting, so it has to be shown within offer() or
        // within the call that ends the run. The pointer clears itself when the dialog is deleted,
        // which is what the wait below looks for.
        QPointer<AppSubmissionTipsDialog> tips = topLevel<AppSubmissionTipsDialog>();
        QCOMPARE(tips != nullptr, invited);
        QVERIFY(invitations.waiting().isEmpty());
        if (tips) {
            tips->getButton(0)->click();
            QTRY_VERIFY(!tips);
        }
        // Without a catalogue the bookkeeping is not even asked, and it records nothing.
        QCOMPARE(storedTipsLevel(uuid), invited ? 1 : 0);
    }

    void invitationLevels_data()
    {
        QTest::addColumn<int>("button"); // -1: closed with the window's close button
        QTest::addColumn<bool>("ticked");
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("formOpens");
        // Level 1 means the program was invited and may be again, level 2 that it won't be. Both a
        // ticked box and a confirmed delivery lead to 2; closing the window counts like declining
        // without the tick.
        QTest::newRow("not considered") << 0 << false << 1 << false;
        QTest::newRow("not considered, never again") << 0 << true << 2 << false;
        QTest::newRow("closed") << -1 << false << 1 << false;
        QTest::newRow("confirm delivery") << 1 << false << 2 << true;
    }

    void invitationLevels()
    {
        QFETCH(int, button);
        QFETCH(bool, ticked);
        QFETCH(int, level);
        QFETCH(bool, formOpens);
        // A program of its own per row: the answer of one row decides the next invitation.
        const QString uuid = formOpens ? invited : QStringLiteral("invite-%1").arg(QTest::currentDataTag());
        // The level must still be 0, or the invitation might not be shown.
        // detailsAreSavedAndRestored used the same program earlier, and saving details must not
        // have raised it.
        QCOMPARE(storedTipsLevel(uuid), 0);
        // Shown the way the program shows it when the launch tracer tells of a good start.
        AppSubmissionTipsDialog::showIfNeeded(uuid, bottle, QApplication::activeWindow());
        QPointer<AppSubmissionTipsDialog> tips = topLevel<AppSubmissionTipsDialog>();
        QVERIFY(tips);
        QVERIFY(tips->isModal());
        // The message names the program Kavlin Invited, while the form checked below shows Kavlin
        // Versioned, so the two take the name from different places. Made-up programs have no name
        // to compare.
        if (formOpens)
            QVERIFY(tips->message().startsWith("The Kavlin Invited is running smoothly."));
        tips->reminderBox()->setChecked(ticked);
        if (button < 0)
            tips->close();
        else
            tips->getButton(button)->click();
        QTRY_VERIFY(!tips);
        QCOMPARE(storedTipsLevel(uuid), level);
        // Once answered, the program is not invited again.
        if (level == 2)
            QVERIFY(!AppSubmissionTipsDialog::showIfNeeded(uuid, bottle, nullptr));

        // The tips dialog is gone by now, and the form must already be open when it disappears,
        // since nothing waits for it here.
        AppSubmissionDialog *form = topLevel<AppSubmissionDialog>();
        QCOMPARE(form != nullptr, formOpens);
        if (form) {
            // Filled for the program: its executable's product name, its uuid.
            QCOMPARE(form->nameText(), QStringLiteral("Kavlin Versioned"));
            QCOMPARE(form->manifestInfo().value("programUuid").toString(), invited);
            QVERIFY(form->isModal());
            form->getButton(0)->click();
            QTRY_VERIFY(!topLevel<AppSubmissionDialog>());
        }
    }
};

// These cases show real windows and so need a full QApplication, unlike the tests that get by with
// the GUILESS variant.
QTEST_MAIN(TestDelivery)
#include "tst_delivery.moc"
