// The program property dialog against a scripted fake backend: the name limit, what a
// rename or an icon change writes, and which folder a press on the path opens.
#include "apppropertydlg.h"

#include "fakebackend.h"

#include <widget/dlabel.h>
#include <widget/dmessagemanager.h>
#include <widgets/custombuttons.h>

#include <QApplication>
#include <QDBusConnectionInterface>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

namespace {

// The same id keys the program in script() and is handed to the dialog by fill(); a write is
// expected only while the two match in the bottle's External_Programs.
const QString uuid = QStringLiteral("5f0c2a9e-2222-4d2b-9c1e-0123456789ab");

QString json(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Types text character by character (also characters without a key of their own).
void typeText(QWidget *widget, const QString &text)
{
    // Each character goes out as its own synchronous key press, so the field has to apply its
    // limit at every step instead of once to a pasted whole. QLineEdit inserts the event's text,
    // which is why Key_unknown is enough.
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
    }
}

} // namespace

// Records the URLs the dialog hands to the desktop.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public Q_SLOTS:
    // QDesktopServices calls this by its name, so it must remain an invokable slot taking a QUrl.
    void open(const QUrl &url) { urls << url; }
};

// Each test runs against what init() scripts: a bottle whose Path is m_prefix, holding one
// program. fill() gives the dialog the matching ids, the test acts on its widgets, and the outcome
// is read back from the calls m_fake recorded or the URLs in m_urls.
class TestAppPropertyDlg : public QObject
{
    Q_OBJECT

private:
    FakeBackend m_fake;
    QTemporaryDir m_prefix;
    UrlRecorder m_urls;

    // With holdsProgram false the bottle still answers, but its External_Programs is empty, so the
    // dialog's uuid is not found there.
    void script(bool holdsProgram)
    {
        QJsonObject programs;
        if (holdsProgram)
            programs.insert(uuid, QJsonObject { { "id", uuid }, { "name", "Old" } });
        m_fake.setReply(
            "Bottles", "get", { json({ { "Path", m_prefix.path() }, { "External_Programs", programs } }) });
        m_fake.setReply("Bottles", "updateExternalProgram", { json({ { "ok", true } }) });
    }

    // The entries written so far.
    QList<QJsonObject> writes() const
    {
        // Argument 0 is the bottle name and argument 1 the entry as JSON text. A write sent to
        // another bottle is skipped here, so it shows up in the tests as a missing write.
        QList<QJsonObject> result;
        for (const auto &call : m_fake.calls("Bottles", "updateExternalProgram")) {
            if (call.args.value(0).toString() != "My Bottle")
                continue;
            result << QJsonDocument::fromJson(call.args.value(1).toString().toUtf8()).object();
        }
        return result;
    }

    // The default path names the file that initTestCase() creates under drive_c/app.
    static void fill(AppPropertyDlg &dialog, const QString &name, const QString &path = "C:\\app\\app.exe")
    {
        dialog.setProgramUuid(uuid);
        dialog.setBottleName("My Bottle");
        dialog.setVersion("1.2.3.4");
        dialog.setInfo(name, path, "zel_app_default_icon", "1 MB", "2024-05-01 10:00:00");
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The session bus could start an activatable service of this name on demand, so its
        // absence is checked before the fake starts.
        QVERIFY(!QDBusConnection::sessionBus().interface()->activatableServiceNames().value().contains(
            "com.kavlin.KavlinWineLauncher"));
        QVERIFY(m_fake.start());
        QVERIFY(m_prefix.isValid());
        QVERIFY(QDir(m_prefix.path()).mkpath("drive_c/app"));
        QVERIFY(QDir(m_prefix.path()).mkpath("dosdevices"));
        // The link target is relative to the dosdevices folder, so "../drive_c" leads to the
        // prefix's own drive_c, as in a Wine prefix.
        QVERIFY(QFile::link("../drive_c", m_prefix.filePath("dosdevices/c:")));
        QFile exe(m_prefix.filePath("drive_c/app/app.exe"));
        QVERIFY(exe.open(QIODevice::WriteOnly));
        // From here on, file URLs opened anywhere in this process go to m_urls, and no file
        // manager starts.
        QDesktopServices::setUrlHandler("file", &m_urls, "open");
    }

