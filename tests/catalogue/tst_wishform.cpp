// The wish form and its run against the loopback catalogue server and the real daemon:
// logo rules, when Submit is enabled, filling the form from a dropped real Windows program
// (version and icons read by the shipped scripts) in a private folder, remembered
// contributor details, and the road check -> upload -> signed post with every server
// answer's message.
#include "addwishdialog.h"
#include "contactscrambling.h"
#include "submitappinfoformwidgets.h"
#include "wishsubmission.h"

#include "catalogueserver.h"
#include "kwbtest.h"

#include <backend/appsubmissioninfo.h>
#include <core/appsettings.h>
#include <core/systeminfo.h>
#include <feedback/feedbacksigning.h>
#include <widgets/imagepickers.h>

#include <gui/dpalette.h>
#include <widget/dlabel.h>
#include <widget/dmessagemanager.h>
#include <widget/dtextedit.h>

#include <QImage>
#include <QJsonArray>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <sys/stat.h>

using SubmitAppInfoFormWidgets::FormLineEdit;

namespace {

const QString checkPath = "/tolu/client/appwish/check";
const QString uploadPath = "/tolu/client/upload";
const QString postPath = "/tolu/client/appwish";
// At 47 characters this is above the 30 the form asks for, so it does not keep Submit disabled.
const QString description = "A mail client that many people here use at work";

// Collects the texts of the messages floating over the widget at this moment, so a test can check
// both that a message is there and that no other one is.
QStringList messages(QWidget *over)
{
    QStringList texts;
    for (auto *message : over->findChildren<Lyr::Widget::DFloatingMessage *>())
        texts << message->message();
    return texts;
}

// A square-or-not PNG of the size, padded with trailing bytes to bytes when given.
QString picture(const QTemporaryDir &dir, int width, int height, qint64 bytes = 0)
{
    // Size and padding are part of the name, so pictures with different measures do not overwrite
    // each other in the shared folder.
    const QString path = dir.filePath(QString("logo-%1x%2-%3.png").arg(width).arg(height).arg(bytes));
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    if (!image.save(path, "PNG"))
        return {};
    // The bytes go after the end of the picture, so the file grows while the image still decodes
    // to the same size. Zero leaves the file as it was saved.
    if (bytes > 0) {
        QFile file(path);
        // Appending keeps the picture that is already there. A picture larger than the wanted size
        // cannot be padded to it, so the function gives back an empty path, which its callers can
        // check.
        if (!file.open(QIODevice::Append) || file.size() > bytes)
            return {};
        file.write(QByteArray(int(bytes - file.size()), '\0'));
    }
    return path;
}

// Chooses a logo and waits until the form has taken, refused or ignored it (the picture
// is decoded off the GUI thread).
bool addLogo(AddWishDialog &form, const QString &path)
{
    // The spy has to exist before addImage(), or a quick answer would be lost.
    QSignalSpy checked(&form, &AddWishDialog::logoChecked);
    form.addImage(path);
    // wait() only reacts to a signal that comes after it is called, so an answer already recorded
    // must be looked for first.
    return !checked.isEmpty() || checked.wait(30000);
}

// Sends the enter and drop events of a drag straight to the target. sendEvent() returns after
// delivery, so the mime data on the stack outlives its use by both events.
void drop(QWidget *target, const QList<QUrl> &urls)
{
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent event(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// Finds the question the run puts to the user. Only a visible dialog counts, as a closed one may
// still be a child of the form. Null means that none is open yet, which lets callers poll it.
Lyr::Widget::DDialog *openResultDialog(AddWishDialog *form)
{
    for (auto *dialog : form->findChildren<Lyr::Widget::DDialog *>())
        if (dialog->isVisible())
            return dialog;
    return nullptr;
}

} // namespace

// Drives the form both as a user would, with drops and clicks, and by starting a WishSubmission on
// it directly. init() gives each slot and each data row a new server, so the request counts start
// from zero, while the picture folder is shared by the whole run.
class TestWishForm : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    // Held by pointer so that init() can replace it, which also discards its recorded requests and
    // special answers.
    std::unique_ptr<CatalogueServer> m_server;

    // Every field but the logo filled so that it passes.
    void fillFields(AddWishDialog &form, const QString &size = "1.5")
    {
        form.nameField()->setText("Mail Pro");
        form.versionField()->setText("1.0");
        form.downloadUrlField()->setText("https://example.com/mail.exe");
        form.sizeField()->setText(size);
        form.nicknameField()->setText("tester");
        form.emailField()->setText("tester@example.com");
        form.descriptionEdit()->setPlainText(description);
    }
    // Sets the answer to the check request. The code decides how the run goes on; the name,
    // version and time are what the result dialog quotes back to the user.
    void serveCheck(int code, const QString &wishTime = "2024-05-01 08:00:00")
    {
        m_server->serve(checkPath,
                        QJsonDocument(QJsonObject{{"result", true},
                                                  {"code", code},
                                                  {"data", QJsonObject{{"appName", "Mail Pro"},
                                                                       {"packageVersion", "1.0"},
                                                                       {"wishTime", wishTime}}}})
                            .toJson(QJsonDocument::Compact),
                        "application/json");
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
    }
    // Qt Test calls this before each slot and also before each row of a data table.
    void init()
    {
        m_server = std::make_unique<CatalogueServer>();
        QVERIFY(m_server->start());
        // The server needs the client's secret to recompute the signatures and count the bad ones.
        m_server->setSigningSecret(feedbackSecret());
        appSettings()->setOption("client.base_url.", m_server->baseUrl());
        // With this answer the run goes on to the upload without asking the user, so tests that do
        // not care about the check need no setup of their own.
        serveCheck(4300);
    }

    // An empty refusal means that the logo is taken, and 0 bytes means that the picture is not
    // padded.
    void logoRules_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("refusal");
        // The limit is 200 * 1024 = 204800 bytes and still belongs to the allowed range; the row
        // with 204801 is one byte too many.
        QTest::newRow("96x96, 200 KiB") << 96 << 96 << qint64(204800) << "";
        QTest::newRow("512x512") << 512 << 512 << qint64(0) << "";
        QTest::newRow("one byte over") << 96 << 96 << qint64(204801) << "The image is larger than 200 KB";
        // Both side limits are allowed themselves: 96 and 512 pass, 95 and 513 do not. The 100 by
        // 120 row lies within them and is refused for not being square.
        QTest::newRow("95x95") << 95 << 95 << qint64(0) << "The Size of the image is not correct";
        QTest::newRow("513x513") << 513 << 513 << qint64(0) << "The Size of the image is not correct";
        QTest::newRow("100x120") << 100 << 120 << qint64(0) << "The Size of the image is not correct";
    }
    void logoRules()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(qint64, bytes);
        QFETCH(QString, refusal);
        const QString path = picture(m_dir, width, height, bytes);
        QVERIFY(!path.isEmpty());
        AddWishDialog form;
        form.show();
        QVERIFY(addLogo(form, path));
        if (refusal.isEmpty()) {
            QCOMPARE(form.logoPath(), path);
            // The add button gives way as soon as a logo is there and comes back when the logo is
            // removed, since the form holds one logo at a time.
            QVERIFY(!form.addImageButton()->isVisible());
            // With a logo, another choice is ignored.
            QVERIFY(addLogo(form, picture(m_dir, 128, 128)));
            QCOMPARE(form.logoPath(), path);
            form.removeAddedImage(path);
            QVERIFY(form.logoPath().isEmpty());
            QVERIFY(form.addImageButton()->isVisible());
        } else {
            QVERIFY(form.logoPath().isEmpty());
            // The messages are joined before searching, so the refusal may also be just part of a
            // longer text.
            QVERIFY2(messages(&form).join("|").contains(refusal), qPrintable(messages(&form).join("|")));
        }
        // An unreadable file counts as 0 by 0.
        form.removeAddedImage(form.logoPath());
        QFile bad(m_dir.filePath("bad.png"));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write("not a picture");
        bad.close();
        QVERIFY(addLogo(form, bad.fileName()));
        QVERIFY(form.logoPath().isEmpty());
    }

    // A logo chosen in the file dialog is read and decoded off the GUI thread: a pipe or a
    // device there is refused without being waited on (the form would hang otherwise), and
    // a link to a picture is followed, as the user chose it.
    void logoFromSpecialFiles_data()
    {
        // "taken" tells whether the form ends up with the logo.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("taken");
        QTest::newRow("pipe") << "pipe" << false;
        QTest::newRow("device") << "device" << false;
        QTest::newRow("link to a picture") << "link" << true;
    }
    void logoFromSpecialFiles()
    {
        QFETCH(QString, kind);
        QFETCH(bool, taken);
        QString path = m_dir.filePath("special-" + kind + ".png");
        // Neither mkfifo() nor QFile::link() replaces an existing file, so one left under this
        // name has to go first.
        QFile::remove(path);
        if (kind == "pipe")
            QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
        else if (kind == "device")
            path = "/dev/zero";
        else
            QVERIFY(QFile::link(picture(m_dir, 96, 96), path));
        AddWishDialog form;
        form.show();
        QVERIFY(addLogo(form, path));
        // For a link the form keeps the path the user chose and not the path of the picture it
        // leads to.
        QCOMPARE(form.logoPath(), taken ? path : QString());
        if (!taken)
            QVERIFY(messages(&form).contains("The Size of the image is not correct"));
    }

    void submitNeedsEveryField()
    {
        AddWishDialog form;
        form.show();
        QVERIFY(!form.submitButton()->isEnabled());
        fillFields(form);
        QVERIFY(!form.submitButton()->isEnabled()); // no logo yet
        QVERIFY(addLogo(form, picture(m_dir, 96, 96)));
        QVERIFY(form.submitButton()->isEnabled());
        // The text has 33 characters with its spaces but only 29 without them. Submit stays
        // disabled, so the minimum of 30 applies to the trimmed text.
        form.descriptionEdit()->setPlainText("  " + QString(29, 'x') + "  ");
        QVERIFY(!form.submitButton()->isEnabled());
        form.descriptionEdit()->setPlainText(QString(30, 'x'));
        QVERIFY(form.submitButton()->isEnabled());

        // Typing shows alerts only on the field being edited, though all are checked.
        form.nameField()->clear();
        QVERIFY(!form.submitButton()->isEnabled());
        form.emailField()->clear();
        QTest::keyClicks(form.emailField(), "x@");
        QVERIFY(!form.emailField()->inputError().isEmpty());
        QVERIFY(form.nameField()->inputError().isEmpty());
    }

    // A click on the disabled Submit marks every field that keeps it disabled and names
    // them; the hint over the form is drawn in the placeholder colour, not the background's.
    void clickOnDisabledSubmitShowsWhatIsMissing()
    {
        AddWishDialog form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // The label is found by its text, so a changed hint has to be changed here too.
        Lyr::Widget::DLabel *hint = nullptr;
        for (auto *label : form.findChildren<Lyr::Widget::DLabel *>())
            if (label->text() == "Please fill out the form carefully")
                hint = label;
        QVERIFY(hint);
        QCOMPARE(hint->palette().color(hint->foregroundRole()),
                 Lyr::Gui::DPalette::defaultColor(Lyr::Gui::DPalette::PlaceholderText, false));
        // Opening the form must not accuse the user of anything yet: the fields are empty and
        // therefore invalid, but carry no alert.
        for (FormLineEdit *field : {form.nameField(), form.emailField()})
            QVERIFY(field->inputError().isEmpty());

        // A disabled button emits no clicked signal, so the form itself has to notice this press.
        QTest::mouseClick(form.submitButton(), Qt::LeftButton);
        QVERIFY(!form.submitButton()->isEnabled());
        // The six line edits are marked one by one. The logo and the description are covered by
        // the message below, which names all eight missing items.
        for (FormLineEdit *field : {form.nameField(), form.versionField(), form.downloadUrlField(), form.sizeField(),
                                    form.nicknameField(), form.emailField()})
            QVERIFY2(!field->inputError().isEmpty(), qPrintable(field->placeholderText()));
        // The missing items are gathered in a single message; one for each field would cover the
        // form.
        QCOMPARE(messages(&form).size(), 1);
        QVERIFY2(messages(&form).constFirst().endsWith(
                     "App name, App logo, App Description, App Version, EXE download link, EXE file size, "
                     "Wish-maker, Contact Email"),
                 qPrintable(messages(&form).constFirst()));

        fillFields(form);
        // showMissingFields() returns the labels it reports, and an empty list once the form is
        // complete.
        QCOMPARE(form.showMissingFields(), QStringList{"App logo"});
        QVERIFY(addLogo(form, picture(m_dir, 96, 96)));
        QVERIFY(form.submitButton()->isEnabled());
        QVERIFY(form.showMissingFields().isEmpty());
    }

    // Follows a program file from the drop to the filled fields and the extracted icon, then
    // checks how long the icon's private folder lives: a second drop reuses it and the end of the
    // form removes it.
    void dropARealProgram()
    {
        QTemporaryDir programs;
        // The upper-case name makes sure that the extension is recognised regardless of case.
        // Working on a copy also allows the later check that the dropped file itself is left
        // alone.
        const QString setup = programs.filePath("SETUP.EXE");
        QVERIFY(QFile::copy(KwbTest::winprog("versioned.exe"), setup));
        // Kept on the heap so that the test can destroy the form early and then look for its
        // folder.
        std::unique_ptr<AddWishDialog> form(new AddWishDialog);
        form->show();

        // A folder or a remote address fills nothing.
        drop(form.get(), {QUrl::fromLocalFile(programs.path())});
        drop(form.get(), {QUrl("https://example.com/setup.exe")});
        QVERIFY(form->nameField()->text().isEmpty());
        // No folder may be made for a drop that is not accepted.
        QVERIFY(form->extractDir().isEmpty());

        // The logo signal arrives last, after the icon is extracted and decoded, so waiting for it
        // covers the other fields as well. The same spy serves the second drop, since wait() looks
        // for a new signal.
        QSignalSpy checked(form.get(), &AddWishDialog::logoChecked);
        drop(form.get(), {QUrl::fromLocalFile(setup)});
        QVERIFY(checked.wait(30000));
        QCOMPARE(form->nameField()->text(), QString("Kavlin Versioned"));
        QCOMPARE(form->versionField()->text(), QString("1.2"));
        // The size is given in units of 1048576 bytes with two decimals, the form in which the
        // user would type it.
        QCOMPARE(form->sizeField()->text(),
                 QString::number(QFileInfo(setup).size() / 1048576.0, 'f', 2));
        const QString folder = form->extractDir();
        QVERIFY(!folder.isEmpty());
        QVERIFY(folder.startsWith(QDir::tempPath() + "/._extract_icon"));
        // The folder sits in the shared temporary directory, so neither its group nor others may
        // list it.
        QCOMPARE(QFileInfo(folder).permissions() & (QFile::ReadOther | QFile::ReadGroup | QFile::ExeOther),
                 QFile::Permissions());
        QCOMPARE(form->logoPath(), folder + "/128x128/icon.png");
        QCOMPARE(QImage(form->logoPath()).size(), QSize(128, 128));

        // A second drop empties and reuses the same folder; the new icon replaces the logo.
        // A link in it goes as a link: what it leads to stays.
        QFile stray(folder + "/stray.txt");
        QVERIFY(stray.open(QIODevice::WriteOnly));
        stray.close();
        QFile kept(programs.filePath("kept.txt"));
        QVERIFY(kept.open(QIODevice::WriteOnly));
        kept.close();
        // The link leads to the directory that holds both the dropped program and kept.txt.
        // Emptying the folder by following it would delete them, which the checks after the second
        // drop would reveal.
        QVERIFY(QFile::link(programs.path(), folder + "/linked"));
        drop(form.get(), {QUrl::fromLocalFile(setup)});
        QVERIFY(checked.wait(30000));
        QCOMPARE(form->extractDir(), folder);
        QVERIFY(!QFile::exists(folder + "/stray.txt"));
        // isSymLink() looks at the link itself, whereas exists() would follow it and judge its
        // target.
        QVERIFY(!QFileInfo(folder + "/linked").isSymLink());
        QVERIFY(QFile::exists(programs.filePath("kept.txt")));
        QVERIFY(QFile::exists(setup));
        QCOMPARE(form->logoPath(), folder + "/128x128/icon.png");

        // The folder belongs to the form and has to disappear with it.
        form.reset();
        QVERIFY(!QFileInfo::exists(folder));
    }

    void contributorDetailsAreRememberedScrambled()
    {
        {
            AddWishDialog form;
            form.show();
            form.nicknameField()->setText("测试者");
            form.emailField()->setText(" me@example.com ");
            // Cancelling also stores the contributor's details, so the user need not type them
            // again after giving up a wish.
            form.cancelButton()->click();
        }
        const QJsonObject stored = AppSubmissionInfo::instance()->loadWishInfo(QString());
        QCOMPARE(stored.value("contributor").toString(), scrambleContact("测试者"));
        // The address must not be readable in the store, not even in part.
        QVERIFY(!stored.value("contributorEmail").toString().contains("example"));
        AddWishDialog next;
        next.loadContributorInfo();
        QCOMPARE(next.nicknameField()->text(), QString("测试者"));
        // The spaces typed around the address are gone once it has been stored and loaded again.
        QCOMPARE(next.emailField()->text(), QString("me@example.com"));
    }

    // The size is cut down to whole bytes and not rounded: 1.5 * 1048576 is exactly 1572864, while
    // 0.01 * 1048576 = 10485.76 becomes 10485.
    void packageSize_data()
    {
        QTest::addColumn<QString>("size");
        QTest::addColumn<qint64>("bytes");
        QTest::newRow("1.5") << "1.5" << qint64(1572864);
        QTest::newRow("0.01") << "0.01" << qint64(10485);
    }
    void packageSize()
    {
        QFETCH(QString, size);
        QFETCH(qint64, bytes);
        AddWishDialog form;
        // The request is built without a logo, because the icon's key is passed in directly and no
        // upload takes place here.
        fillFields(form, size);
        const auto request = WishSubmission::buildWishRequest(&form, "zh_CN", "icon/a.png");
        QCOMPARE(request.getPackageSize(), bytes);
        // The signature is recomputed from the request's own JSON, so a field changed after
        // signing would show up as a difference.
        QCOMPARE(request.getSign(), CatalogueServer::expectedSign(request.asJsonObject(), feedbackSecret()));
    }

    // The whole road from a dropped real program: check, signed upload of its icon, signed post.
    void wishFromADroppedProgram()
    {
        AddWishDialog form;
        QSignalSpy accepted(&form, &AddWishDialog::submitSuccess);
        QSignalSpy finished(&form, &QDialog::finished);
        form.show();
        QSignalSpy logo(&form, &AddWishDialog::logoChecked);
        drop(&form, {QUrl::fromLocalFile(KwbTest::winprog("versioned.exe"))});
        QVERIFY(logo.wait(30000));
        // Kept for the comparison with the posted size, as the post is built from this text.
        const QString sizeText = form.sizeField()->text();
        form.downloadUrlField()->setText("https://example.com/versioned.exe");
        form.nicknameField()->setText("tester");
        form.emailField()->setText("tester@example.com");
        form.descriptionEdit()->setPlainText(description);
        QVERIFY(form.submitButton()->isEnabled());
        QTest::mouseClick(form.submitButton(), Qt::LeftButton);
        // Submit is disabled as soon as the run starts, so that a second click cannot send the
        // same wish again.
        QVERIFY(!form.submitButton()->isEnabled());

        // The result travels with the signal as a QVariant and is unpacked below; the wait covers
        // the check, the upload and the post together.
        QTRY_COMPARE(accepted.size(), 1);
        const WishSubmissionResult result = accepted.first().first().value<WishSubmissionResult>();
        QCOMPARE(result.getWishAppId(), QString("wish-2"));
        QVERIFY(result.getIsNewWishApp());
        QTRY_VERIFY(messages(&form).contains("Application submitted successfully"));
        QTRY_COMPARE(finished.size(), 1);
        // The form closes itself after a success, and 1 is QDialog::Accepted.
        QCOMPARE(finished.first().first().toInt(), 1);
        QCOMPARE(m_server->badSignatures(), 0);

        const QJsonObject check = m_server->lastJson(checkPath);
        QCOMPARE(check.value("appName").toString(), QString("Kavlin Versioned"));
        QCOMPARE(check.value("packageVersion").toString(), QString("1.2"));
        QCOMPARE(check.value("packageArch").toString(), machineArch());
        QCOMPARE(check.value("mac").toString(), macAddresses());
        // The check is the one request of the three that carries no signature.
        QVERIFY(!check.contains("sign"));

        const QUrlQuery upload = m_server->lastQuery(uploadPath);
        QCOMPARE(upload.queryItemValue("file_name"), QString("icon.png"));
        QVERIFY(upload.queryItemValue("file_size").toLongLong() > 0);
        // The recorded requests are gone through in order, so this ends up with the body of the
        // last upload.
        QByteArray multipart;
        for (const auto &request : m_server->requests())
            if (request.path == uploadPath)
                multipart = request.body;
        QVERIFY(multipart.contains("name=\"file\""));
        // These are the first bytes of a PNG file, which shows that the icon itself was sent and
        // not merely its name.
        QVERIFY(multipart.contains("\x89PNG"));

        const QJsonObject post = m_server->lastJson(postPath);
        QCOMPARE(post.value("from").toString(), QString("brisol"));
        // The post has to name the key that the server returned for the upload; this ties the two
        // requests together.
        QCOMPARE(post.value("iconSaveKey").toString(), QString("icon/upload-1.png"));
        QCOMPARE(post.value("appName").toString(), QString("Kavlin Versioned"));
        // The posted size comes from the text in the field, not from the file, so it carries the
        // rounding to two decimals. A text of "0.10" would be posted as 104857 bytes.
        QCOMPARE(post.value("packageSize").toVariant().toLongLong(), qint64(sizeText.toDouble() * 1024 * 1024));
        // The description is sent under the language of the current locale.
        QCOMPARE(post.value("languageInfos").toArray(),
                 QJsonArray({QJsonObject{{"lan", QLocale().name()}, {"briefInfo", description}}}));
        QCOMPARE(post.value("sign").toString(), CatalogueServer::expectedSign(post, feedbackSecret()));
    }

    void closingTheFormEndsTheRunSilently()
    {
        // The answer is held back long enough for the form to be closed while the check is still
        // under way.
        m_server->setDelay(checkPath, 1000);
        AddWishDialog form;
        form.show();
        fillFields(form);
        QVERIFY(addLogo(form, picture(m_dir, 96, 96)));
        // The run is a child of the form and works on it. Starting it directly gives the test the
        // signals of the run itself.
        auto *run = new WishSubmission(&form, &form);
        QSignalSpy ok(run, &WishSubmission::ok);
        QSignalSpy failed(run, &WishSubmission::failed);
        run->start();
        // The form is closed only after the request has reached the server; closing it earlier
        // would not test a run that is waiting for an answer.
        QTRY_COMPARE(m_server->requestCount(checkPath), 1);
        form.reject();
        // 1500 ms outlasts the 1000 ms delay, so a late answer would have had time to cause a
        // signal, a message or an upload.
        QTest::qWait(1500);
        QCOMPARE(ok.size() + failed.size(), 0);
        QVERIFY(messages(&form).isEmpty());
        QCOMPARE(m_server->requestCount(uploadPath), 0);
    }

    // Each row bends one step of the run. A checkStatus of 0 stands for an answer that comes too
    // late, an empty uploadKey and a postCode of 200 leave the server's usual answers in place,
    // and "posted" tells whether the wish goes through.
    void serverAnswers_data()
    {
        QTest::addColumn<int>("checkCode");
        QTest::addColumn<int>("checkStatus");
        QTest::addColumn<QString>("uploadKey");
        QTest::addColumn<int>("postCode");
        QTest::addColumn<int>("button"); // in the result dialog, -1: none is shown
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("posted");
        const QString network = "Please check your network connection";
        const QString content = "Content does not comply with the standards";
        // This 400 is the code inside a normal HTTP answer. The row with a checkStatus of 500 is
        // the one where HTTP itself fails.
        QTest::newRow("check 400") << 400 << 200 << "" << 200 << -1
                                   << "Submission failed due to incorrectly filled content" << false;
        QTest::newRow("check other code") << 500 << 200 << "" << 200 << -1 << network << false;
        QTest::newRow("check unreachable") << 4300 << 500 << "" << 200 << -1 << network << false;
        // The server's answer makes the run ask first: button 1 submits all the same, and button 0
        // in the next row gives up without any message.
        QTest::newRow("4301 submitted") << 4301 << 200 << "" << 200 << 1 << "Application submitted successfully"
                                        << true;
        QTest::newRow("4302 cancelled") << 4302 << 200 << "" << 200 << 0 << "" << false;
        QTest::newRow("4303 only OK") << 4303 << 200 << "" << 200 << 0 << "" << false;
        // The key has to start with "icon/" in exactly this case. These two rows expect the run to
        // stop after the upload, so no post is counted for them.
        QTest::newRow("upload key of another kind") << 4300 << 200 << "logo/1.png" << 200 << -1 << network << false;
        QTest::newRow("upload key in other case") << 4300 << 200 << "ICON/1.png" << 200 << -1 << network << false;
        QTest::newRow("post 3200") << 4300 << 200 << "" << 3200 << -1 << content << false;
        QTest::newRow("post 400") << 4300 << 200 << "" << 400 << -1 << content << false;
        QTest::newRow("post other code") << 4300 << 200 << "" << 999 << -1 << network << false;
        QTest::newRow("time-out") << 4300 << 0 << "" << 200 << -1 << "Network timeout, please try again later"
                                  << false;
    }
    void serverAnswers()
    {
        QFETCH(int, checkCode);
        QFETCH(int, checkStatus);
        QFETCH(QString, uploadKey);
        QFETCH(int, postCode);
        QFETCH(int, button);
        QFETCH(QString, message);
        QFETCH(bool, posted);
        serveCheck(checkCode);
        // The delay has to stay above the run's own limit of 10 s, or the row would see a normal
        // answer.
        if (checkStatus == 0)
            m_server->setDelay(checkPath, 12000);
        else if (checkStatus != 200)
            m_server->serveStatus(checkPath, checkStatus);
        if (!uploadKey.isEmpty())
            m_server->serve(uploadPath, QString(R"({"result":true,"code":200,"data":{"key":"%1"}})").arg(uploadKey).toUtf8(),
                            "application/json");
        if (postCode != 200)
            m_server->serve(postPath, QString(R"({"result":false,"code":%1})").arg(postCode).toUtf8(),
                            "application/json");

        AddWishDialog form;
        QSignalSpy accepted(&form, &AddWishDialog::submitSuccess);
        form.show();
        fillFields(form);
        QVERIFY(addLogo(form, picture(m_dir, 96, 96)));
        auto *run = new WishSubmission(&form, &form);
        QSignalSpy ok(run, &WishSubmission::ok);
        QSignalSpy failed(run, &WishSubmission::failed);
        run->start();
        if (button >= 0) {
            QTRY_VERIFY(openResultDialog(&form));
            Lyr::Widget::DDialog *dialog = openResultDialog(&form);
            // This answer leaves the user no choice, so the dialog has only an OK button. Its text
            // quotes just the day from wishTime, without the time.
            if (checkCode == 4303) {
                QCOMPARE(dialog->buttonCount(), 1);
                QCOMPARE(dialog->getButton(0)->text(), QString("OK"));
                QCOMPARE(dialog->message(), QString("You submitted an adaptation request for the \"Mail Pro 1.0\" App on "
                                                    "2024-05-01. Please do not submit it again!"));
            } else {
                QCOMPARE(dialog->buttonCount(), 2);
                QCOMPARE(dialog->getButton(1)->text(), QString("Submit"));
            }
            dialog->getButton(button)->click();
        }
        // The run's own time-out is 10 s.
        QTRY_COMPARE_WITH_TIMEOUT(ok.size() + failed.size(), 1, 30000);
        // Exactly one of the two signals ends a run, and the form's submitSuccess goes with ok
        // alone.
        QCOMPARE(ok.size(), posted ? 1 : 0);
        QCOMPARE(accepted.size(), posted ? 1 : 0);
        // The run was started without the Submit button, so the test shows the success message
        // itself before comparing the messages.
        if (posted)
            AddWishDialog::showMessage(&form, false, "Application submitted successfully");
        // A wish given up in the dialog still ends in failed, but must not put up a message, as
        // the user made that choice.
        if (message.isEmpty())
            QVERIFY2(messages(&form).isEmpty(), qPrintable(messages(&form).join("|")));
        else
            QCOMPARE(messages(&form), QStringList{message});
        // A post is expected if the wish went through, or if the row lets the server refuse the
        // post itself; a run that stopped earlier must not have sent one.
        QCOMPARE(m_server->requestCount(postPath), (posted || postCode != 200) ? 1 : 0);
        QCOMPARE(m_server->badSignatures(), 0);
        // Gives a wrongly repeated signal the chance to arrive before the final count confirms
        // that the run ended only once.
        QTest::qWait(50);
        QCOMPARE(ok.size() + failed.size(), 1);
    }
};

// Supplies main() with the application object; the moc include below belongs to the Q_OBJECT class
// defined in this source.
QTEST_MAIN(TestWishForm)
#include "tst_wishform.moc"
