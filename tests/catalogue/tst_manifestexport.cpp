// The install manifest export against the real daemon: the OK rule, the request and the
// written manifest, the saved form restored for any program of the bottle (without the
// contributor, who stays scrambled in the bookkeeping), a failed export shown with the
// dialog kept open, and the exported manifest installing again through "setupYaml".
#include "deliveryfixture.h"
#include "fakedesktopservices.h"
#include "kwbtest.h"
#include "../library/libraryfixture.h"

#include <backend/appsubmissioninfo.h>
#include <backend/bottlereaders.h>
#include <backend/bottlesconfig.h>
#include <backend/installermanager.h>
#include <catalogue/contactscrambling.h>
#include <catalogue/exportyamldialog.h>
#include <catalogue/manifestexportform.h>
#include <catalogue/submitappinfoformwidgets.h>

#include <widget/dtextedit.h>

#include <QAbstractButton>
#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QUrl>
#include <QtTest>

using namespace DeliveryFixture;

// The slots run in the order they are declared and depend on it: the export slot leaves its
// manifest path in m_manifest and a saved form in the bottle's folder, and the later slots meet
// both. Run alone, the reinstalling slot stops at its first check after the Wine requirement.
class TestManifestExport : public QObject
{
    Q_OBJECT

private:
    CatalogueServer m_server;
    // The recorded items add up over the whole run, so a later slot has to compare against the
    // count it started with.
    FakeDesktopServices m_desktop;
    QString m_manifest;

    // There is one file for the whole bottle and not one for each program, which is why another
    // program's dialog is restored from it.
    static QString savedFormFile()
    {
        return LibraryFixture::bottleFolder(bottle) + "/dump-manifest.json";
    }

    // Fills in everything but the category, whose entries arrive from the server later. The spaces
    // around the introduction are there to tell the text as typed from the trimmed text in the
    // manifest.
    static void fill(ExportYamlDialog &dialog)
    {
        dialog.introductionField()->setPlainText("  Prints its version.  ");
        dialog.downloadUrlField()->setText("https://downloads.example.com/versioned.exe");
        dialog.sizeField()->setText("12.5");
        dialog.contributorField()->setText("kavlintester");
        dialog.emailField()->setText("ann@example.org");
    }

private Q_SLOTS:
    // A failure here makes Qt Test skip the remaining slots, which could not work without the
    // server, the desktop service or the bottle.
    void initTestCase()
    {
        QVERIFY(m_desktop.start(FakeDesktopServices::FileManager));
        QVERIFY(useCatalogueServer(m_server));
        QVERIFY(writeBottle());
    }

