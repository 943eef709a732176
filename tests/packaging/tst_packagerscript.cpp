// The packager script of the share folder on a small real bottle: the control fields and
// files of the package it builds, the inputs it refuses, and (as root, where a throw-away
// machine allows it) the installed package: its desktop entry starts the window test
// program through Wine for a user other than root, and removing it leaves nothing.
#include "kwbtest.h"

#include "machinepaths.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {

const QString packageName = QStringLiteral("com.kwbtest.window");

QString packager()
{
    return KwbTest::shareDir() + QStringLiteral("/service/bottles_packager.py");
}

bool writeJson(const QString &path, const QJsonObject &object)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(object).toJson()) > 0;
}

QJsonObject packageInfo(const QString &name = packageName, const QString &version = QStringLiteral("1.0kwb1"))
{
    return {{"appname", "Window App"},
            {"pkgname", name},
            {"pkgversion", version},
            {"pkgdesc", "A window for the tests\nSecond line"},
            {"category", "Game"},
            {"arch", QJsonArray{"amd64"}}};
}

QJsonObject source(const QString &path, const QString &dir = QString(), bool exeOnly = false)
{
    return {{"path", path}, {"path_packaged", ""}, {"dir_to_package", dir}, {"only_copy_exe", exeOnly},
            {"in_bottles", dir.isEmpty() && !exeOnly}, {"is_lnkfile", false}};
}

QString dpkgDeb(const QStringList &args)
{
    const KwbTest::RunResult r = KwbTest::run(QStringLiteral("dpkg-deb"), args);
    return QString::fromUtf8(r.out);
}

} // namespace

class TestPackagerScript : public QObject
{
    Q_OBJECT

    QString bottle;       // the bottle's folder in the daemon's bottles folder
    QString windowExe;    // the window program inside the bottle
    QTemporaryDir saveDir;

    // A small bottle: the registry of the test run's prefix, the window program in drive
    // C:, and the folders the package leaves out. Its configuration names the program.
    void makeBottle()
    {
        bottle = MachinePaths::bottlesDir() + QStringLiteral("/Window App");
        windowExe = bottle + QStringLiteral("/drive_c/Program Files/Window/window.exe");
        QVERIFY(QDir().mkpath(QFileInfo(windowExe).absolutePath()));
        QVERIFY(QFile::copy(KwbTest::winprog(QStringLiteral("window.exe")), windowExe));
        for (const char *file : {"system.reg", "user.reg", "userdef.reg"})
            QVERIFY(QFile::copy(KwbTest::winePrefix() + QLatin1Char('/') + QLatin1String(file),
                                bottle + QLatin1Char('/') + QLatin1String(file)));
        QVERIFY(QDir().mkpath(bottle + QStringLiteral("/dosdevices")));
        QVERIFY(QFile::link(QStringLiteral("../drive_c"), bottle + QStringLiteral("/dosdevices/c:")));
        QVERIFY(writeJson(bottle + QStringLiteral("/logs/wine-program-x.txt.json"), {}));
        QVERIFY(writeJson(bottle + QStringLiteral("/dump-manifest.json"), {{"contributor", "someone"}}));
        // What a running Wine and an interrupted configuration write leave in the bottle.
        QVERIFY(writeJson(bottle + QStringLiteral("/wineserver"), {}));
        QVERIFY(writeJson(bottle + QStringLiteral("/bottle.yml.aB3dE9"), {}));
        const QJsonObject program{{"name", "Window Program"}, {"path", windowExe}, {"icon", ""}};
        // Another program of the bottle, elsewhere in the packager's home, with an icon there.
        const QString elsewhere = QDir::homePath() + QStringLiteral("/Apps/other.exe");
        const QJsonObject other{{"name", "Other"}, {"path", elsewhere},
                                {"icon", QDir::homePath() + QStringLiteral("/.local/share/icons/other.png")}};
        QVERIFY(writeJson(bottle + QStringLiteral("/bottle.yml"),
                          {{"Name", "Window App"},
                           {"Runner", "kavlin-wine10-stable"},
                           {"Windows", "win10"},
                           {"External_Programs", QJsonObject{{"prog-1", program}, {"prog-2", other}}}}));
        QVERIFY(writeJson(bottle + QStringLiteral("/pkgcfg/pkginfo.json"), packageInfo()));
        QVERIFY(writeJson(bottle + QStringLiteral("/pkgcfg/pkgsrc.json"), {{"prog-1", source(windowExe)}}));
    }