    // Qt Test runs this before every test function and every data row, so the counts of writes and
    // URLs start at zero for each row. Clearing the scripts also drops an error that an earlier
    // test had set.
    void init()
    {
        m_fake.clearScripts();
        m_fake.clearCalls();
        m_urls.urls.clear();
        script(true);
    }

    void typedNameIsCut_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        // The rows show a limit of 30 in which a Han character weighs 2: 15 of them make 30, and a
        // 16th would make 32.
        const QString han20 = QString(20, QChar(0x4E2D));
        QTest::newRow("20 Han characters keep 15") << han20 << QString(15, QChar(0x4E2D));
        QTest::newRow("35 Latin letters keep 30") << QString(35, 'a') << QString(30, 'a');
        // 29 letters weigh 29; the Han character would bring that to 31, so it is dropped whole
        // and one unit stays unused.
        QTest::newRow("mixed: a Han character does not cross the limit")
            << QString(29, 'a') + QChar(0x4E2D) << QString(29, 'a');
        // U+3042 is a Hiragana letter, not a Han character, so 30 of the 35 fit.
        QTest::newRow("outside the range weighs 1")
            << QString(35, QChar(0x3042)) << QString(30, QChar(0x3042));
        QTest::newRow("short name unchanged") << "Notepad++"
                                              << "Notepad++";
    }

    // Typing into the name field, then Return: the field and both labels hold the cut
    // name, and it is written once.
    void typedNameIsCut()
    {
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        AppPropertyDlg dialog;
        fill(dialog, "Old");
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));

        dialog.editButton()->click();
        QVERIFY(dialog.nameEdit()->isVisible());
        QVERIFY(!dialog.nameLabel()->isVisible());
        dialog.nameEdit()->clear();
        typeText(dialog.nameEdit(), typed);
        QCOMPARE(dialog.nameEdit()->text(), kept);
        // The labels are compared before Return, so they must follow the field while it is being
        // typed in.
        QCOMPARE(dialog.nameLabel()->text(), kept);
        QCOMPARE(dialog.titleLabel()->text(), kept);

        QTest::keyClick(dialog.nameEdit(), Qt::Key_Return);
        QVERIFY(!dialog.nameEdit()->isVisible());
        QVERIFY(dialog.nameLabel()->isVisible());
        // QLineEdit can report the end of editing for Return and again for lost focus; the count
        // catches a name saved twice.
        QCOMPARE(writes().size(), 1);
        const QJsonObject written = writes().first();
        QCOMPARE(written.value("id").toString(), uuid);
        QCOMPARE(written.value("name").toString(), kept);
        QCOMPARE(written.value("icon").toString(), QString("zel_app_default_icon"));
        // Exactly id, name and icon are sent; an additional key would fail here.
        QCOMPARE(written.size(), 3);
    }

    void escapeKeepsAndSavesTypedName()
    {
        AppPropertyDlg dialog;
        fill(dialog, "Old");
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // A press on the name label starts the editing too.
        QTest::mouseClick(dialog.nameLabel(), Qt::LeftButton);
        QVERIFY(dialog.nameEdit()->isVisible());
        // With everything selected, the first typed character replaces the old name instead of
        // adding to it.
        dialog.nameEdit()->selectAll();
        typeText(dialog.nameEdit(), "New Name");
        QTest::keyClick(dialog.nameEdit(), Qt::Key_Escape);
        QVERIFY(dialog.isVisible()); // Escape ends the editing, not the dialog
        QCOMPARE(dialog.nameLabel()->text(), QString("New Name"));
        QCOMPARE(writes().size(), 1);
        QCOMPARE(writes().first().value("name").toString(), QString("New Name"));
    }

    // A stored name over the limit: the title shows it cut, the name label in full, and
    // an icon change saves the full name with the new icon.
    void iconChangeKeepsFullName()
    {
        const QString name40(40, 'x');
        AppPropertyDlg dialog;
        fill(dialog, name40);
        QCOMPARE(dialog.titleLabel()->text(), QString(30, 'x'));
        QCOMPARE(dialog.nameLabel()->text(), name40);

        const QString icon = m_prefix.filePath("icon.png");
        QImage image(16, 16, QImage::Format_ARGB32);
        image.fill(Qt::red);
        QVERIFY(image.save(icon));
        dialog.setIconFile(icon);
        QCOMPARE(dialog.iconPath(), icon);
        // Setting the icon writes at once, with no separate save step.
        QCOMPARE(writes().size(), 1);
        QCOMPARE(writes().first().value("name").toString(), name40);
        QCOMPARE(writes().first().value("icon").toString(), icon);
    }

    void programNotInBottleWritesNothing()
    {
        script(false);
        AppPropertyDlg dialog;
        fill(dialog, "Old");
        dialog.setIconFile("/usr/share/icons/other.png");
        QCOMPARE(dialog.iconPath(), QString("/usr/share/icons/other.png"));
        // This looks at the raw calls, not writes(), so a write to any bottle would fail the test.
        QVERIFY(m_fake.calls("Bottles", "updateExternalProgram").isEmpty());
    }

    // A write the backend refused keeps what was edited, and says that it was not saved.
    void refusedWriteKeepsEditedValues()
    {
        // The refused call is still recorded, which lets the test tell a failed write from one
        // never tried.
        m_fake.setError("Bottles", "updateExternalProgram");
        AppPropertyDlg dialog;
        fill(dialog, "Old");
        dialog.setIconFile("/tmp/new.png");
        QCOMPARE(m_fake.calls("Bottles", "updateExternalProgram").size(), 1);
        QCOMPARE(dialog.iconPath(), QString("/tmp/new.png"));
        QCOMPARE(dialog.nameLabel()->text(), QString("Old"));
        QStringList shown;
        for (auto *floating : dialog.findChildren<Lyr::Widget::DFloatingMessage *>())
            shown << floating->message();
        // Comparing the whole list demands exactly one message with this text.
        QCOMPARE(shown, QStringList{"The name and icon could not be saved."});
    }

    void emptyVersionHidesGroup()
    {
        AppPropertyDlg dialog;
        fill(dialog, "Old");
        dialog.show();
        // isVisible() is true only when the parents are shown as well, hence the show() before it.
        QVERIFY(dialog.versionGroup()->isVisible());
        dialog.setVersion(QString());
        QVERIFY(!dialog.versionGroup()->isVisible());
    }

    void pathOpensFolder_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("folder"); // relative to the prefix when not absolute
        QTest::newRow("drive path") << "C:\\app\\app.exe"
                                    << "drive_c/app";
        // The folder on disk is "app", so on a case-sensitive file system "APP" must be matched
        // without regard to case.
        QTest::newRow("drive path, other case") << "c:\\APP\\app.exe"
                                                << "drive_c/app";
        QTest::newRow("bare drive opens the drive") << "C:"
                                                    << "drive_c";
        QTest::newRow("bare drive with backslash") << "C:\\"
                                                   << "drive_c";
        // The C++ literal stands for c: followed by two backslashes.
        QTest::newRow("bare drive, lower case") << "c:\\\\"
                                                << "drive_c";
        QTest::newRow("unix path unchanged") << "/usr/bin/env"
                                             << "/usr/bin";
    }

    void pathOpensFolder()
    {
        QFETCH(QString, path);
        QFETCH(QString, folder);
        AppPropertyDlg dialog;
        fill(dialog, "Old", path);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTest::mouseClick(dialog.pathLabel(), Qt::LeftButton);
        QCOMPARE(m_urls.urls.size(), 1);
        // canonicalPath() resolves symbolic links, so a URL that still went through dosdevices/c:
        // would not compare equal to the drive_c folder.
        const QString expected
            = QDir(folder.startsWith('/') ? folder : QDir(m_prefix.path()).filePath(folder)).canonicalPath();
        QCOMPARE(m_urls.urls.first(), QUrl::fromLocalFile(expected));
    }

    // Even a Unix path, which needs no drive lookup, opens nothing when the bottle cannot be read.
    // The check can follow the click directly, since pathOpensFolder() finds its URL recorded as
    // soon as mouseClick() returns.
    void noBottlePathOpensNothing()
    {
        m_fake.setError("Bottles", "get");
        AppPropertyDlg dialog;
        fill(dialog, "Old", "/usr/bin/env");
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTest::mouseClick(dialog.pathLabel(), Qt::LeftButton);
        QVERIFY(m_urls.urls.isEmpty());
    }
};

QTEST_MAIN(TestAppPropertyDlg)
#include "tst_apppropertydlg.moc"
