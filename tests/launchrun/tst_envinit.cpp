// Environment preparation with real shell scripts in a temporary folder: whether a script
// must run, its dialog with the script's output, a second request while it runs, a script
// that cannot start; and the installed-version comparison.
#include "envinit.h"

#include <bottlessetupicon.h>
#include <detailbuttons.h>
#include <widget/dcommandlinkbutton.h>

#include <kwbtest.h>
#include <winearch.h>

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

#include <functional>

namespace {

QString writeScript(const QTemporaryDir &dir, const QString &name, const QByteArray &body, bool executable = true)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("#!/bin/sh\n" + body);
    file.close();
    if (executable)
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    return path;
}

EnvInitScript scriptAt(const QString &path)
{
    EnvInitScript script;
    script.scriptPath = path;
    script.runArguments = QStringList{QStringLiteral("-r")};
    script.runningTitle = QStringLiteral("Running");
    script.doneTitle = QStringLiteral("Done");
    script.doneText = QStringLiteral("All done");
    return script;
}

// Runs `step` from the event loop of the dialog's modal call, until it returns true.
void whileModal(const std::function<bool()> &step)
{
    auto *timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, timer, [timer, step] {
        if (step()) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start(50);
}

QPushButton *startUsingButton(EnvInitBanner *banner)
{
    for (QPushButton *button : banner->findChildren<QPushButton *>()) {
        if (button->text() == QLatin1String("Start Using"))
            return button;
    }
    return nullptr;
}

} // namespace

