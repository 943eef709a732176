// The packaging road in the desktop program: the source selection against a scripted
// backend (folders inside and outside the bottle, sibling folders, merges), the form's
// rules and files, the packager's output as it arrives, and the packaging dialog running
// fake packagers that succeed, fail, crash or cannot start.
#include "appconfigdialog.h"
#include "dopackagedialog.h"
#include "fakebackend.h"
#include "kwbtest.h"
#include "packagechecker.h"
#include "packageinfo.h"
#include "packageroutput.h"
#include "packagingpages.h"

#include <core/appsettings.h>
#include <core/systeminfo.h>
#include <widgets/logswidget.h>

#include <widget/dcommandlinkbutton.h>
#include <widget/dspinner.h>
#include <widget/dlabel.h>

#include <widget/dlineedit.h>
#include <widget/dsuggestbutton.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QLabel>
#include <QtTest>

using Lyr::Widget::DDialog;

using ProgramPaths = QMap<QString, QString>;

namespace {

QString json(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

bool writeFile(const QString &path, const QByteArray &data, QFile::Permissions permissions = {})
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        return false;
    file.close();
    return permissions ? file.setPermissions(permissions) : true;
}

const QFile::Permissions executable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

} // namespace

class TestPackaging : public QObject
{
    Q_OBJECT

    FakeBackend m_fake;
    QTemporaryDir m_root;
    QString m_bottle;
    QString m_share;  // the build's share folder, with the real packager

    // Programs as the backend reports them: uuid -> executable path (made as a file when
    // it is a Unix path).
    void setPrograms(const QMap<QString, QString> &programs)
    {
        QJsonObject entries;
        for (auto it = programs.begin(); it != programs.end(); ++it) {
            if (it.value().startsWith('/'))
                QVERIFY(writeFile(it.value(), "MZ"));
            entries.insert(it.key(), QJsonObject{{"name", "Program " + it.key()}, {"path", it.value()}, {"icon", ""}});
        }
        m_fake.setReply("Bottles", "get", {json({{"Path", m_bottle}, {"External_Programs", entries}})});
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        QVERIFY(m_fake.start());
        m_share = KwbTest::shareDir();
        QVERIFY(QFileInfo(m_share + "/service/bottles_packager.py").isExecutable());
        m_bottle = m_root.filePath("bottles/program-1");
        QVERIFY(QDir().mkpath(m_bottle + "/drive_c/App"));
        QVERIFY(QDir().mkpath(m_bottle + "/dosdevices"));
        QVERIFY(QFile::link("../drive_c", m_bottle + "/dosdevices/c:"));
    }

    void init()
    {
        QFile::remove(m_bottle + "/pkgcfg/pkgsrc.json");
    }

    // Each row: the programs, then steps ("dir <uuid> <folder>" or "exe <uuid>"), then
    // per program its folder (relative to the test root) and whether it is ready.
    void selection_data()
    {
        QTest::addColumn<ProgramPaths>("programs");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("expected");
        const QString r = m_root.path();
        QTest::newRow("inside the bottle, Windows path")
            << ProgramPaths{{"a", "C:\\App\\a.exe"}} << QStringList{}
            << QStringList{"a  ready inside"};
        QTest::newRow("the bottle's sibling program-12 is outside program-1")
            << ProgramPaths{{"a", r + "/bottles/program-12/a.exe"}} << QStringList{}
            << QStringList{"a bottles/program-12 ready outside"};
        QTest::newRow("sibling folder does not hold the program")
            << ProgramPaths{{"a", r + "/apps/program-12/a.exe"}}
            << QStringList{"dir a " + r + "/apps/program-1"} << QStringList{"a  notready outside"};
        QTest::newRow("merged into the wider folder")
            << ProgramPaths{{"a", r + "/apps/x/a.exe"}, {"b", r + "/apps/x/sub/b.exe"}}
            << QStringList{"dir b " + r + "/apps/x/sub", "dir a " + r + "/apps/x"}
            << QStringList{"a apps/x ready outside", "b apps/x ready outside"};
        QTest::newRow("a narrower folder keeps the wider one")
            << ProgramPaths{{"a", r + "/apps/x/sub/a.exe"}}
            << QStringList{"dir a " + r + "/apps/x", "dir a " + r + "/apps/x/sub"}
            << QStringList{"a apps/x ready outside"};
        QTest::newRow("executable alone, then a folder again")
            << ProgramPaths{{"a", r + "/apps/y/a.exe"}}
            << QStringList{"exe a"} << QStringList{"a  ready outside C:\\a.exe"};
        QTest::newRow("folder with two slashes refused")
            << ProgramPaths{{"a", r + "/apps/z/a.exe"}} << QStringList{"dir a /tmp"}
            << QStringList{"a apps/z ready outside"};
    }