    // Each refused row spoils a single field of an otherwise complete form, so the disabled button
    // can be put down to that field.
    void okNeedsEveryField_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<int>("category");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("complete") << "ann@example.org" << 1 << true;
        QTest::newRow("no category") << "ann@example.org" << 0 << false;
        QTest::newRow("one-letter top-level domain") << "ann@example.o" << 1 << false;
    }

    void okNeedsEveryField()
    {
        QFETCH(QString, email);
        QFETCH(int, category);
        QFETCH(bool, enabled);
        ExportYamlDialog dialog;
        // Button 1 is the OK button; it starts out disabled, before any field has been filled.
        QVERIFY(!dialog.getButton(1)->isEnabled());
        dialog.setAppInfo(bottle, versioned, "Kavlin Versioned", QIcon());
        dialog.show();
        // Two entries are the prompt and the one served category. Choosing index 1 before they are
        // there would not select a category.
        QTRY_COMPARE(dialog.categoryField()->count(), 2);
        fill(dialog);
        // This must follow fill(), which would otherwise overwrite the row's address.
        dialog.emailField()->setText(email);
        dialog.categoryField()->setCurrentIndex(category);
        QCOMPARE(dialog.getButton(1)->isEnabled(), enabled);
        dialog.reject();
        // Takes away any form saved by this row, so that the next dialog for the bottle does not
        // start out filled in and with an extra category entry.
        QFile::remove(savedFormFile());
    }

    void exportWritesAndRestoresItsForm()
    {
        {
            ExportYamlDialog dialog;
            QSignalSpy finished(&dialog, &QDialog::finished);
            dialog.setAppInfo(bottle, versioned, "Kavlin Versioned", QIcon());
            dialog.show();
            QCOMPARE(dialog.title(), QStringLiteral("Export Configuration"));
            QTRY_COMPARE(dialog.categoryField()->count(), 2);
            fill(dialog);
            dialog.categoryField()->setCurrentIndex(1);
            QVERIFY(dialog.getButton(1)->isEnabled());
            // The export is done by the time click() returns, as the signal count right below is
            // read without waiting.
            dialog.getButton(1)->click();
            QCOMPARE(finished.count(), 1);
            QCOMPARE(finished.at(0).at(0).toInt(), int(QDialog::Accepted));
            // The path is read while the dialog exists. The scope then ends it, so the checks on
            // the files run without the dialog.
            m_manifest = dialog.exportedPath();
        }
        QVERIFY(m_manifest.startsWith(LibraryFixture::bottleFolder(bottle)));
        // The call to the file manager reaches the recorder with a delay, unlike the export
        // itself, and so has to be waited for.
        QTRY_COMPARE(m_desktop.shownItems().size(), 1);
        QCOMPARE(m_desktop.shownItems().at(0).uris, QStringList({QUrl::fromLocalFile(m_manifest).toString()}));
        QFile manifest(m_manifest);
        QVERIFY(manifest.open(QIODevice::ReadOnly));
        const QByteArray yaml = manifest.readAll();
        QVERIFY(yaml.contains("Prints its version."));
        QVERIFY(!yaml.contains("  Prints"));
        // The size is exported in bytes: 12.5 * 1024 * 1024 = 13107200. The saved form keeps the
        // typed "12.5" instead.
        QVERIFY(yaml.contains("13107200"));
        QVERIFY(yaml.contains("Games"));

        // The saved form: texts as typed, no contributor.
        QFile saved(savedFormFile());
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QJsonObject form = QJsonDocument::fromJson(saved.readAll()).object();
        QCOMPARE(form.value("introduction").toString(), QStringLiteral("  Prints its version.  "));
        QCOMPARE(form.value("packageSize").toString(), QStringLiteral("12.5"));
        QCOMPARE(form.value("category").toString(), QStringLiteral("Games"));
        QCOMPARE(form.value("programUuid").toString(), versioned);
        QVERIFY(!form.contains("contributor"));
        QVERIFY(!form.contains("contributorEmail"));
        // The contributor is filed under the program's id and not the bottle, and in scrambled
        // form.
        QCOMPARE(AppSubmissionInfo::instance()->loadSubmitInfo(versioned).value("contributorEmail").toString(),
                 scrambleContact("ann@example.org"));

        // Another program of the bottle gets the bottle's form; the export names that program.
        ExportYamlDialog again;
        // The saved form is read by setAppInfo(), so the fields can be compared before the dialog
        // is shown and before the server has listed its categories.
        again.setAppInfo(bottle, invited, "Kavlin Invited", QIcon());
        QCOMPARE(again.introductionField()->toPlainText(), QStringLiteral("  Prints its version.  "));
        QCOMPARE(again.sizeField()->text(), QStringLiteral("12.5"));
        QCOMPARE(again.categoryField()->currentText(), QStringLiteral("Games"));
        QCOMPARE(again.form().programUuid, invited);
        again.show();
        // The restored category already stands at index 1 when the server's list is added, so the
        // prompt, the restored entry and the fetched one make 3. The selection must not move when
        // that happens.
        QTRY_COMPARE(again.categoryField()->count(), 3);
        QCOMPARE(again.categoryField()->currentIndex(), 1);
        again.reject();
    }

    void failedExportKeepsTheDialogOpen()
    {
        ExportYamlDialog dialog;
        QSignalSpy finished(&dialog, &QDialog::finished);
        // The bottle exists but this program does not, so the form can be completed and the
        // failure comes from the export.
        dialog.setAppInfo(bottle, "no-such-program", "Ghost", QIcon());
        dialog.show();
        // The box holds 2 entries without a saved form and 3 with a restored category. At least 2
        // therefore works whether or not the export slot has run.
        QTRY_VERIFY(dialog.categoryField()->count() >= 2);
        fill(dialog);
        dialog.categoryField()->setCurrentIndex(1);
        const int shown = m_desktop.shownItems().size();
        // The expected warning has to be announced before the click that causes it. The test also
        // fails if the warning does not come.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Failed to dump manifest: "));
        dialog.getButton(1)->click();
        // The dialog must neither finish nor hide, so that the user can correct the form and try
        // again.
        QCOMPARE(finished.count(), 0);
        QVERIFY(dialog.isVisible());
        const QStringList messages = floatingMessages(&dialog);
        QCOMPARE(messages.size(), 1);
        QVERIFY(messages.at(0).startsWith("Failed to export the manifest"));
        QCOMPARE(m_desktop.shownItems().size(), shown);
        dialog.reject();
    }

    // The exported manifest sets up a new bottle.
    void exportedManifestInstallsAgain()
    {
        KWB_REQUIRE_WINE();
        QVERIFY(!m_manifest.isEmpty());
        QFile file(m_manifest);
        QVERIFY(file.open(QIODevice::ReadOnly));
        InstallerManager *installer = InstallerManager::instance();
        // Both spies are in place before the setup starts, so an early signal cannot be missed.
        QSignalSpy succeeded(installer, &InstallerManager::setupSuccessed);
        QSignalSpy failed(installer, &InstallerManager::setupFailed);
        const QString target = QStringLiteral("program-roundtrip");
        // The manifest is passed as base64. That is plain ASCII, so turning it into a QString
        // through Latin-1 cannot alter any byte of the YAML.
        installer->setupYaml(target, QString::fromLatin1(file.readAll().toBase64()));
        // Either signal ends the wait, so a failed setup is reported at once instead of after the
        // full 300000 ms, which is five minutes.
        QTRY_VERIFY_WITH_TIMEOUT(succeeded.count() + failed.count() > 0, 300000);
        // The second argument of setupFailed becomes the failure text. It is read only when a
        // signal was recorded, because at(0) on an empty spy is invalid.
        QVERIFY2(failed.isEmpty(), failed.isEmpty() ? "" : qPrintable(failed.at(0).at(1).toString()));
        // The manifest names no installer, so the program's files are the user's to bring:
        // the bottle is made with the manifest's runner and settings.
        QVERIFY(BottlesConfig::instance()->list().contains(target));
        QVERIFY(!bottlePath(target).isEmpty());
    }
};

// Supplies main() and the application object; the moc include after it is needed for a Q_OBJECT
// class defined in a source file.
QTEST_MAIN(TestManifestExport)
#include "tst_manifestexport.moc"
