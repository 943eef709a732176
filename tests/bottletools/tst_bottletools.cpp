/*
 * Drives the executable chooser, the file association export and the offline component dialogs
 * against the backend on the session bus, then checks the stored bottle configuration, the files
 * on disk and the desktop's own settings. Setup serves a component index from this process, puts
 * its address into the bus's activation environment, writes two bottles by hand and has the
 * backend create a third. The tests share these bottles and run in the order they are declared,
 * and some count on entries that earlier ones added. Modal dialogs are answered by timers armed
 * before the call that opens them. Because the repository lives in this process, waits for
 * downloads must keep the event loop turning.
 */
#include "httpfixture.h"
#include "kwbtest.h"

#include <chooseexecutabledialog.h>
#include <fileassociations.h>
#include <fileassosiationsexportdialog.h>
#include <offlinecomponentsdialog.h>
#include <offlinecomponentslistview.h>
#include <offlinecomponentsmodel.h>

#include <backend/bottlesconfig.h>
#include <backend/offlinedependency.h>
#include <core/appconstants.h>
#include <core/appsettings.h>
#include <launch/wineprocessinfo.h>
#include <launch/run/winefilehandler.h>
#include <machinepaths.h>
#include <widgets/custombuttons.h>
#include <widget/dmessagemanager.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingReply>
#include <QDir>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTimer>
#include <QMimeDatabase>
#include <QtTest>

#include <signal.h>

namespace {

// Answers the next file dialog: opens the folder, types the names (none: the folder
// itself is chosen) and accepts.
void answerFileDialog(const QString &folder, const QStringList &names)
{
    // The timer is armed before the dialog exists and fires inside the dialog's own event loop. It
    // looks again at each tick until the active modal widget is a visible file dialog.
    auto *timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, timer, [timer, folder, names] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        // The timer is still emitting the signal that runs this slot, so it can't be deleted
        // outright. Scheduling its end before accepting means one call answers one dialog.
        timer->deleteLater();
        dialog->setDirectory(folder);
        QStringList quoted;
        for (const QString &name : names)
            quoted << QLatin1Char('"') + name + QLatin1Char('"');
        // The line edit is found by its object name in Qt's own widget dialog. One name goes in
        // bare, two become "kwboff.tar" "kwboffbase.tar" in quotes, which the dialog splits into
        // two files, and an empty list clears the text so that the folder itself is taken.
        if (auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
            edit->setText(names.size() == 1 ? names.first() : quoted.join(QLatin1Char(' ')));
        // QFileDialog makes accept() protected while QDialog has it public. The call is virtual,
        // so the file dialog's own version still runs.
        static_cast<QDialog *>(dialog)->accept();
    });
    timer->start(50);
}

// Presses the button with the text in the next modal toolkit dialog.
void answerDialog(const QString &buttonText)
{
    // This one also polls until its dialog appears. It goes on looking while the modal widget has
    // no button with exactly this text.
    auto *timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, timer, [timer, buttonText] {
        QWidget *modal = QApplication::activeModalWidget();
        // File dialogs are passed over, so this timer can be armed together with
        // answerFileDialog() when a warning follows the choice of files, as the import test does.
        if (!modal || !modal->isVisible() || qobject_cast<QFileDialog *>(modal))
            return;
        for (QAbstractButton *button : modal->findChildren<QAbstractButton *>()) {
            if (button->text() == buttonText) {
                timer->deleteLater();
                button->click();
                return;
            }
        }
    });
    timer->start(50);
}