class TestEnvInit : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void checkNeeded_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("needed");
        QTest::newRow("exit 1") << QByteArray("[ \"$1\" = -c ] && exit 1\nexit 0\n") << true;
        QTest::newRow("exit 0") << QByteArray("exit 0\n") << false;
        QTest::newRow("killed by a signal") << QByteArray("kill -9 $$\n") << false;
    }

    void checkNeeded()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, needed);
        QTemporaryDir dir;
        EnvInitScript script = scriptAt(writeScript(dir, QStringLiteral("check.sh"), body));
        QCOMPARE(checkEnvInitNeeded(script), needed);
        EnvInitScript missing = scriptAt(dir.filePath(QStringLiteral("absent.sh")));
        QVERIFY(!checkEnvInitNeeded(missing));
    }

    // Not needed: nothing runs and no dialog appears.
    void notNeededRunsNothing()
    {
        QTemporaryDir dir;
        const QString marker = dir.filePath(QStringLiteral("ran"));
        EnvInitScript script = scriptAt(writeScript(
            dir, QStringLiteral("s.sh"), "[ \"$1\" = -c ] && exit 0\ntouch '" + marker.toUtf8() + "'\n"));
        runEnvInit(script, false);
        QVERIFY(!script.banner);
        QVERIFY(!script.running);
        QVERIFY(!QFile::exists(marker));
    }

    // Output of both channels in arrival order, then the done state; Start Using ends it.
    void runShowsOutputAndDone()
    {
        QTemporaryDir dir;
        EnvInitScript script = scriptAt(writeScript(dir, QStringLiteral("s.sh"),
                                                    "[ \"$1\" = -c ] && exit 1\n"
                                                    "echo one; sleep 0.3; echo two >&2; sleep 0.3; printf 'three\\nfour\\n'\n"));
        QString logAtEnd;
        bool doneSeen = false;
        whileModal([&]() -> bool {
            if (!script.banner || !script.banner->isDone())
                return false;
            doneSeen = script.banner->titleText() == QLatin1String("Done") && script.banner->text() == QLatin1String("All done");
            logAtEnd = script.banner->logText();
            startUsingButton(script.banner)->click();
            return true;
        });
        runEnvInit(script, false);
        QVERIFY(doneSeen);
        QCOMPARE(logAtEnd, QStringLiteral("one\ntwo\nthree\nfour"));
        QVERIFY(!script.running);
        QTRY_VERIFY(!script.banner);
    }

    // Closing the dialog while the script runs leaves it running; asking again brings the
    // same dialog back and does not start the script a second time.
    void secondRequestWhileRunning()
    {
        QTemporaryDir dir;
        const QString starts = dir.filePath(QStringLiteral("starts"));
        const QString release = dir.filePath(QStringLiteral("release"));
        EnvInitScript script = scriptAt(writeScript(dir, QStringLiteral("s.sh"),
                                                    "echo x >> '" + starts.toUtf8() + "'\n"
                                                    "while [ ! -e '" + release.toUtf8() + "' ]; do sleep 0.1; done\n"));
        whileModal([&]() -> bool {
            if (!script.banner || !script.banner->isVisible())
                return false;
            script.banner->reject();
            return true;
        });
        runEnvInit(script, true);
        QVERIFY(script.running);
        QPointer<EnvInitBanner> first = script.banner;
        QVERIFY(first);

        bool sameDialog = false;
        whileModal([&]() -> bool {
            if (!script.banner || !script.banner->isVisible())
                return false;
            sameDialog = script.banner == first;
            QFile(release).open(QIODevice::WriteOnly);
            if (!script.banner->isDone())
                return false;
            startUsingButton(script.banner)->click();
            return true;
        });
        runEnvInit(script, true);
        QVERIFY(sameDialog);
        QVERIFY(!script.running);
        QFile file(starts);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("x\n"));
    }

    // A script that cannot be started ends the busy state and says so.
    void cannotStart()
    {
        QTemporaryDir dir;
        EnvInitScript script = scriptAt(writeScript(dir, QStringLiteral("s.sh"), "exit 0\n", false));
        QString title;
        whileModal([&]() -> bool {
            if (!script.banner || !script.banner->isDone())
                return false;
            title = script.banner->titleText();
            startUsingButton(script.banner)->click();
            return true;
        });
        runEnvInit(script, true);
        QVERIFY(!script.running);
        QVERIFY(!title.isEmpty());
        QVERIFY(title != QLatin1String("Done"));
    }

    // The done page is finished from the keyboard: Enter or Space (where the focus was on
    // the details switch while the script ran) presses Start Using, and the log, the
    // animation and the done picture never show together.
    void doneByKeyboard_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("detailsOpen");
        QTest::newRow("Enter") << int(Qt::Key_Return) << false;
        QTest::newRow("keypad Enter, log open") << int(Qt::Key_Enter) << true;
        QTest::newRow("Space") << int(Qt::Key_Space) << false;
        QTest::newRow("Space, log open") << int(Qt::Key_Space) << true;
    }

    void doneByKeyboard()
    {
        QFETCH(int, key);
        QFETCH(bool, detailsOpen);
        EnvInitBanner banner;
        banner.show();
        banner.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&banner));
        banner.detailsButton()->button()->setFocus();
        QTRY_VERIFY(banner.detailsButton()->button()->hasFocus());
        if (detailsOpen) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            QVERIFY(banner.logView()->isVisible());
        }
        banner.showDone();
        QPushButton *start = startUsingButton(&banner);
        QVERIFY(start->isDefault());
        QTRY_COMPARE(QApplication::focusWidget(), start);
        QVERIFY(!banner.logView()->isVisible());

        QSignalSpy accepted(&banner, &QDialog::accepted);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
        QCOMPARE(accepted.count(), 1);
        QVERIFY(!banner.logView()->isVisible());
        // The details switch, hidden now, opens and closes nothing when it is still told
        // to: the animation never comes back over the done picture.
        auto *animation = banner.findChild<BottlesSetupIcon *>();
        QVERIFY(animation);
        for (int press = 0; press < 2; ++press) {
            emit banner.detailsButton()->button()->pressed();
            QVERIFY(banner.logView()->isHidden());
            QVERIFY(animation->isHidden());
        }
    }

    void versionMismatch_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("expected");
        QTest::newRow("same version") << QByteArray(R"({"version": "3.5.0.4"})") << QString();
        QTest::newRow("newer installed") << QByteArray(R"({"version": "3.6.0.1"})") << "3.6.0.1";
        QTest::newRow("no version") << QByteArray(R"({"name": "x"})") << QString();
        QTest::newRow("not json") << QByteArray("version=3.6") << QString();
    }

    void versionMismatch()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("info"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        QCOMPARE(installedVersionMismatch(path), expected);
        QCOMPARE(installedVersionMismatch(dir.filePath(QStringLiteral("missing"))), QString());
    }
    // The shipped preparation script registers the system Wine with its 64-bit loader and
    // says which Windows programs this machine can run.
    void shippedScriptReportsArch_data()
    {
        QTest::addColumn<bool>("forceNo32Bit");
        QTest::newRow("this machine") << false;
        QTest::newRow("a machine without 32-bit code") << true;
    }

    // The program's own check of a set-up environment answers as the shipped script's
    // "-c" does, for each way a home can be (un)prepared: it stands for the script.
    void readyAsTheScriptSays_data()
    {
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<QStringList>("tools");
        QTest::addColumn<QStringList>("plainFiles");
        const QStringList all{QStringLiteral("wine"), QStringLiteral("wineserver"), QStringLiteral("wine64")};
        const QString bottles = QStringLiteral("kavlin-wine-bottles");
        QTest::newRow("nothing") << QStringList() << QStringList() << QStringList();
        QTest::newRow("set up") << QStringList{bottles} << all << QStringList();
        QTest::newRow("no folder of bottles") << QStringList() << all << QStringList();
        QTest::newRow("bottles is a file") << QStringList() << all << QStringList{bottles};
        QTest::newRow("no wine64") << QStringList{bottles} << QStringList(all.mid(0, 2)) << QStringList();
        QTest::newRow("wineserver not executable")
            << QStringList{bottles} << QStringList{QStringLiteral("wine"), QStringLiteral("wine64")}
            << QStringList{QStringLiteral("kavlin-wine-runners/kavlin-wine10-stable/bin/wineserver")};
    }

    void readyAsTheScriptSays()
    {
        QFETCH(QStringList, folders);
        QFETCH(QStringList, tools);
        QFETCH(QStringList, plainFiles);
        QTemporaryDir data;
        QVERIFY(data.isValid());
        const QString bin = data.filePath(QStringLiteral("kavlin-wine-runners/kavlin-wine10-stable/bin"));
        QVERIFY(QDir().mkpath(bin));
        for (const QString &folder : folders)
            QVERIFY(QDir().mkpath(data.filePath(folder)));
        // The tools are links to a program, as the set-up makes them.
        for (const QString &tool : tools)
            QVERIFY(QFile::link(QStringLiteral("/bin/true"), bin + QLatin1Char('/') + tool));
        for (const QString &file : plainFiles) {
            QFile plain(data.filePath(file));
            QVERIFY(plain.open(QIODevice::WriteOnly));
        }
        // The folders are found below XDG_DATA_HOME, as the script finds them.
        const QByteArray before = qgetenv("XDG_DATA_HOME");
        const QByteArray runners = qgetenv("KAVLIN_WINE_RUNNERS_DIR");
        const QByteArray bottles = qgetenv("KAVLIN_WINE_BOTTLES_DIR");
        qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
        qunsetenv("KAVLIN_WINE_RUNNERS_DIR");
        qunsetenv("KAVLIN_WINE_BOTTLES_DIR");
        auto restore = qScopeGuard([&] {
            qputenv("XDG_DATA_HOME", before);
            if (!runners.isEmpty())
                qputenv("KAVLIN_WINE_RUNNERS_DIR", runners);
            if (!bottles.isEmpty())
                qputenv("KAVLIN_WINE_BOTTLES_DIR", bottles);
        });
        const QString script = KwbTest::shareDir() + QStringLiteral("/package-scripts/init-bottle-in-client.sh");
        const int scriptSays = KwbTest::run(script, {QStringLiteral("-c")}, 30000,
                                            {QStringLiteral("XDG_DATA_HOME=") + data.path(),
                                             QStringLiteral("KAVLIN_WINE_RUNNERS_DIR="),
                                             QStringLiteral("KAVLIN_WINE_BOTTLES_DIR=")})
                                   .exitCode;
        QCOMPARE(bottleEnvironmentReady(), scriptSays == 0);
    }

    void shippedScriptReportsArch()
    {
        QFETCH(bool, forceNo32Bit);
        if (!QFileInfo(WineArch::debianWine64Loader()).isExecutable())
            KWB_SKIP("Debian's 64-bit Wine is not installed");
        QTemporaryDir data;
        const QString script = KwbTest::shareDir() + QStringLiteral("/package-scripts/init-bottle-in-client.sh");
        QStringList env{QStringLiteral("XDG_DATA_HOME=") + data.path(), QStringLiteral("KAVLIN_WINE_RUNNERS_DIR="),
                        QStringLiteral("KAVLIN_WINE_BOTTLES_DIR=")};
        // "This machine" as the test itself sees it: a run of the whole suite with
        // KAVLIN_WINE_NO_32BIT=1 makes the script see a machine without 32-bit code too.
        if (forceNo32Bit)
            env << QStringLiteral("KAVLIN_WINE_NO_32BIT=1");
        QCOMPARE(KwbTest::run(script, {QStringLiteral("-c")}, 30000, env).exitCode, 1);
        const KwbTest::RunResult setup = KwbTest::run(script, {}, 60000, env);
        QCOMPARE(setup.exitCode, 0);
        QCOMPARE(KwbTest::run(script, {QStringLiteral("-c")}, 30000, env).exitCode, 0);
        QCOMPARE(QFileInfo(data.filePath(QStringLiteral("kavlin-wine-runners/kavlin-wine10-stable/bin/wine64"))).symLinkTarget(),
                 WineArch::debianWine64Loader());
        const QString out = QString::fromUtf8(setup.out);
        const QString err = QString::fromUtf8(setup.err);
        QVERIFY2(out.contains(QStringLiteral("Registered wine-")), qPrintable(out));
        const bool runs32 = !forceNo32Bit && WineArch::runs32Bit();
        QCOMPARE(out.contains(QStringLiteral("64-bit and 32-bit Windows programs can run")), runs32);
        if (!runs32)
            QVERIFY2(err.contains(QStringLiteral("only 64-bit Windows programs can run")), qPrintable(err));
        if (forceNo32Bit || WineArch::support32() == WineArch::Support32::NoKernel)
            QVERIFY2(err.contains(QStringLiteral("ia32_emulation=1")), qPrintable(err));
    }
};

QTEST_MAIN(TestEnvInit)
#include "tst_envinit.moc"