    QString buildPackage(const QString &arch = QStringLiteral("amd64"))
    {
        const KwbTest::RunResult r = KwbTest::run(packager(), {bottle, "--savedir", saveDir.path()}, 300000);
        if (r.exitCode != 0)
            qWarning().noquote() << r.out << r.err;
        const QString deb = saveDir.filePath(packageName + QStringLiteral("_1.0kwb1_") + arch + QStringLiteral(".deb"));
        return r.exitCode == 0 && QFile::exists(deb) ? deb : QString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        KWB_REQUIRE_WINE();
        QVERIFY(saveDir.isValid());
        QVERIFY(QFileInfo(packager()).isExecutable());
        makeBottle();
    }

    void controlFieldsAndFiles()
    {
        const QString deb = buildPackage();
        QVERIFY(!deb.isEmpty());
        // Only the package itself is left in the save folder.
        QCOMPARE(QDir(saveDir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QFileInfo(deb).fileName()});

        const QString control = dpkgDeb({"-f", deb});
        for (const char *field : {"Package: com.kwbtest.window\n", "Version: 1.0kwb1\n", "Architecture: amd64\n",
                                  "Depends: python3, wine, wine64\n", "Description: A window for the tests\n Second line"})
            QVERIFY2(control.contains(QLatin1String(field)), qPrintable(control));
        QVERIFY(control.contains(QStringLiteral("\nMaintainer: ")));

        const QString files = dpkgDeb({"-c", deb});
        const QString root = QStringLiteral("./opt/apps/com.kwbtest.window/files/");
        for (const QString &expected : {root + "launcher.py", root + "programs.json",
                                        root + "prefix/drive_c/Program Files/Window/window.exe",
                                        root + "prefix/system.reg",
                                        QStringLiteral("./usr/share/applications/com.kwbtest.window.prog-1.desktop")})
            QVERIFY2(files.contains(expected), qPrintable(expected));
        for (const char *left : {"prefix/pkgcfg", "prefix/logs", "prefix/dump-manifest.json", "prefix/wineserver",
                                 "prefix/bottle.yml.aB3dE9"})
            QVERIFY2(!files.contains(root + QLatin1String(left)), left);
        // The program's icon, taken from its executable, goes with it.
        QVERIFY2(files.contains(root + "icons/prog-1.png"), qPrintable(files));
        QVERIFY(files.contains(QStringLiteral("-rwxr-xr-x root/root")));

        // The desktop entry carries the program's name from the bottle and starts its launcher.
        QTemporaryDir unpacked;
        QCOMPARE(KwbTest::run(QStringLiteral("dpkg-deb"), {"-x", deb, unpacked.path()}).exitCode, 0);
        QFile entry(unpacked.filePath("usr/share/applications/com.kwbtest.window.prog-1.desktop"));
        QVERIFY(entry.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(entry.readAll());
        QVERIFY2(text.contains("\nName=Window Program\n"), qPrintable(text));
        QVERIFY2(text.contains("\nExec=/opt/apps/com.kwbtest.window/files/launcher.py prog-1\n"), qPrintable(text));
        QVERIFY2(text.contains("\nCategories=Game;\n"), qPrintable(text));
        QVERIFY2(text.contains("\nIcon=/opt/apps/com.kwbtest.window/files/icons/prog-1.png\n"), qPrintable(text));
        QFile icon(unpacked.filePath("opt/apps/com.kwbtest.window/files/icons/prog-1.png"));
        QVERIFY(icon.open(QIODevice::ReadOnly));
        QVERIFY(icon.readAll().startsWith("\x89PNG\r\n\x1a\n"));

        // The configuration names no place of the packager's machine: paths in the bottle
        // are relative to the installed prefix, other places of the home are dropped.
        QFile config(unpacked.filePath("opt/apps/com.kwbtest.window/files/prefix/bottle.yml"));
        QVERIFY(config.open(QIODevice::ReadOnly));
        const QByteArray configText = config.readAll();
        QVERIFY2(!configText.contains(QDir::homePath().toUtf8()), configText.constData());
        QVERIFY2(!configText.contains(bottle.toUtf8()), configText.constData());
        const QJsonObject packaged = QJsonDocument::fromJson(configText).object();
        QVERIFY(!packaged.contains("Path"));
        QCOMPARE(packaged.value("Name").toString(), QStringLiteral("Window App"));
        const QJsonObject programs = packaged.value("External_Programs").toObject();
        QCOMPARE(programs.value("prog-1").toObject().value("path").toString(),
                 QStringLiteral("drive_c/Program Files/Window/window.exe"));
        QCOMPARE(programs.value("prog-1").toObject().value("icon").toString(), QStringLiteral("../icons/prog-1.png"));
        QCOMPARE(programs.value("prog-2").toObject().value("path").toString(), QString());
        QCOMPARE(programs.value("prog-2").toObject().value("icon").toString(), QString());
        QFile::remove(deb);
    }

    // Both architectures ticked (the form's default): the package is for this machine's
    // architecture, on which the bottle's programs ran, not "all".
    void architectureOfThisMachine()
    {
        const QString machine = QString::fromUtf8(KwbTest::run(QStringLiteral("dpkg"), {"--print-architecture"}).out).trimmed();
        QVERIFY(machine == "amd64" || machine == "arm64");
        QJsonObject info = packageInfo();
        info.insert("arch", QJsonArray{"amd64", "arm64"});
        QVERIFY(writeJson(bottle + QStringLiteral("/pkgcfg/pkginfo.json"), info));
        auto restore = qScopeGuard([this] { writeJson(bottle + QStringLiteral("/pkgcfg/pkginfo.json"), packageInfo()); });
        const QString deb = buildPackage(machine);
        QVERIFY(!deb.isEmpty());
        QVERIFY(dpkgDeb({"-f", deb}).contains("Architecture: " + machine + "\n"));
        QFile::remove(deb);
    }

    // Inputs that must stop the run: an exit code other than 0, a message, and no package
    // (nor any leftover) in the save folder.
    void refusedInputs_data()
    {
        QTest::addColumn<QJsonObject>("info");
        QTest::addColumn<QJsonObject>("sources");
        QTest::addColumn<QString>("message");
        const QJsonObject inBottle{{"prog-1", source(QString())}};
        QTest::newRow("package name with a path") << packageInfo("../../tmp/x") << inBottle << "not a valid package name";
        QTest::newRow("package name with a slash") << packageInfo("com/x") << inBottle << "not a valid package name";
        QTest::newRow("version with a slash") << packageInfo(packageName, "1/../2") << inBottle
                                              << "not a valid package version";
        QTest::newRow("no program") << packageInfo() << QJsonObject{} << "no program is chosen";
        QTest::newRow("program file missing") << packageInfo() << QJsonObject{{"p", source("/nonexistent/x.exe")}}
                                              << "does not exist";
    }

    void refusedInputs()
    {
        QFETCH(QJsonObject, info);
        QFETCH(QJsonObject, sources);
        QFETCH(QString, message);
        for (auto it = sources.begin(); it != sources.end(); ++it)
            if (it.value().toObject().value("path").toString().isEmpty())
                it.value() = source(windowExe);
        QVERIFY(writeJson(bottle + QStringLiteral("/pkgcfg/pkginfo.json"), info));
        QVERIFY(writeJson(bottle + QStringLiteral("/pkgcfg/pkgsrc.json"), sources));
        auto restore = qScopeGuard([this] {
            writeJson(bottle + QStringLiteral("/pkgcfg/pkginfo.json"), packageInfo());
            writeJson(bottle + QStringLiteral("/pkgcfg/pkgsrc.json"), {{"prog-1", source(windowExe)}});
        });
        const KwbTest::RunResult r = KwbTest::run(packager(), {bottle, "--savedir", saveDir.path()});
        QVERIFY(r.exitCode > 0);
        QVERIFY2(QString::fromUtf8(r.err).contains(message), r.err.constData());
        QVERIFY(QDir(saveDir.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    }

    // A folder outside the bottle goes into drive C: under its own name; one whose name
    // is already taken in drive C: is refused rather than merged into the bottle's folder.
    void portableFolders()
    {
        QTemporaryDir outside;
        const QString tool = outside.filePath(QStringLiteral("Tool/bin/tool.exe"));
        QVERIFY(QDir().mkpath(QFileInfo(tool).absolutePath()));
        QVERIFY(QFile::copy(KwbTest::winprog(QStringLiteral("window.exe")), tool));
        const QString clash = outside.filePath(QStringLiteral("Program Files/clash.exe"));
        QVERIFY(QDir().mkpath(QFileInfo(clash).absolutePath()));
        QVERIFY(QFile::copy(KwbTest::winprog(QStringLiteral("window.exe")), clash));
        auto restore = qScopeGuard([this] {
            writeJson(bottle + QStringLiteral("/pkgcfg/pkgsrc.json"), {{"prog-1", source(windowExe)}});
        });

        QVERIFY(writeJson(bottle + QStringLiteral("/pkgcfg/pkgsrc.json"),
                          {{"prog-1", source(windowExe)}, {"tool", source(tool, outside.filePath("Tool"))}}));
        const QString deb = buildPackage();
        QVERIFY(!deb.isEmpty());
        const QString files = dpkgDeb({"-c", deb});
        QVERIFY(files.contains("files/prefix/drive_c/Tool/bin/tool.exe"));
        QFile::remove(deb);

        QVERIFY(writeJson(bottle + QStringLiteral("/pkgcfg/pkgsrc.json"),
                          {{"clash", source(clash, outside.filePath("Program Files"))}}));
        const KwbTest::RunResult r = KwbTest::run(packager(), {bottle, "--savedir", saveDir.path()});
        QVERIFY(r.exitCode > 0);
        QVERIFY2(r.err.contains("would replace Program Files"), r.err.constData());
    }

    // A large file that is mostly holes (a disk image) is staged with its holes: the
    // staged copy takes the room of its data, not of its length. The package holds it at
    // its full length (dpkg-deb writes holes as zeros). A stand-in dpkg-deb looks at the
    // staged file before the real one builds the package.
    void sparseFiles()
    {
        const QString image = bottle + QStringLiteral("/drive_c/disk.img");
        const qint64 length = 256 * 1024 * 1024;
        auto cleanup = qScopeGuard([&] { QFile::remove(image); });
        QFile file(image);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(length));
        QVERIFY(file.seek(100 * 1024 * 1024));
        file.write("data in the middle");
        file.close();
        const KwbTest::RunResult du = KwbTest::run(QStringLiteral("du"), {"-k", image});
        if (du.out.split('\t').value(0).toLongLong() > 1024)
            QSKIP("the test folder's file system keeps no holes");

        QTemporaryDir bin;
        const QString record = bin.filePath(QStringLiteral("staged-kib"));
        QFile standIn(bin.filePath(QStringLiteral("dpkg-deb")));
        QVERIFY(standIn.open(QIODevice::WriteOnly));
        standIn.write("#!/bin/sh\ndu -k \"$4/opt/apps/" + packageName.toUtf8()
                      + "/files/prefix/drive_c/disk.img\" | cut -f1 > '" + record.toUtf8() + "'\nexec /usr/bin/dpkg-deb \"$@\"\n");
        standIn.close();
        QVERIFY(standIn.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const KwbTest::RunResult r = KwbTest::run(packager(), {bottle, "--savedir", saveDir.path()}, 300000,
                                                  {QStringLiteral("PATH=") + bin.path() + QStringLiteral(":/usr/bin:/bin")});
        QVERIFY2(r.exitCode == 0, r.out + r.err);
        QFile staged(record);
        QVERIFY(staged.open(QIODevice::ReadOnly));
        const QByteArray kib = staged.readAll().trimmed();
        QVERIFY2(!kib.isEmpty() && kib.toLongLong() < 1024, kib.constData());
        const QString deb = saveDir.filePath(packageName + QStringLiteral("_1.0kwb1_amd64.deb"));
        QVERIFY(dpkgDeb({"-c", deb}).contains(QRegularExpression(QStringLiteral(" %1 .*/files/prefix/drive_c/disk\\.img\\n").arg(length))));
        QVERIFY(QFileInfo(deb).size() < 16 * 1024 * 1024);
        QFile::remove(deb);
    }

    // Installed as root, started from its desktop entry by another user under the X
    // display, removed again whatever happens.
    void installRunRemove()
    {
        if (geteuid() != 0)
            QSKIP("installing the package with dpkg needs root (CI runs this case as root)");
        KWB_REQUIRE_X11();
        const QString deb = buildPackage();
        QVERIFY(!deb.isEmpty());

        QTemporaryDir userHome(QStringLiteral("/tmp/kwb-packaged-user-XXXXXX"));
        QVERIFY(userHome.isValid());
        const QString user = QStringLiteral("nobody");
        QCOMPARE(KwbTest::run("chown", {user, userHome.path()}).exitCode, 0);
        const QString userPrefix = userHome.path() + "/.local/share/kavlin-wine-apps/" + packageName + "/prefix";
        auto asUser = [&](const QStringList &command, int timeoutMs) {
            return KwbTest::run(QStringLiteral("runuser"),
                                QStringList{"-u", user, "--", "env", "-i", "HOME=" + userHome.path(),
                                            "PATH=/usr/bin:/bin", "DISPLAY=" + qEnvironmentVariable("DISPLAY"),
                                            "WINEDEBUG=-all", "WINEPREFIX=" + userPrefix}
                                    + command,
                                timeoutMs);
        };
        QProcess program;
        auto cleanup = qScopeGuard([&] {
            asUser({"/usr/lib/wine/wineserver", "-k"}, 30000);
            program.kill();
            program.waitForFinished(10000);
            KwbTest::run("dpkg", {"-r", packageName}, 120000);
        });

        const KwbTest::RunResult install = KwbTest::run("dpkg", {"-i", deb}, 120000);
        QVERIFY2(install.exitCode == 0, install.out + install.err);
        QFile entry("/usr/share/applications/com.kwbtest.window.prog-1.desktop");
        QVERIFY(entry.open(QIODevice::ReadOnly));
        QString exec;
        for (const QString &line : QString::fromUtf8(entry.readAll()).split('\n'))
            if (line.startsWith("Exec="))
                exec = line.mid(5);
        const QStringList command = exec.split(' ');
        QCOMPARE(command.size(), 2);

        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start("runuser", QStringList{"-u", user, "--", "env", "-i", "HOME=" + userHome.path(),
                                             "PATH=/usr/bin:/bin", "DISPLAY=" + qEnvironmentVariable("DISPLAY"),
                                             "WINEDEBUG=-all"}
                                     + command);
        QVERIFY(program.waitForStarted());
        // The window appears, owned by a process of that user.
        bool shown = false;
        for (int i = 0; i < 240 && !shown; ++i) {
            QTest::qWait(500);
            const QString tree = QString::fromUtf8(KwbTest::run("xwininfo", {"-root", "-tree"}).out);
            for (const QString &line : tree.split('\n')) {
                if (!line.contains("\"KWB Test Window\""))
                    continue;
                const QString id = line.trimmed().section(' ', 0, 0);
                const QString pidLine = QString::fromUtf8(KwbTest::run("xprop", {"-id", id, "_NET_WM_PID"}).out);
                const QString pid = pidLine.section('=', 1).trimmed();
                shown = shown || (!pid.isEmpty() && QFileInfo("/proc/" + pid).owner() == user);
            }
        }
        QVERIFY2(shown, "the packaged program's window did not appear");
        QVERIFY(QFileInfo(userPrefix).isDir());
        QCOMPARE(QFileInfo(userPrefix).owner(), user);

        cleanup.dismiss();
        asUser({"/usr/lib/wine/wineserver", "-k"}, 30000);
        program.waitForFinished(30000);
        const KwbTest::RunResult removal = KwbTest::run("dpkg", {"-r", packageName}, 120000);
        QVERIFY2(removal.exitCode == 0, removal.out + removal.err);
        QVERIFY(!QFileInfo::exists("/opt/apps/" + packageName));
        QVERIFY(!QFileInfo::exists(entry.fileName()));
        QVERIFY(KwbTest::run("dpkg", {"-s", packageName}).exitCode != 0);
    }
};

QTEST_GUILESS_MAIN(TestPackagerScript)
#include "tst_packagerscript.moc"