// Builds an archive with a single member through Python's tarfile module and returns its bytes.
// The data travels as a command line argument, so it has to be text without null bytes. An empty
// result means failure: either the script ended with an error or there is no archive to open,
// which also covers a python3 that did not start.
QByteArray tarOf(const QString &inner, const QByteArray &data)
{
    QTemporaryDir dir;
    QProcess python;
    // The member's size must be set by hand, because addfile() copies just that many bytes and a
    // new TarInfo starts at 0. For "BASE" it is 4.
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import io, sys, tarfile\n"
                                 "t = tarfile.open(sys.argv[1], 'w')\n"
                                 "i = tarfile.TarInfo(sys.argv[2]); i.size = len(sys.argv[3].encode())\n"
                                 "t.addfile(i, io.BytesIO(sys.argv[3].encode()))\nt.close()\n"),
                  dir.filePath(QStringLiteral("x.tar")), inner, QString::fromUtf8(data)});
    python.waitForFinished();
    QFile file(dir.filePath(QStringLiteral("x.tar")));
    return python.exitCode() == 0 && file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString sha(const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

// The stored programs, keyed by their id. A bottle without the entry gives an empty object, so
// callers can count and search without a check.
QJsonObject programs(const QString &bottle)
{
    return BottlesConfig::instance()->get(bottle).value(QStringLiteral("External_Programs")).toObject();
}

// The ids are not known to callers that start from a file, so this goes through the values. The
// path is compared as text: two spellings of one file count as different paths.
std::optional<QJsonObject> programWithPath(const QString &bottle, const QString &path)
{
    const QJsonObject all = programs(bottle);
    for (const QJsonValue &value : all) {
        if (value.toObject().value(QStringLiteral("path")).toString() == path)
            return value.toObject();
    }
    return std::nullopt;
}

} // namespace

// The bottle tools against the real daemon: a real Wine bottle for the executables and
// file associations, two plain bottles for the offline components, and a loopback
// component repository.
class TestBottleTools : public QObject
{
    Q_OBJECT

    const QString m_bottle = QStringLiteral("tools-bottle");
    // The export reads its components from this bottle, and the import puts them into the other,
    // which starts with none.
    const QString m_from = QStringLiteral("offline-from");
    const QString m_into = QStringLiteral("offline-into");
    // Stays empty until the backend has created the Wine bottle, and cleanupTestCase() uses that
    // to tell whether there is a prefix to shut down.
    QString m_prefix;
    QTemporaryDir m_dir;
    // Answers from this process's event loop, so a blocking call to a backend that is itself
    // waiting for a download would hold up both sides.
    HttpFixture m_http;

    // Writes a bottle's configuration without asking the backend to create one, so there is no
    // Wine prefix behind it. The content is JSON under a YAML name, which works because a YAML
    // parser reads such JSON as well. The system32 folder is made too, as the imported DLL is
    // later looked for there. False means that the folder or the file could not be written.
    static bool writeBottle(const QString &bottle, const QJsonArray &installed)
    {
        const QString folder = MachinePaths::bottlesDir() + QLatin1Char('/') + bottle;
        const QJsonObject config{{"Name", bottle}, {"Runner", "kavlin-wine10-stable"}, {"Windows", "win10"},
                                 {"External_Programs", QJsonObject()}, {"Installed_Dependencies", installed}};
        if (!QDir().mkpath(folder + QStringLiteral("/drive_c/windows/system32")))
            return false;
        QFile file(folder + QStringLiteral("/bottle.yml"));
        return file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(config).toJson()) > 0;
    }

    // Shows the dialog for the test's bottle and waits for its list.
    QListView *openChooser(ChooseExecutableDialog &dialog)
    {
        // The spy is set up before loading starts, so a signal sent during loadPrograms() itself
        // is counted too.
        QSignalSpy loaded(&dialog, &ChooseExecutableDialog::programsLoaded);
        const KwbTest::DaemonWatch daemon;
        dialog.loadPrograms(m_bottle);
        dialog.show();
        // The wait ends when the list is loaded, when the backend has left the bus or after 120
        // seconds. An empty text means success. Otherwise the reason is logged and the caller gets
        // a null pointer, which it must check.
        const QString why = KwbTest::waitUnlessFailed([&] { return !loaded.isEmpty(); }, [&] { return daemon.left(); }, 120000);
        if (!why.isEmpty())
            qWarning("the programs were not loaded: %s", qPrintable(why));
        return why.isEmpty() ? dialog.findChild<QListView *>() : nullptr;
    }

    // The relative path counts from drive_c, and missing folders are made first. QFile::copy()
    // does not overwrite, so false also means that the target was already there.
    bool copyInto(const QString &winprog, const QString &relative)
    {
        const QString target = m_prefix + QStringLiteral("/drive_c/") + relative;
        QDir().mkpath(QFileInfo(target).absolutePath());
        return QFile::copy(KwbTest::winprog(winprog), target);
    }