    void selection()
    {
        QFETCH(ProgramPaths, programs);
        QFETCH(QStringList, steps);
        QFETCH(QStringList, expected);
        setPrograms(programs);
        PackageChecker checker("program-1");
        for (const QString &step : steps) {
            const QStringList parts = step.split(' ');
            if (parts[0] == "dir")
                checker.setPackageDir(parts[1], parts[2]);
            else
                checker.setPackageExeOnly(parts[1]);
        }
        for (const QString &line : expected) {
            const QStringList want = line.split(' ');
            const PackageProgramItem item = checker.programs().value(want[0]);
            const QString dir = item.source.dir_to_package;
            QCOMPARE(dir.isEmpty() ? QString() : QDir(m_root.path()).relativeFilePath(dir), want[1]);
            QCOMPARE(item.sourceReady, want[2] == "ready");
            QCOMPARE(item.source.in_bottles, want[3] == "inside");
            if (want.size() > 4)
                QCOMPARE(item.source.path_packaged, want[4]);
        }
    }

    // The saved folder of one program is given to the programs it holds when a checker is
    // built later; the file keeps only the programs of the last save, and a file that
    // cannot be written is reported.
    void savedSelection()
    {
        const QString r = m_root.path();
        setPrograms({{"a", r + "/apps/w/a.exe"}, {"b", r + "/apps/w/sub/b.exe"}, {"c", "C:\\App\\c.exe"}});
        {
            PackageChecker checker("program-1");
            checker.setPackageDir("a", r + "/apps/w");
            QVERIFY(checker.saveSelected({"a", "missing"}));
        }
        QFile file(m_bottle + "/pkgcfg/pkgsrc.json");
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject saved = QJsonDocument::fromJson(file.readAll()).object();
        QCOMPARE(saved.keys(), QStringList{"a"});
        QCOMPARE(saved["a"].toObject().keys(),
                 QStringList({"dir_to_package", "in_bottles", "is_lnkfile", "only_copy_exe", "path", "path_packaged"}));
        QCOMPARE(saved["a"]["path_packaged"].toString(), QString("C:\\w\\a.exe"));

        PackageChecker later("program-1");
        QCOMPARE(later.programs()["b"].source.dir_to_package, r + "/apps/w");
        QVERIFY(later.programs()["c"].sourceReady);

        QVERIFY(QFile::remove(m_bottle + "/pkgcfg/pkgsrc.json"));
        QVERIFY(QDir().mkpath(m_bottle + "/pkgcfg/pkgsrc.json"));
        QVERIFY(!later.saveSelected({"a"}));
        QVERIFY(QDir(m_bottle + "/pkgcfg/pkgsrc.json").removeRecursively());
    }