private Q_SLOTS:
    void initTestCase()
    {
        KWB_REQUIRE_WINE();
        QVERIFY(m_dir.isValid());
        // The repository, known to the daemon before it starts.
        QVERIFY(m_http.listen());
        const QByteArray base = tarOf(QStringLiteral("system32/kwboffbase.dll"), "BASE");
        const QByteArray dep = tarOf(QStringLiteral("system32/kwboff.dll"), "OFF");
        QVERIFY(!base.isEmpty() && !dep.isEmpty());
        m_http.serve(QStringLiteral("/kwboffbase.tar"), base);
        m_http.serve(QStringLiteral("/kwboff.tar"), dep);
        // kwboff depends on kwboffbase, which gives the tests a dependency to name and to miss.
        // kwbgone is listed in the index but no archive is served for it, so its download has to
        // fail.
        const QJsonObject index{{"dependencies",
                                 QJsonObject{{"kwboffbase", QJsonObject{{"url", "kwboffbase.tar"}, {"sha256", sha(base)}}},
                                             {"kwboff", QJsonObject{{"url", "kwboff.tar"}, {"sha256", sha(dep)},
                                                                    {"depends", QJsonArray{"kwboffbase"}}}},
                                             {"kwbgone", QJsonObject{{"url", "kwbgone.tar"}, {"sha256", QString(64, '0')}}}}}};
        m_http.serve(QStringLiteral("/index.json"), QJsonDocument(index).toJson(), "application/json");
        // The bus method takes a map of strings to strings, and QtDBus can marshal that type only
        // once it is registered.
        qDBusRegisterMetaType<QMap<QString, QString>>();
        // The bus hands this environment to services it starts from now on, and a running process
        // keeps its old one. The call must therefore come before the first request that starts the
        // backend.
        QDBusMessage env = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                          QStringLiteral("org.freedesktop.DBus"), QStringLiteral("UpdateActivationEnvironment"));
        env << QVariant::fromValue(QMap<QString, QString>{{"KAVLIN_WINE_COMPONENTS_URL", m_http.url("/index.json").toString()}});
        QCOMPARE(QDBusConnection::sessionBus().call(env).type(), QDBusMessage::ReplyMessage);

        QVERIFY(writeBottle(m_from, {"kwboff", "kwboffbase", "kwbgone"}));
        QVERIFY(writeBottle(m_into, {}));

        QDBusMessage created = BottlesConfig::instance()->call(QStringLiteral("createBottles"), m_bottle, QString());
        QVERIFY2(created.type() == QDBusMessage::ReplyMessage, qPrintable(created.errorMessage()));
        // Failure can show in two places: as a D-Bus error, checked above, or as a normal reply
        // whose JSON text has no true "ok".
        QVERIFY2(QJsonDocument::fromJson(created.arguments().value(0).toString().toUtf8()).object().value("ok").toBool(),
                 qPrintable(created.arguments().value(0).toString()));
        m_prefix = BottlesConfig::instance()->get(m_bottle).value(QStringLiteral("Path")).toString();
        QVERIFY(QFile::exists(m_prefix + QStringLiteral("/system.reg")));
        // The copies play different parts. versioned.exe carries a product name, setup.exe is a
        // console program without one, window.exe later opens the documents, and kwbtool.exe under
        // Program Files is the one the backend's search has to find.
        QVERIFY(copyInto(QStringLiteral("versioned.exe"), QStringLiteral("Kwb Apps/versioned.exe")));
        QVERIFY(copyInto(QStringLiteral("console.exe"), QStringLiteral("Kwb Apps/setup.exe")));
        QVERIFY(copyInto(QStringLiteral("window.exe"), QStringLiteral("Kwb Apps/window.exe")));
        QVERIFY(copyInto(QStringLiteral("console.exe"), QStringLiteral("Program Files/Kwb Tool/kwbtool.exe")));
    }

    void cleanupTestCase()
    {
        // "wineserver -k" ends the processes still running in this prefix. If setup stopped before
        // the bottle was created, there is nothing to end.
        if (!m_prefix.isEmpty())
            KwbTest::run(QStringLiteral("wineserver"), {QStringLiteral("-k")}, 30000, {QStringLiteral("WINEPREFIX=") + m_prefix});
    }

    // A program the backend found in the bottle is added as it is; one picked from disk is
    // named from its version resource.
    void choosesExecutables()
    {
        {
            ChooseExecutableDialog dialog(QStringLiteral("Adding application shortcuts"));
            QListView *list = openChooser(dialog);
            QVERIFY(list);
            QCOMPARE(list->model()->index(0, 0).data().toString(), QStringLiteral("Click to search"));
            // The search starts at row 1 because row 0 is the entry that opens the file dialog. If
            // kwbtool is not listed, row stays -1 and the check below fails.
            int row = -1;
            for (int r = 1; r < list->model()->rowCount(); ++r) {
                if (list->model()->index(r, 0).data().toString() == QLatin1String("kwbtool"))
                    row = r;
            }
            QVERIFY(row > 0);
            // Row 0 has no discovered entry behind it, so list row r belongs to entry r - 1: row 1
            // is entry 0.
            const QJsonObject found = dialog.discoveredEntries().at(row - 1);
            QVERIFY(found.value(QStringLiteral("auto_discovered")).toBool());
            list->setCurrentIndex(list->model()->index(row, 0));
            // The first button is just a starting value; the loop replaces it with the one whose
            // accessible name is "ok_btn".
            auto *ok = dialog.findChild<QPushButton *>();
            for (QPushButton *button : dialog.findChildren<QPushButton *>()) {
                if (button->accessibleName() == QLatin1String("ok_btn"))
                    ok = button;
            }
            QVERIFY(ok->isEnabled());
            // The press alone has to add the program: the configuration is checked while the
            // button is still held, and the release follows after that.
            QTest::mousePress(ok, Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(programs(m_bottle).contains(found.value(QStringLiteral("id")).toString()), 30000);
            QJsonObject stored = programs(m_bottle).value(found.value(QStringLiteral("id")).toString()).toObject();
            // The marker belongs to the list of finds and must not reach the stored entry, while
            // id and path are kept.
            QVERIFY(!stored.contains(QStringLiteral("auto_discovered")));
            QCOMPARE(stored.value(QStringLiteral("path")), found.value(QStringLiteral("path")));
            QTest::mouseRelease(ok, Qt::LeftButton);
        }

        // Row 0 and "Next Step" open the file dialog.
        const QString picked = m_prefix + QStringLiteral("/drive_c/Kwb Apps/versioned.exe");
        {
            ChooseExecutableDialog dialog(QStringLiteral("Adding application shortcuts"));
            QListView *list = openChooser(dialog);
            QVERIFY(list);
            list->setCurrentIndex(list->model()->index(0, 0));
            // Armed first, because onOkBtnClicked() comes back only after the file dialog has been
            // answered.
            answerFileDialog(QFileInfo(picked).absolutePath(), {QStringLiteral("versioned.exe")});
            dialog.onOkBtnClicked();
            QVERIFY(!dialog.isVisible());
        }
        // No wait is needed here: the entry must be stored by the time onOkBtnClicked() has
        // returned.
        const auto added = programWithPath(m_bottle, picked);
        QVERIFY(added);
        QCOMPARE(added->value(QStringLiteral("name")).toString(), QStringLiteral("Kavlin Versioned"));
    }

    // Paths already in the bottle (a Windows path compared in its Unix form) add nothing;
    // a file without a product name is named by its file name.
    void addsOnlyNewPrograms()
    {
        // Relies on choosesExecutables() having added kwbtool.exe and versioned.exe. Of the three
        // paths passed below only setup.exe is new, so the count grows by one and not by three.
        const int before = programs(m_bottle).size();
        const QString tool = m_prefix + QStringLiteral("/dosdevices/c:/Program Files/Kwb Tool/kwbtool.exe");
        const QString versioned = m_prefix + QStringLiteral("/drive_c/Kwb Apps/versioned.exe");
        const QString setup = m_prefix + QStringLiteral("/drive_c/Kwb Apps/setup.exe");
        ChooseExecutableDialog::addExternalProgram(m_bottle, {tool, versioned, setup});
        QCOMPARE(programs(m_bottle).size(), before + 1);
        QCOMPARE(programWithPath(m_bottle, setup)->value(QStringLiteral("name")).toString(), QStringLiteral("setup.exe"));
        // The same file through another folder is another path.
        ChooseExecutableDialog::addExternalProgram(m_bottle, {m_prefix + QStringLiteral("/drive_c/Program Files/Kwb Tool/kwbtool.exe")});
        // The link dosdevices/c: is not resolved for the comparison, so the drive_c spelling adds
        // a second entry for kwbtool.exe: setup.exe and this one make two more than before.
        QCOMPARE(programs(m_bottle).size(), before + 2);
    }

    // An association a program registered in the prefix is listed, exported, and the
    // desktop then opens such documents with the bottle's program, through the built
    // program's "--open".
    void exportsAndOpensAssociations()
    {
        const QStringList env{QStringLiteral("WINEPREFIX=") + m_prefix, QStringLiteral("WINEDEBUG=-all"),
                              QStringLiteral("WINELOADER=") + KwbTest::wine()};
        // The keys form a chain: the extension names the type KavlinTest.Doc and its MIME type,
        // and KavlinTest.Doc holds the description and the command, where "%1" stands for the
        // document. "/ve" sets a key's default value.
        const QList<QStringList> adds{
            {"HKLM\\Software\\Classes\\.kwbt", "/ve", "/d", "KavlinTest.Doc"},
            {"HKLM\\Software\\Classes\\.kwbt", "/v", "Content Type", "/d", "application/x-kwbtest"},
            {"HKLM\\Software\\Classes\\KavlinTest.Doc", "/ve", "/d", "Kavlin Test Document"},
            {"HKLM\\Software\\Classes\\KavlinTest.Doc\\shell\\open\\command", "/ve", "/d",
             "\"C:\\Kwb Apps\\window.exe\" 60 400 300 \"%1\""}};
        for (const QStringList &add : adds)
            QCOMPARE(KwbTest::run(KwbTest::wine(), QStringList{"reg", "add"} + add + QStringList{"/f"}, 60000, env).exitCode, 0);
        // The server holds the registry in memory and writes it to the prefix's files at the
        // latest when it ends. Waiting for that end puts the new keys on disk before they are
        // scanned.
        KwbTest::run(QStringLiteral("wineserver"), {QStringLiteral("-w")}, 60000, env);

        // A finished run makes the daemon read the registry again.
        BottlesConfig::instance()->scanApplicationLinks(m_bottle, QDateTime::currentDateTime());
        QVERIFY(bottleHasFileAssociations(m_bottle));

        // The program that opens the documents is one of the bottle's programs.
        const QString opener = m_prefix + QStringLiteral("/drive_c/Kwb Apps/window.exe");
        ChooseExecutableDialog::addExternalProgram(m_bottle, {opener});
        const auto openerEntry = programWithPath(m_bottle, opener);
        QVERIFY(openerEntry);
        // The window the dialog is opened from, where the export's outcome is said.
        QWidget window;
        window.resize(600, 400);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QPointer<FileAssosiationsExportDialog> dialog = FileAssosiationsExportDialog::showForBottle(m_bottle, &window);
        // While a bottle's dialog is open, a second request returns that same dialog, even with
        // another parent.
        QCOMPARE(FileAssosiationsExportDialog::showForBottle(m_bottle, nullptr), dialog.data());
        dialog->loadAssociations(m_bottle);
        // Column 0 holds the check mark, 1 the picture, 2 the extension and 3 the description. The
        // model is read without a wait, so loadAssociations() must have filled it when it returns.
        QStandardItemModel *model = dialog->model();
        // Wine's own WordPad registers ".rtf" and ".wri" (the latter without a comment);
        // rows come in ascending order of the extensions.
        QCOMPARE(model->rowCount(), 3);
        QCOMPARE(model->index(0, 2).data().toString(), QStringLiteral(".kwbt"));
        QCOMPARE(model->index(0, 3).data().toString(), QStringLiteral("Kavlin Test Document"));
        QCOMPARE(model->index(2, 2).data().toString(), QStringLiteral(".wri"));
        // It has no description of its own: the desktop's description of the file type.
        QCOMPARE(model->index(2, 3).data().toString(),
                 QMimeDatabase().mimeTypeForFile("file.wri", QMimeDatabase::MatchExtension).comment());
        // No program registered a picture the desktop could decode: each row still has one.
        for (int row = 0; row < model->rowCount(); ++row)
            QVERIFY(!model->index(row, 1).data(Qt::DecorationRole).value<QIcon>().isNull());
        QCOMPARE(model->index(0, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        FileAssosiationsListView *view = dialog->listView();
        // The click goes to the viewport at the place where the cell is drawn. That position needs
        // a laid out view, hence the wait for the exposed window before it.
        QTest::mousePress(view->viewport(), Qt::LeftButton, {}, view->visualRect(model->index(0, 0)).center());
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, view->visualRect(model->index(0, 0)).center());
        QCOMPARE(model->index(0, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
        dialog->getButton(1)->click();
        // The dialog goes away while the export may still be running. The outcome therefore has to
        // reach the window the dialog was opened from.
        delete dialog;
        QVERIFY(dialog.isNull());
        // Once the backend is done, the window says what was exported.
        const auto saidOver = [&window](const QString &part) {
            // The messages are looked up anew at each call, since the one waited for is created
            // later, when the backend has answered.
            for (auto *message : window.findChildren<Lyr::Widget::DFloatingMessage *>()) {
                if (message->message().contains(part))
                    return true;
            }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(saidOver(QStringLiteral(".kwbt")), 60000);

        QString answer;
        // The assignment sits inside the condition so that each try runs xdg-mime again. The last
        // answer stays in the variable and names the desktop entry that is opened below.
        QTRY_VERIFY_WITH_TIMEOUT((answer = QString::fromUtf8(KwbTest::run(QStringLiteral("xdg-mime"), {"query", "default", "application/x-kwbtest"}).out.trimmed()))
                                     .endsWith(QLatin1String("-kwbt.desktop")), 60000);
        QVERIFY2(answer.startsWith(QLatin1String("kavlin-wine-")), qPrintable(answer));

        // A new dialog shows the export (the daemon writes its record of the export after
        // the default application, which the wait above saw).
        const auto shownExported = [this] {
            // Deleting the dialog after each try matters: showForBottle() would otherwise hand
            // back the open one. A new dialog is built and loaded at each poll until the record of
            // the export is there.
            QPointer<FileAssosiationsExportDialog> again = FileAssosiationsExportDialog::showForBottle(m_bottle, nullptr);
            again->loadAssociations(m_bottle);
            const bool checked = again->model()->index(0, 0).data(Qt::CheckStateRole).toInt() == int(Qt::Checked);
            delete again;
            return checked;
        };
        QTRY_VERIFY_WITH_TIMEOUT(shownExported(), 20000);

        // The desktop entry names the built program's "--open" with the bottle and the
        // extension; the program hands the document to the bottle's program and ends.
        QFile entry(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/applications/") + answer);
        QVERIFY(entry.open(QIODevice::ReadOnly));
        const QByteArray exec = entry.readAll();
        // The desktop puts the document's path in place of %f. The test starts the program below
        // with the same order of arguments: bottle, extension, document.
        QVERIFY2(exec.contains("Exec=kavlin-wine-builder --open \"tools-bottle\" \".kwbt\" %f"), exec.constData());
        // It is named for the program, with its picture, and says what it does in words for
        // a person.
        QVERIFY2(exec.contains("\nName=" + openerEntry->value(QStringLiteral("name")).toString().toUtf8() + "\n"), exec.constData());
        QVERIFY2(exec.contains("\nComment=Opens Kavlin Test Document files (.kwbt)\n"), exec.constData());
        QVERIFY2(!exec.contains("\nIcon=\n"), exec.constData());
        // The user agreed to the service agreement at an earlier start (the program's
        // settings file, under its organisation and name).
        QCoreApplication::setOrganizationName(programOrganization);
        QCoreApplication::setApplicationName(programName);
        appSettings()->setOption(QStringLiteral("basic.update_log.version"), QStringLiteral("3.5.0.4"));
        // The program started below is another process and reads the setting from the file, so it
        // has to be written out before that start.
        appSettings()->sync();
        QCOMPARE(KwbTest::run(KwbTest::shareDir() + QStringLiteral("/package-scripts/init-bottle-in-client.sh"), {}, 120000).exitCode, 0);
        // The blank in the name checks that the path arrives as one argument all the way to
        // window.exe.
        const QString document = m_dir.filePath(QStringLiteral("letter one.kwbt"));
        QFile doc(document);
        QVERIFY(doc.open(QIODevice::WriteOnly));
        doc.close();
        QProcess program;
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(qEnvironmentVariable("KWB_PROGRAM"), {"--open", m_bottle, ".kwbt", document});
        // The program has to end by itself after handing the document over. False means that it
        // did not start or was still running after 120 seconds.
        QVERIFY(program.waitForFinished(120000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);

        // window.exe runs with the document and the opening's program uuid.
        const QByteArray uuid = WineFileHandler::programUuid(document).toUtf8();
        // The id is computed from the document's path, so the test gets the same value as the
        // opening did. window.exe may appear only after the program has ended, hence the polling,
        // and it is killed because nobody closes its window.
        QList<pid_t> opened;
        QTRY_VERIFY_WITH_TIMEOUT(!(opened = processesOf(uuid, "window.exe")).isEmpty(), 60000);
        for (pid_t pid : opened)
            kill(pid, SIGKILL);

        // Export with nothing checked: the window says so, and the export is taken back.
        dialog = FileAssosiationsExportDialog::showForBottle(m_bottle, &window);
        dialog->loadAssociations(m_bottle);
        // The row comes up checked from the earlier export. Taking the mark away leaves an empty
        // selection, which removes the association instead of doing nothing.
        dialog->model()->setData(dialog->model()->index(0, 0), Qt::Unchecked, Qt::CheckStateRole);
        dialog->show();
        dialog->getButton(1)->click();
        delete dialog;
        QTRY_VERIFY_WITH_TIMEOUT(saidOver(QStringLiteral("Nothing was checked")), 60000);
        QVERIFY(!entry.exists());
    }

    // The components of one bottle are exported through the dialog and imported into
    // another; the component the repository cannot deliver is named as failed.
    void exportsAndImportsComponents()
    {
        const QString target = m_dir.filePath(QStringLiteral("export"));
        QVERIFY(QDir().mkpath(target));
        // The daemon has read no index yet: it fetches one to answer. (Asked without
        // blocking here: the repository is served by this process.)
        const KwbTest::DaemonWatch daemon;
        QDBusPendingCall dependencies = OfflineDependency::instance()->asyncCall(QStringLiteral("getDependencies"), QStringLiteral("kwboff"));
        QTRY_VERIFY_WITH_TIMEOUT(dependencies.isFinished(), 60000);
        // The reply is the JSON text of the list of dependencies. An error reply would give an
        // empty string here and fail the comparison.
        QCOMPARE(QDBusPendingReply<QString>(dependencies).value(), QStringLiteral("[\"kwboffbase\"]"));
        {
            OfflineComponentsExportDialog dialog(m_from);
            OfflineComponentsModel *model = dialog.model();
            QCOMPARE(model->rowCount(), 3);
            for (const char *name : {"kwboff", "kwboffbase", "kwbgone"})
                QVERIFY2(model->isComponentChecked(name), name);
            // The tooltip comes from the dependency in the served index, where kwboff lists
            // kwboffbase under "depends".
            QCOMPARE(model->componentData("kwboffbase", Qt::ToolTipRole).toString(), QStringLiteral("Component is needed by kwboff"));
            QVERIFY(dialog.getButton(1)->isEnabled());
            dialog.show();
            // With no names the dialog accepts the folder itself, and the export makes its own
            // subfolder in it.
            answerFileDialog(target, {});
            dialog.getButton(1)->click();
            QCOMPARE(dialog.getButton(1)->text(), QStringLiteral("Exporting"));
            QVERIFY(dialog.exportFolder().startsWith(target + QStringLiteral("/Exported_Components_")));
            // Ends early if the backend leaves the bus, so that a crash there does not cost the
            // full 120 seconds.
            KWB_WAIT_UNLESS_FAILED(dialog.isFinished(), daemon.left(), 120000);
            QCOMPARE(dialog.getButton(1)->text(), QStringLiteral("Ok"));
            QCOMPARE(model->componentData("kwboff", OfflineComponentsModel::StatusTextRole).toString(), QStringLiteral("Exported"));
            QCOMPARE(model->componentData("kwbgone", OfflineComponentsModel::StatusTextRole).toString(), QStringLiteral("Failed"));
            QVERIFY2(dialog.resultText().contains(QStringLiteral("kwbgone")), qPrintable(dialog.resultText()));
            // "kwboff" is also the start of "kwboffbase", so this one check makes sure that
            // neither of the two delivered components is named in the result.
            QVERIFY(!dialog.resultText().contains(QStringLiteral("kwboff")));
        }
        const QStringList folders = QDir(target).entryList({QStringLiteral("Exported_Components_*")}, QDir::Dirs);
        QCOMPARE(folders.size(), 1);
        const QString exported = target + QLatin1Char('/') + folders.first();
        // Each delivered component becomes an archive under its own name, and the failed one
        // leaves no file behind.
        QVERIFY(QFile::exists(exported + QStringLiteral("/kwboff.tar")));
        QVERIFY(!QFile::exists(exported + QStringLiteral("/kwbgone.tar")));

        OfflineComponentsImportDialog dialog(m_into);
        dialog.show();
        // kwboff alone lacks its dependency: the warning names it and nothing is listed.
        answerFileDialog(exported, {QStringLiteral("kwboff.tar")});
        // Both timers are armed at once. The file dialog comes first and is skipped by this one,
        // which then presses "OK" in the warning. onSelectManuallyClicked() returns after both are
        // closed.
        answerDialog(QStringLiteral("OK"));
        dialog.onSelectManuallyClicked();
        QCOMPARE(dialog.model()->rowCount(), 0);
        QVERIFY(dialog.listView()->isEmptyVisible());

        // With the dependency chosen as well no warning is due, so only the file dialog gets an
        // answer. A warning that came up anyway would stay open and stop the test here.
        answerFileDialog(exported, {QStringLiteral("kwboff.tar"), QStringLiteral("kwboffbase.tar")});
        dialog.onSelectManuallyClicked();
        QCOMPARE(dialog.selectButton()->text(), exported);
        QCOMPARE(dialog.model()->rowCount(), 2);
        QVERIFY(dialog.model()->isComponentChecked("kwboff") && dialog.model()->isComponentChecked("kwboffbase"));
        QVERIFY(dialog.getButton(1)->isEnabled());
        dialog.getButton(1)->click();
        // The button is locked while the import runs. Once finished it reads "OK", and the click
        // at the end of this test closes the dialog with it.
        QVERIFY(!dialog.getButton(1)->isEnabled());
        KWB_WAIT_UNLESS_FAILED(dialog.isFinished(), daemon.left(), 120000);
        QCOMPARE(dialog.getButton(1)->text(), QStringLiteral("OK"));
        QCOMPARE(dialog.model()->componentData("kwboff", OfflineComponentsModel::StatusTextRole).toString(), QStringLiteral("Imported"));
        QCOMPARE(dialog.resultText(), QStringLiteral("The components were imported."));
        const QJsonArray installed = BottlesConfig::instance()->get(m_into).value(QStringLiteral("Installed_Dependencies")).toArray();
        QVERIFY(installed.contains(QStringLiteral("kwboff")) && installed.contains(QStringLiteral("kwboffbase")));
        // The archive's member system32/kwboff.dll must land below drive_c/windows. Together with
        // the check above this covers both the bottle's record and the installed file.
        QVERIFY(QFile::exists(MachinePaths::bottlesDir() + QLatin1Char('/') + m_into + QStringLiteral("/drive_c/windows/system32/kwboff.dll")));
        dialog.getButton(1)->click();
        QVERIFY(!dialog.isVisible());
    }

    // The check log is a private file of its own, not a predictable path.
    void checkLogIsPrivate()
    {
        const QJsonObject missing{{"kwboff", QJsonArray{"kwboffbase"}}};
        const QString first = OfflineComponentsImportDialog::writeCheckLog(missing);
        const QString second = OfflineComponentsImportDialog::writeCheckLog(missing);
        // The same input written twice must give two different files.
        QVERIFY(!first.isEmpty() && first != second);
        QVERIFY(first.endsWith(QLatin1String("-check-import.log")));
        // Masks out the read bits of group and others, which must leave nothing: mode 0600 passes,
        // while 0640 would leave ReadGroup.
        QCOMPARE(QFileInfo(first).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
        QFile log(first);
        QVERIFY(log.open(QIODevice::ReadOnly));
        QCOMPARE(log.readAll(), QByteArray("Those components may can't be installed in offline.\nMissing component for kwboff:\n- kwboffbase\n"));
    }

private:
    // Finds processes through /proc by two marks together. Child processes inherit the
    // environment, so the id alone could also match helpers, and the program's name alone could
    // match a run that has nothing to do with this opening.
    static QList<pid_t> processesOf(const QByteArray &uuid, const QByteArray &program)
    {
        QList<pid_t> found;
        const QStringList pids = QDir(QStringLiteral("/proc")).entryList({QStringLiteral("[0-9]*")}, QDir::Dirs);
        for (const QString &pid : pids) {
            bool has = false;
            const QByteArray value = WineProcessInfo::environmentEntry(pid.toUInt(), "_ZEL_WINE_PROGRAM_UUID=", &has);
            QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
            // A process can end between the listing and this point. Its files then can't be opened
            // and it is left out.
            if (has && value == uuid && cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(program))
                found << pid_t(pid.toInt());
        }
        return found;
    }
};

QTEST_MAIN(TestBottleTools)
#include "tst_bottletools.moc"