    void rules_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("nameProblem");
        QTest::addColumn<bool>("versionValid");
        QTest::newRow("valid") << "com.example.kavlin" << "3.9.7kavlin9" << "" << true;
        QTest::newRow("one letter, bare digit") << "a" << "3" << "At least 2 characters" << true;
        QTest::newRow("upper case") << "com.Example" << "3.Beta1" << "Your input is not a valid package name" << true;
        QTest::newRow("path in the name") << "../x" << "1" << "Your input is not a valid package name" << true;
        QTest::newRow("slash in the name") << "com/x" << "1/2" << "Your input is not a valid package name" << false;
        QTest::newRow("version from a letter") << "ab" << "v1" << "" << false;
        QTest::newRow("two dots in a row") << "ab..c" << "1..2" << "Your input is not a valid package name" << false;
    }

    void rules()
    {
        QFETCH(QString, name);
        QFETCH(QString, version);
        QFETCH(QString, nameProblem);
        QFETCH(bool, versionValid);
        QCOMPARE(PackageRules::packageNameProblem(name), nameProblem);
        QCOMPARE(PackageRules::versionProblem(version).isEmpty(), versionValid);
    }

    // A program path with a character no Windows path may hold is refused with a message
    // naming it; others pass.
    void programPath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("refused");
        QTest::newRow("plain") << "/home/u/Apps/Foo/foo.exe" << false;
        QTest::newRow("spaces and brackets") << "/home/u/Apps/Foo (x86)/foo bar.exe" << false;
        QTest::newRow("quote in the file name") << "/home/u/Apps/Foo/fo\"o.exe" << true;
        QTest::newRow("quote in a folder") << "/home/u/\"Apps\"/foo.exe" << true;
    }

    void programPath()
    {
        QFETCH(QString, path);
        QFETCH(bool, refused);
        const QString problem = PackageRules::programPathProblem(path);
        QCOMPARE(!problem.isEmpty(), refused);
        if (refused)
            QVERIFY2(problem.contains(path) && problem.contains(QLatin1Char('"')), qPrintable(problem));
    }

    void appNameWidth()
    {
        const QString ideographs = QString(20, QChar(0x4E2D));
        QCOMPARE(PackageRules::limitAppName(ideographs), ideographs.left(15));
        QCOMPARE(PackageRules::limitAppName(ideographs.left(10) + QString(15, 'a')),
                 ideographs.left(10) + QString(10, 'a'));
    }

    // Output as it arrives on one channel, in pieces.
    void output_data()
    {
        QTest::addColumn<QList<QByteArray>>("reads");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("line split across reads")
            << QList<QByteArray>{"Copy", "ing the bottle\n::prog", "ress:: 0.35\n"} << QStringList{"Copying the bottle", "35%"};
        QTest::newRow("lines after a progress line are kept")
            << QList<QByteArray>{"one\n::progress:: 0.5\ntwo\n"} << QStringList{"one", "50%", "two"};
        QTest::newRow("progress without the blank is text")
            << QList<QByteArray>{"::progress::0.5\n"} << QStringList{"::progress::0.5"};
        QTest::newRow("NUL byte does not end the text")
            << QList<QByteArray>{QByteArray("before\0after\n", 13)} << QStringList{"beforeafter"};
        QTest::newRow("colour sequences")
            << QList<QByteArray>{"\x1b[31mred\x1b[0m\n  \x1b[1m \n\x1b[1;31mkept\n"}
            << QStringList{"red", "\x1b[1;31mkept"};
        QTest::newRow("not a number, and the last line without a break")
            << QList<QByteArray>{"::progress:: x\nlast"} << QStringList{"0%", "last"};
    }

    void output()
    {
        QFETCH(QList<QByteArray>, reads);
        QFETCH(QStringList, lines);
        PackagerOutputReader reader;
        QStringList got;
        QList<PackagerOutputReader::Line> all;
        for (const QByteArray &read : reads)
            all += reader.feed(read);
        all += reader.finish();
        for (const auto &line : all)
            got << (line.isProgress ? QString::number(line.percent) + "%" : line.text);
        QCOMPARE(got, lines);
    }

    // The form: what it loads, when OK is enabled, the last shortcut, and a configuration
    // that cannot be written stopping the run with a message.
    void form()
    {
        setPrograms({{"a", "C:\\App\\a.exe"}, {"b", "C:\\App\\b.exe"}});
        QVERIFY(writeFile(m_bottle + "/pkgcfg/pkginfo.json",
                          json({{"appname", "Saved"}, {"pkgname", "com.Bad"}, {"pkgversion", "1.0"},
                                {"pkgdesc", "d"}, {"category", "game"}, {"arch", QJsonArray{"arm64"}}})
                              .toUtf8()));
        AppConfigDialog dialog;
        dialog.setBottle("program-1");
        dialog.setAppName("My App");
        QCOMPARE(dialog.shortcuts(), QStringList({"a", "b"}));
        QCOMPARE(dialog.appNameEdit->text(), QString("My App"));
        QCOMPARE(dialog.typeBox->currentIndex(), -1);
        QVERIFY(!dialog.x86Box->isChecked());
        QVERIFY(dialog.armBox->isChecked());
        QVERIFY(!dialog.okButton->isEnabled());

        dialog.packageNameEdit->setText("com.good");
        QVERIFY(dialog.okButton->isEnabled());
        // The last architecture cannot be unchecked.
        dialog.armBox->click();
        QVERIFY(dialog.armBox->isChecked());

        auto tiles = dialog.shortcutWidget->findChildren<PackageEntryWidget *>();
        QCOMPARE(tiles.size(), 2);
        dialog.removeShortcut(tiles[0]);
        QCOMPARE(dialog.shortcuts(), QStringList{"b"});
        QVERIFY(!tiles[1]->isClosable());

        // A folder where the information file should go: the run does not start.
        QVERIFY(QFile::remove(m_bottle + "/pkgcfg/pkginfo.json"));
        QVERIFY(QDir().mkpath(m_bottle + "/pkgcfg/pkginfo.json"));
        QString message;
        QTimer::singleShot(0, [&] {
            QTRY_VERIFY(qobject_cast<DDialog *>(QApplication::activeModalWidget()));
            auto *shown = qobject_cast<DDialog *>(QApplication::activeModalWidget());
            message = shown->message();
            shown->close();
        });
        dialog.onAppConfigOK();
        QVERIFY2(message.contains("could not be saved"), qPrintable(message));
        QVERIFY(dialog.findChildren<DoPackageDialog *>().isEmpty());
        QVERIFY(QDir(m_bottle + "/pkgcfg/pkginfo.json").removeRecursively());
    }

    // Fake packagers in place of the script: their outcome decides the page.
    void run_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<bool>("runnable");
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("logged");
        QTest::addColumn<QString>("reason");
        QTest::newRow("success, progress split across writes")
            << QByteArray("#!/bin/sh\nprintf 'Copying\\n::progr'\nsleep 0.3\nprintf 'ess:: 0.5\\nin '\"$HOME\"'/x\\n'\n"
                          "echo err >&2\nexit 0\n")
            << true << 2 << "Copying\nin @home_dir@/x\nerr" << QString();
        QTest::newRow("failure") << QByteArray("#!/bin/sh\necho 'bottles_packager: bad' >&2\nexit 1\n") << true << 3
                                 << "bottles_packager: bad" << "bad";
        QTest::newRow("crash") << QByteArray("#!/bin/sh\necho going\nkill -SEGV $$\n") << true << 3
                               << "going\nThe packager stopped unexpectedly" << "The packager stopped unexpectedly";
        QTest::newRow("cannot start") << QByteArray("not a program") << false << 3 << "The packager could not be started"
                                      << "The packager could not be started";
    }

    void run()
    {
        QFETCH(QByteArray, script);
        QFETCH(bool, runnable);
        QFETCH(int, page);
        QFETCH(QString, logged);
        QFETCH(QString, reason);
        QTemporaryDir share;
        QVERIFY(writeFile(share.filePath("service/bottles_packager.py"), script,
                          runnable ? executable : QFile::ReadOwner | QFile::WriteOwner));
        qputenv("KAVLIN_WINE_BUILDER_SHARE_DIR", share.path().toUtf8());
        qputenv("HOME", QByteArray("/home/tester"));
        QTemporaryDir logs;
        QTemporaryDir saved;
        setDebSavePath(saved.path());
        DoPackageDialog dialog;
        dialog.start(m_bottle, logs.path(), "com.x", "1.0");
        QTRY_COMPARE_WITH_TIMEOUT(dialog.stack()->currentIndex(), page, 20000);
        // A failure names its own reason on the failed page.
        if (page == 3)
            QVERIFY2(dialog.failedPage()->tipLabel->text().startsWith(reason),
                     qPrintable(dialog.failedPage()->tipLabel->text()));
        const QString text = dialog.logPage()->logView->toPlainText();
        // Every line is logged once (the two channels may interleave).
        for (const QString &line : logged.split('\n'))
            QVERIFY2(text.count(line) == 1, qPrintable(text));
        QVERIFY(!text.contains("::progress::"));
        if (page == 2)
            QCOMPARE(dialog.simulatedProgress(), 50);
        QFile log(logs.filePath("package.log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(log.readAll()), text);
    }

    // The packaging window closed during a run, or Escape pressed there (each confirmed),
    // or the window destroyed meanwhile (the program quits): the whole run ends, the
    // packager, the dpkg-deb it started and that one's own process, and nothing is left in
    // the save folder. The real packager runs, with a stand-in dpkg-deb that writes a part
    // of the package and starts a process of its own, as the real one starts tar and its
    // compressor.
    void stoppedRun_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("window closed") << "close";
        QTest::newRow("Escape") << "escape";
        QTest::newRow("window destroyed") << "destroy";
    }

    void stoppedRun()
    {
        QFETCH(QString, how);
        const QString exe = m_bottle + "/drive_c/App/p.exe";
        setPrograms({{"p", exe}});
        QTemporaryDir bin;
        const QString ready = bin.filePath("ready");
        QVERIFY(writeFile(bin.filePath("dpkg-deb"),
                          "#!/bin/sh\nprintf 'part of a package' > \"$5\"\nsleep 3600 &\n: > '" + ready.toUtf8() + "'\nwait\n",
                          executable));
        const QByteArray mark = "KWB_TEST_STOPPED_RUN=" + QByteArray::number(QCoreApplication::applicationPid()) + "-"
                                + QTest::currentDataTag();
        const QByteArray oldPath = qgetenv("PATH");
        auto restore = qScopeGuard([&] {
            qputenv("PATH", oldPath);
            qunsetenv(mark.left(mark.indexOf('=')).constData());
            KwbTest::killProcessesWith(mark);
        });
        qputenv("PATH", bin.path().toUtf8() + ":" + oldPath);
        qputenv(mark.left(mark.indexOf('=')).constData(), mark.mid(mark.indexOf('=') + 1));
        qputenv("KAVLIN_WINE_BUILDER_SHARE_DIR", m_share.toUtf8());
        QTemporaryDir logs;
        QTemporaryDir saved;
        setDebSavePath(saved.path());
        const auto leftInSaveFolder = [&] {
            return QDir(saved.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        };

        QPointer<DoPackageDialog> dialog = new DoPackageDialog;
        auto removeDialog = qScopeGuard([&] { delete dialog; });
        dialog->setChoices({{"pkginfo", QJsonObject{{"appname", "X"}, {"pkgname", "com.x"}, {"pkgversion", "1.0"},
                                                    {"pkgdesc", "d"}, {"category", "Game"}, {"arch", QJsonArray{"amd64"}}}},
                            {"pkgsrc", QJsonObject{{"p", QJsonObject{{"path", exe}, {"in_bottles", true}}}}}});
        dialog->show();
        dialog->start(m_bottle, logs.path(), "com.x", "1.0");
        const QString failure = KwbTest::waitUnlessFailed(
            [&] { return QFile::exists(ready); },
            [&] {
                return dialog->process()->state() == QProcess::NotRunning
                           ? "the packager ended before dpkg-deb ran: " + dialog->logPage()->logView->toPlainText()
                           : QString();
            },
            120000);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QVERIFY(!leftInSaveFolder().isEmpty());

        if (how == "destroy") {
            delete dialog;
        } else {
            // The question whether to stop: OK.
            QTimer confirm;
            connect(&confirm, &QTimer::timeout, this, [&] {
                auto *question = qobject_cast<DDialog *>(QApplication::activeModalWidget());
                if (question && question != dialog && question->isVisible() && question->buttonCount() == 2)
                    question->getButton(1)->click();
            });
            confirm.start(20);
            if (how == "close")
                QVERIFY(dialog->close());
            else
                QTest::keyClick(dialog, Qt::Key_Escape);
            QVERIFY(!dialog->isVisible());
            QCOMPARE(dialog->process()->state(), QProcess::NotRunning);
            QCOMPARE(dialog->stack()->currentIndex(), 3);
        }
        QCOMPARE(KwbTest::killProcessesWith(mark), QStringList());
        QCOMPARE(leftInSaveFolder(), QStringList());
    }

    // The details page's heading is wider than the dialog on one line: it wraps within the
    // dialog, whole, beside its spinner.
    void detailsHeadingFits()
    {
        DoPackageDialog dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        dialog.stack()->setCurrentIndex(1);
        ShowPackagingLogWidget *page = dialog.logPage();
        QLabel *title = page->titleLabel;
        QCOMPARE(title->text(), QStringLiteral("Packaging application in progress ..."));
        const auto whole = [title] {
            return title->fontMetrics()
                .boundingRect(QRect(0, 0, title->width(), 100000), Qt::TextWordWrap, title->text())
                .size();
        };
        QTRY_VERIFY(QRect(title->mapTo(page, QPoint()), title->size()).right() < page->width());
        QVERIFY(title->mapTo(page, QPoint()).x() >= page->spinner->mapTo(page, QPoint()).x() + page->spinner->width());
        QVERIFY(whole().width() <= title->width());
        QVERIFY(whole().height() <= title->height());
        QVERIFY(title->wordWrap());
    }

    // An account without the folder that packages are saved in (a fresh account has no
    // desktop folder): the folder is made and the package lands there. A folder that
    // cannot be made fails the run with a reason that names it.
    void missingSaveFolder_data()
    {
        QTest::addColumn<bool>("creatable");
        QTest::newRow("made") << true;
        QTest::newRow("cannot be made") << false;
    }

    void missingSaveFolder()
    {
        QFETCH(bool, creatable);
        QTemporaryDir share;
        // Like the real packager: it refuses a save folder that does not exist.
        QVERIFY(writeFile(share.filePath("service/bottles_packager.py"),
                          "#!/bin/sh\n[ -d \"$3\" ] || { echo \"bottles_packager: cannot write to the save folder: $3\" >&2; "
                          "exit 1; }\necho deb > \"$3/com.x_1.0_amd64.deb\"\n",
                          executable));
        qputenv("KAVLIN_WINE_BUILDER_SHARE_DIR", share.path().toUtf8());
        QTemporaryDir root;
        QString home = root.filePath("home");
        if (creatable) {
            QVERIFY(QDir().mkpath(home));
        } else {
            // A home below a plain file: nothing can be made in it, not even as root.
            QVERIFY(writeFile(root.filePath("file"), "x"));
            home = root.filePath("file/home");
        }
        const QByteArray oldHome = qgetenv("HOME");
        auto restore = qScopeGuard([&] { qputenv("HOME", oldHome); });
        qputenv("HOME", home.toUtf8());
        setDebSavePath(QString());
        const QString desktop = home + "/Desktop";
        QCOMPARE(debSavePath(), desktop);

        QTemporaryDir logs;
        DoPackageDialog dialog;
        dialog.start(m_bottle, logs.path(), "com.x", "1.0");
        QTRY_COMPARE_WITH_TIMEOUT(dialog.stack()->currentIndex(), creatable ? 2 : 3, 20000);
        if (creatable) {
            QVERIFY(QFileInfo(desktop + "/com.x_1.0_amd64.deb").isFile());
            QCOMPARE(dialog.donePage()->savedPathButton->text(), desktop);
        } else {
            const QString tip = dialog.failedPage()->tipLabel->text();
            QVERIFY2(tip.contains(desktop), qPrintable(tip));
            QVERIFY(dialog.failedPage()->tipLabel->wordWrap());
        }
    }

    // OK hands the packager what the form shows: the form's information and the sources
    // of its shortcuts, on the packager's standard input; for a portable program the
    // folder the user settled on the tile, whatever the bottle's selection file says by
    // then. With nothing saved, only the machine's own architecture is ticked. The done
    // page names every package the packager saved.
    void choicesHandedOver()
    {
        const QString exe = m_root.filePath("tools/App/p.exe");
        setPrograms({{"p", exe}});
        QFile::remove(m_bottle + "/pkgcfg/pkginfo.json");
        PackageChecker tile("program-1");
        tile.setPackageDir("p", m_root.filePath("tools/App"));
        QVERIFY(tile.programs().value("p").sourceReady);
        QVERIFY(tile.saveSelected({"p"}));
        // A program of the bottle widens the folder in the file before the form reads it.
        QVERIFY(writeFile(m_bottle + "/pkgcfg/pkgsrc.json",
                          json({{"p", QJsonObject{{"path", exe}, {"dir_to_package", m_root.filePath("tools")}}}}).toUtf8()));

        AppConfigDialog form;
        form.portableProgramUuid = "p";
        form.portableChoice = tile.programs().value("p");
        form.setBottle("program-1");
        QCOMPARE(form.x86Box->isChecked(), machineArch() != "arm64");
        QCOMPARE(form.armBox->isChecked(), machineArch() == "arm64");
        (form.x86Box->isChecked() ? form.armBox : form.x86Box)->click();
        form.packageNameEdit->setText("com.x");
        form.versionEdit->setText("1.0");
        form.descriptionEdit->setPlainText("d");
        form.setAppName("X");
        const QJsonObject choices = form.choices();
        const QJsonObject info = choices.value("pkginfo").toObject();
        QCOMPARE(info.value("pkgname").toString(), QString("com.x"));
        QCOMPARE(info.value("arch").toArray(), (QJsonArray{"amd64", "arm64"}));
        const QJsonObject sources = choices.value("pkgsrc").toObject();
        QCOMPARE(sources.keys(), QStringList{"p"});
        QCOMPARE(sources.value("p").toObject().value("dir_to_package").toString(), m_root.filePath("tools/App"));

        QTemporaryDir share;
        QVERIFY(writeFile(share.filePath("service/bottles_packager.py"),
                          "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$3/args\"\ncat > \"$3/stdin\"\n"
                          "for a in amd64 arm64; do echo x > \"$3/com.x_1.0_$a.deb\"; echo \"Package saved: $3/com.x_1.0_$a.deb\"; done\n",
                          executable));
        qputenv("KAVLIN_WINE_BUILDER_SHARE_DIR", share.path().toUtf8());
        QTemporaryDir logs;
        QTemporaryDir saved;
        setDebSavePath(saved.path());
        DoPackageDialog dialog;
        dialog.setChoices(choices);
        dialog.start(m_bottle, logs.path(), "com.x", "1.0");
        QTRY_COMPARE_WITH_TIMEOUT(dialog.stack()->currentIndex(), 2, 20000);
        QFile args(saved.filePath("args"));
        QVERIFY(args.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(args.readAll()).split('\n', Qt::SkipEmptyParts),
                 (QStringList{m_bottle, "--savedir", saved.path(), "--choices-on-stdin"}));
        QFile input(saved.filePath("stdin"));
        QVERIFY(input.open(QIODevice::ReadOnly));
        QCOMPARE(QJsonDocument::fromJson(input.readAll()).object(), choices);
        QCOMPARE(dialog.builtPackages(), (QStringList{saved.filePath("com.x_1.0_amd64.deb"), saved.filePath("com.x_1.0_arm64.deb")}));
        const QString built = dialog.donePage()->builtLabel->text();
        QVERIFY2(built.contains("com.x_1.0_amd64.deb") && built.contains("com.x_1.0_arm64.deb"), qPrintable(built));
    }

    // The done page shows the package of this name and version only.
    void donePackage()
    {
        QTemporaryDir folder;
        for (const char *name : {"com.x_1.0.1_amd64.deb", "com.x_1.0_all.deb", "sub/com.x_1.0_amd64.deb"})
            QVERIFY(writeFile(folder.filePath(name), "x"));
        QCOMPARE(QFileInfo(ShowPackageDoneWidget::findPackage(folder.path(), "com.x", "1.0")).fileName(),
                 QString("com.x_1.0_all.deb"));
        QVERIFY(ShowPackageDoneWidget::findPackage(folder.path(), "com.x", "2.0").isEmpty());
        QVERIFY(ShowPackageDoneWidget::findPackage(folder.path(), "com", "x_1.0").isEmpty());
        // A link named like a package is none.
        QVERIFY(QFile::link(folder.filePath("com.x_1.0_all.deb"), folder.filePath("com.x_2.0_all.deb")));
        QVERIFY(ShowPackageDoneWidget::findPackage(folder.path(), "com.x", "2.0").isEmpty());
    }
};

QTEST_MAIN(TestPackaging)
#include "tst_packaging.moc"
