// The packager script of the share folder on a small real bottle: the control fields and
// files of the package it builds, the inputs it refuses, the links and the traces of the
// packager's account it leaves out, each program's own icon, the first start of the
// package's launcher in a fresh home (its progress window and lines, the desktop
// shortcuts it makes, a cancel that leaves nothing), and (as root, where a throw-away
// machine allows it) the installed package: its desktop entry starts the window test
// program through Wine for a user other than root, its launcher passes a program's
// arguments and environment, the first start gives the bottle's user folder to that
// user, and removing it leaves nothing.
#include "kwbtest.h"

#include "machinepaths.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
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

// The packager run as the packaging form runs it: the choices handed over on its standard
// input rather than read from the bottle's files.
KwbTest::RunResult runWithChoices(const QString &bottle, const QString &saveDir, const QJsonObject &info,
                                  const QJsonObject &sources)
{
    QProcess process;
    process.start(packager(), {bottle, "--savedir", saveDir, "--choices-on-stdin"});
    KwbTest::RunResult result;
    if (!process.waitForStarted(30000))
        return result;
    process.write(QJsonDocument(QJsonObject{{"pkginfo", info}, {"pkgsrc", sources}}).toJson());
    process.closeWriteChannel();
    if (!process.waitForFinished(600000)) {
        process.kill();
        process.waitForFinished(30000);
        result.err = "the packager did not end: " + process.readAllStandardError();
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

// The account the packager runs as in the tests of what a package keeps of it: Wine names
// the bottle's user folder after it and links its folders to that home.
const QString packagerAccount = QStringLiteral("kwbpackager");
const QString neutralUser = QStringLiteral("kavlin-wine-user");

QString dpkgDeb(const QStringList &args)
{
    const KwbTest::RunResult r = KwbTest::run(QStringLiteral("dpkg-deb"), args);
    return QString::fromUtf8(r.out);
}

// dpkg gives up at once while another package operation of the machine holds its lock
// (the package service's test installs through PackageKit meanwhile, or the system updates
// itself): it is tried again once the lock is free, for ten minutes at most.
KwbTest::RunResult dpkgWhenFree(const QStringList &args)
{
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        const KwbTest::RunResult r = KwbTest::run(QStringLiteral("dpkg"), args, 120000);
        if (r.exitCode == 0 || !(r.out + r.err).contains("locked by another process") || waited.hasExpired(600000))
            return r;
        QTest::qWait(200);
    }
}

// A PNG of one pixel: the icon the library shows for a program of the tests.
const QByteArray libraryIcon = QByteArray::fromBase64(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==");

// The first start's progress window, by the class the launcher gives it: its title, or
// empty while there is none.
QString setupWindowTitle()
{
    const QString tree = QString::fromUtf8(KwbTest::run(QStringLiteral("xwininfo"), {"-root", "-tree"}).out);
    static const QRegularExpression line(QStringLiteral("^\\s*0x[0-9a-f]+ \"(.*)\": \\(\"kavlin-wine-setup\" "),
                                         QRegularExpression::MultilineOption);
    return line.match(tree).captured(1);
}

// Whether a window of Wine's own set-up program (its "The Wine configuration in ... is
// being updated" window) shows for a Wine prefix under the folder.
bool winebootWindowShows(const QString &folder)
{
    const QString ids = QString::fromUtf8(KwbTest::run(QStringLiteral("xdotool"), {"search", "--class", "^wineboot\\.exe$"}).out);
    for (const QString &id : ids.split('\n', Qt::SkipEmptyParts)) {
        const QString pid = QString::fromUtf8(KwbTest::run(QStringLiteral("xprop"), {"-id", id, "_NET_WM_PID"}).out).section('=', 1).trimmed();
        QFile environment("/proc/" + pid + "/environ");
        if (!pid.isEmpty() && environment.open(QIODevice::ReadOnly)
            && environment.readAll().contains(QByteArray("WINEPREFIX=") + folder.toUtf8()))
            return true;
    }
    return false;
}

// The "::progress:: FRACTION" lines of a text, as numbers.
QList<double> progressLines(const QByteArray &text)
{
    QList<double> fractions;
    for (const QByteArray &line : text.split('\n'))
        if (line.startsWith("::progress:: "))
            fractions << line.mid(13).trimmed().toDouble();
    return fractions;
}

} // namespace

class TestPackagerScript : public QObject
{
    Q_OBJECT

    QString bottle;       // the bottle's folder in the daemon's bottles folder
    QString windowExe;    // the window program inside the bottle
    QString probeExe;     // the program that prints its arguments and environment
    QTemporaryDir saveDir;
    QTemporaryDir packagerHomes{QStringLiteral("/tmp/kwb-packager-XXXXXX")};
    QString packagerHome; // the home of packagerAccount
    QTemporaryDir extraDir;  // a folder packaged with a program, with links planted in it
    QString toolExe;
    QString linkedDeb;    // built once with the planted links
    qint64 plainDebSize = 0; // the size of the first package, built from the bottle as made
    QString consoleExe;   // a program without an icon
    QString iconicExe;    // a program without an icon of its own, with one in the library
    QTemporaryDir iconRoot;  // the package with those two, unpacked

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
        QVERIFY(QFile::link(QStringLiteral("/"), bottle + QStringLiteral("/dosdevices/z:")));
        probeExe = bottle + QStringLiteral("/drive_c/Probe/envprobe.exe");
        QVERIFY(QDir().mkpath(QFileInfo(probeExe).absolutePath()));
        QVERIFY(QFile::copy(KwbTest::winprog(QStringLiteral("envprobe.exe")), probeExe));
        consoleExe = bottle + QStringLiteral("/drive_c/Console/console.exe");
        iconicExe = bottle + QStringLiteral("/drive_c/Iconic/iconic.exe");
        for (const QString &exe : {consoleExe, iconicExe}) {
            QVERIFY(QDir().mkpath(QFileInfo(exe).absolutePath()));
            QVERIFY(QFile::copy(KwbTest::winprog(QStringLiteral("console.exe")), exe));
        }
        QFile iconFile(bottle + QStringLiteral("/drive_c/Iconic/iconic.png"));
        QVERIFY(iconFile.open(QIODevice::WriteOnly) && iconFile.write(libraryIcon) == libraryIcon.size());
        iconFile.close();
        // A program path with a character no Windows path may hold.
        QVERIFY(QFile::copy(KwbTest::winprog(QStringLiteral("console.exe")), bottle + QStringLiteral("/drive_c/q\"uote.exe")));

        // The user folder Wine makes for the account that runs it: named after it, with
        // links to folders of its home, and the name and the home in the registry.
        packagerHome = packagerHomes.path() + QLatin1Char('/') + packagerAccount;
        QVERIFY(QDir().mkpath(packagerHome + QStringLiteral("/Desktop")));
        const QString profile = bottle + QStringLiteral("/drive_c/users/") + packagerAccount;
        QVERIFY(QDir().mkpath(profile + QStringLiteral("/AppData/Roaming/Probe")));
        QVERIFY(QDir().mkpath(bottle + QStringLiteral("/drive_c/users/Public/Desktop")));
        QVERIFY(writeJson(profile + QStringLiteral("/AppData/Roaming/Probe/settings.json"), {{"volume", 3}}));
        QVERIFY(QFile::link(packagerHome + QStringLiteral("/Desktop"), profile + QStringLiteral("/Desktop")));
        QVERIFY(QFile::link(packagerHome, profile + QStringLiteral("/Documents")));
        QVERIFY(QFile::link(packagerHome, profile + QStringLiteral("/AppData/Roaming/Templates")));
        QFile userReg(bottle + QStringLiteral("/user.reg"));
        QVERIFY(userReg.open(QIODevice::Append));
        QString windowsHome = QStringLiteral("Z:") + packagerHome;
        windowsHome.replace(QLatin1Char('/'), QStringLiteral("\\\\"));
        // The daemon turns Wine's crash windows and its tray window off in every bottle it
        // is asked about (the packager asks it for the bottle's configuration), starting
        // Wine in the bottle when the registry does not say so yet: in this bottle without
        // a Windows folder that would make a whole one, some 700 MB, while the package is
        // being built, and every later package would hold it.
        userReg.write(QByteArrayLiteral("\n[Software\\\\Wine\\\\WineDbg] 1700000000\n"
                                        "\"ShowCrashDialog\"=dword:00000000\n"
                                        "\n[Software\\\\Wine\\\\X11 Driver] 1700000000\n"
                                        "\"ShowSystray\"=\"N\"\n"));
        QFile systemReg(bottle + QStringLiteral("/system.reg"));
        QVERIFY(systemReg.open(QIODevice::ReadWrite));
        QByteArray machine = systemReg.readAll();
        QVERIFY(machine.contains("\"Debugger\"=\"winedbg --auto %ld %ld\""));
        machine.replace("\"Debugger\"=\"winedbg --auto %ld %ld\"", "\"Debugger\"=\"\"");
        // A prefix made where no 32-bit code runs has no debugger key of the 32-bit side,
        // which the daemon also wants set.
        const QByteArray debugger32 = "[Software\\\\Wow6432Node\\\\Microsoft\\\\Windows NT\\\\CurrentVersion\\\\AeDebug]";
        if (!machine.toLower().contains(debugger32.toLower()))
            machine += "\n" + debugger32 + " 1700000000\n\"Debugger\"=\"\"\n";
        QVERIFY(systemReg.resize(0) && systemReg.write(machine) == machine.size());
        systemReg.close();
        userReg.write(QStringLiteral("\n[Software\\\\Kwb\\\\Probe] 1700000000\n"
                                     "\"Personal\"=\"C:\\\\users\\\\%1\\\\Documents\"\n"
                                     "\"Recent\"=\"%2\\\\file.txt\"\n"
                                     "\"USERNAME\"=\"%1\"\n")
                          .arg(packagerAccount, windowsHome)
                          .toUtf8());
        userReg.close();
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
        // A program with arguments and environment, and one whose arguments name a file of
        // the packager's home.
        const QJsonObject probe{{"name", "Probe"},
                                {"path", probeExe},
                                {"arguments", "KWB_PROBE \"two words\" USERPROFILE C:\\users\\" + packagerAccount + "\\x.txt"},
                                {"envs", QJsonObject{{"KWB_PROBE", "from the library"}, {"9 not a name", "x"}}}};
        const QJsonObject homeArgument{{"name", "Home"}, {"path", windowExe},
                                       {"arguments", QDir::homePath() + QStringLiteral("/file.txt")}};
        QVERIFY(writeJson(bottle + QStringLiteral("/bottle.yml"),
                          {{"Name", "Window App"},
                           {"Runner", "kavlin-wine10-stable"},
                           {"Windows", "win10"},
                           {"External_Programs", QJsonObject{{"prog-1", program}, {"prog-2", other}, {"prog-3", probe},
                                                             {"prog-4", homeArgument},
                                                             {"prog-5", QJsonObject{{"name", "Console"}, {"path", consoleExe}}},
                                                             {"prog-6", QJsonObject{{"name", "Iconic"}, {"path", iconicExe},
                                                                                    {"icon", iconFile.fileName()}}}}}}));
        QVERIFY(writeJson(bottle + QStringLiteral("/pkgcfg/pkginfo.json"), packageInfo()));
        QVERIFY(writeJson(bottle + QStringLiteral("/pkgcfg/pkgsrc.json"), {{"prog-1", source(windowExe)}}));
    }

    // The packager run by packagerAccount, whose home is packagerHome.
    QStringList asPackager() const
    {
        return {"USER=" + packagerAccount, "HOME=" + packagerHome};
    }

    QString buildPackage(const QString &arch = QStringLiteral("amd64"), const QStringList &env = {})
    {
        const KwbTest::RunResult r = KwbTest::run(packager(), {bottle, "--savedir", saveDir.path()}, 300000, env);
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
        QVERIFY(packagerHomes.isValid());
        QVERIFY(extraDir.isValid());
        QVERIFY(QFileInfo(packager()).isExecutable());
        makeBottle();
    }

    void controlFieldsAndFiles()
    {
        const QString deb = buildPackage();
        QVERIFY(!deb.isEmpty());
        plainDebSize = QFileInfo(deb).size();
        // Nothing started Wine in the bottle meanwhile: it would have grown a Windows
        // folder of hundreds of megabytes that every package of these tests then holds.
        QVERIFY2(!QFileInfo::exists(bottle + QStringLiteral("/drive_c/windows")),
                 "Wine set the test bottle up while it was packaged: the daemon found a setting of its own missing "
                 "in the bottle's registry (see makeBottle)");
        // Only the package itself is left in the save folder.
        QCOMPARE(QDir(saveDir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QFileInfo(deb).fileName()});

        const QString control = dpkgDeb({"-f", deb});
        for (const char *field : {"Package: com.kwbtest.window\n", "Version: 1.0kwb1\n", "Architecture: amd64\n",
                                  "Depends: python3, python3-tk, wine, wine64\n", "Description: A window for the tests\n Second line"})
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
            KWB_SKIP("the test folder's file system keeps no holes");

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
        // The image's 256 MiB are mostly zeros, which the package compresses to almost
        // nothing: it may add far less than 16 MiB to the package of the bottle without it.
        QVERIFY(plainDebSize > 0);
        QVERIFY2(QFileInfo(deb).size() < plainDebSize + 16 * 1024 * 1024,
                 qPrintable(QStringLiteral("the package with the image has %1 bytes, without it %2")
                                .arg(QFileInfo(deb).size())
                                .arg(plainDebSize)));
        QFile::remove(deb);
    }

    // Both architectures ticked: a package for each, as the form says, and the run says
    // which it saved. None chosen: the machine's own. A stand-in dpkg-deb records the
    // architecture of each package it is asked to build (the real one is run above).
    void architectures()
    {
        const QString machine = QString::fromUtf8(KwbTest::run(QStringLiteral("dpkg"), {"--print-architecture"}).out).trimmed();
        QVERIFY(machine == "amd64" || machine == "arm64");
        QTemporaryDir bin;
        const QString record = bin.filePath(QStringLiteral("arches"));
        QFile standIn(bin.filePath(QStringLiteral("dpkg-deb")));
        QVERIFY(standIn.open(QIODevice::WriteOnly));
        standIn.write("#!/bin/sh\nsed -n 's/^Architecture: //p' \"$4/DEBIAN/control\" >> '" + record.toUtf8()
                      + "'\necho package > \"$5\"\n");
        standIn.close();
        QVERIFY(standIn.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QByteArray oldPath = qgetenv("PATH");
        auto restorePath = qScopeGuard([&] { qputenv("PATH", oldPath); });
        qputenv("PATH", bin.path().toUtf8() + ":" + oldPath);

        const QList<QPair<QJsonArray, QStringList>> rows{{QJsonArray{"arm64", "amd64"}, {"amd64", "arm64"}},
                                                         {QJsonArray{}, {machine}}};
        for (const auto &[chosen, built] : rows) {
            QFile::remove(record);
            QJsonObject info = packageInfo();
            info.insert("arch", chosen);
            const KwbTest::RunResult r = runWithChoices(bottle, saveDir.path(), info, {{"prog-1", source(windowExe)}});
            QVERIFY2(r.exitCode == 0, r.err.constData());
            QFile arches(record);
            QVERIFY(arches.open(QIODevice::ReadOnly));
            QCOMPARE(QString::fromUtf8(arches.readAll()).split('\n', Qt::SkipEmptyParts), built);
            QStringList files;
            for (const QString &arch : built) {
                const QString deb = saveDir.filePath(packageName + QStringLiteral("_1.0kwb1_") + arch + QStringLiteral(".deb"));
                QVERIFY2(r.out.contains(("Package saved: " + deb + "\n").toUtf8()), r.out.constData());
                files << QFileInfo(deb).fileName();
            }
            QCOMPARE(QDir(saveDir.path()).entryList(QDir::Files, QDir::Name), files);
            for (const QString &file : files)
                QFile::remove(saveDir.filePath(file));
        }
    }

    // Run where the session has no bus (no address, no bus in the runtime folder) but an X
    // display: the package is built with the programs named after their files, and no
    // process the run started outlives it (the D-Bus library would start a bus of its own
    // for the display, which stays for hours). Such a process carries the run's environment.
    void noSessionBusStartsNoBus()
    {
        KWB_REQUIRE_X11();
        QTemporaryDir runtime;
        QVERIFY(runtime.isValid());
        const QByteArray mark = "KWB_TEST_PACKAGER_RUN=" + QByteArray::number(QCoreApplication::applicationPid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        env.insert(QString::fromLatin1(mark.left(mark.indexOf('='))), QString::fromLatin1(mark.mid(mark.indexOf('=') + 1)));
        QProcess run;
        run.setProcessEnvironment(env);
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(packager(), {bottle, "--savedir", saveDir.path()});
        QVERIFY(run.waitForFinished(300000));
        const QByteArray output = run.readAll();
        QVERIFY2(run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0, output.constData());
        QVERIFY2(output.contains("programs are named after their files"), output.constData());
        const QString deb = saveDir.filePath(packageName + QStringLiteral("_1.0kwb1_amd64.deb"));
        QVERIFY(QFile::exists(deb));
        QFile::remove(deb);

        const QStringList left = KwbTest::killProcessesWith(mark);
        QVERIFY2(left.isEmpty(), qPrintable(left.join(QStringLiteral("; "))));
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
        QTest::newRow("program file missing") << packageInfo() << QJsonObject{{"p", source("drive_c/missing.exe")}}
                                              << "No such file or directory";
        // The bottle's own file names it, not the form: a file outside the bottle is never taken.
        QTest::newRow("program file outside the bottle")
            << packageInfo() << QJsonObject{{"p", source(QDir::homePath() + "/.ssh/id_key", QDir::homePath() + "/.ssh")}}
            << "lies outside the bottle";
        QTest::newRow("quote in the program path") << packageInfo() << QJsonObject{{"p", source("drive_c/q\"uote.exe")}}
                                                   << "which a Windows path cannot hold";
        QTest::newRow("arguments naming the packager's home") << packageInfo() << QJsonObject{{"prog-4", source(QString())}}
                                                              << "name a place in the packager's home folder";
    }

    void refusedInputs()
    {
        QFETCH(QJsonObject, info);
        QFETCH(QJsonObject, sources);
        QFETCH(QString, message);
        for (auto it = sources.begin(); it != sources.end(); ++it) {
            const QString path = it.value().toObject().value("path").toString();
            if (path.isEmpty())
                it.value() = source(windowExe);
            else if (path.startsWith("drive_c/"))
                it.value() = source(bottle + QLatin1Char('/') + path);
        }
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

    // A folder outside the bottle, chosen in the form, goes into drive C: under its own
    // name; one whose name is already taken in drive C: is refused rather than merged into
    // the bottle's folder.
    void portableFolders()
    {
        QTemporaryDir outside;
        const QString tool = outside.filePath(QStringLiteral("Tool/bin/tool.exe"));
        QVERIFY(QDir().mkpath(QFileInfo(tool).absolutePath()));
        QVERIFY(QFile::copy(KwbTest::winprog(QStringLiteral("window.exe")), tool));
        const QString clash = outside.filePath(QStringLiteral("Program Files/clash.exe"));
        QVERIFY(QDir().mkpath(QFileInfo(clash).absolutePath()));
        QVERIFY(QFile::copy(KwbTest::winprog(QStringLiteral("window.exe")), clash));
        const KwbTest::RunResult built = runWithChoices(
            bottle, saveDir.path(), packageInfo(), {{"prog-1", source(windowExe)}, {"tool", source(tool, outside.filePath("Tool"))}});
        QVERIFY2(built.exitCode == 0, built.err.constData());
        const QString deb = saveDir.filePath(packageName + QStringLiteral("_1.0kwb1_amd64.deb"));
        const QString files = dpkgDeb({"-c", deb});
        QVERIFY(files.contains("files/prefix/drive_c/Tool/bin/tool.exe"));
        QFile::remove(deb);

        const KwbTest::RunResult r = runWithChoices(bottle, saveDir.path(), packageInfo(),
                                                    {{"clash", source(clash, outside.filePath("Program Files"))}});
        QVERIFY(r.exitCode > 0);
        QVERIFY2(r.err.contains("would replace Program Files"), r.err.constData());
    }

    // Links planted in the bottle and in a folder packaged with a program: one that leads
    // out of its tree is left out (never copied through), one that stays inside is kept as
    // a relative link. One package with all of them.
    void links_data()
    {
        QTest::addColumn<QString>("link");     // in the package's prefix
        QTest::addColumn<QString>("target");   // what it is kept as, empty when left out
        QTest::newRow("drive C:") << "dosdevices/c:" << "../drive_c";
        QTest::newRow("drive Z:, the root") << "dosdevices/z:" << "";
        QTest::newRow("to /etc/shadow") << "drive_c/shadow" << "";
        QTest::newRow("to /root in a program folder") << "drive_c/Program Files/Window/rootdir" << "";
        QTest::newRow("through drive Z:") << "drive_c/passwd" << "";
        QTest::newRow("absolute, into the bottle") << "drive_c/window.exe" << "Program Files/Window/window.exe";
        QTest::newRow("user folder to the packager's home") << "drive_c/users/" + neutralUser + "/Desktop" << "";
        QTest::newRow("deep in the user folder") << "drive_c/users/" + neutralUser + "/AppData/Roaming/Templates" << "";
        QTest::newRow("packaged folder: to /etc/passwd") << "drive_c/Tool/passwd" << "";
        QTest::newRow("packaged folder: out of it") << "drive_c/Tool/up" << "";
        QTest::newRow("packaged folder: inside it") << "drive_c/Tool/ok.exe" << "bin/tool.exe";
    }

    void links()
    {
        QFETCH(QString, link);
        QFETCH(QString, target);
        if (linkedDeb.isEmpty()) {
            toolExe = extraDir.filePath(QStringLiteral("Tool/bin/tool.exe"));
            QVERIFY(QDir().mkpath(QFileInfo(toolExe).absolutePath()));
            QVERIFY(QFile::copy(KwbTest::winprog(QStringLiteral("window.exe")), toolExe));
            const QString tool = extraDir.filePath(QStringLiteral("Tool"));
            const QList<QPair<QString, QString>> planted{
                {bottle + "/drive_c/shadow", "/etc/shadow"},
                {bottle + "/drive_c/Program Files/Window/rootdir", "/root"},
                {bottle + "/drive_c/passwd", "../dosdevices/z:/etc/passwd"},
                {bottle + "/drive_c/window.exe", windowExe},
                {tool + "/passwd", "/etc/passwd"},
                {tool + "/up", ".."},
                {tool + "/ok.exe", "bin/tool.exe"}};
            for (const auto &pair : planted)
                QVERIFY2(QFile::link(pair.second, pair.first), qPrintable(pair.first));
            auto restore = qScopeGuard([&] {
                for (const auto &pair : planted)
                    QFile::remove(pair.first);
            });
            const KwbTest::RunResult r = runWithChoices(bottle, saveDir.path(), packageInfo(),
                                                        {{"prog-1", source(windowExe)}, {"tool", source(toolExe, tool)}});
            QVERIFY2(r.exitCode == 0, r.err.constData());
            linkedDeb = saveDir.filePath(packageName + QStringLiteral("_1.0kwb1_amd64.deb"));
            QVERIFY(QFile::exists(linkedDeb));
        }
        const QString listing = dpkgDeb({"-c", linkedDeb});
        const QString entry = "./opt/apps/" + packageName + "/files/prefix/" + link;
        if (target.isEmpty()) {
            QVERIFY2(!listing.contains(entry + " ") && !listing.contains(entry + "\n"), qPrintable(listing));
        } else {
            QVERIFY2(listing.contains(QRegularExpression(QStringLiteral("\nl[^\n]* %1 -> %2\n")
                                                             .arg(QRegularExpression::escape(entry), QRegularExpression::escape(target)))),
                     qPrintable(listing));
        }
        // Whatever the row, no link of the package leads out of its prefix.
        for (const QString &line : listing.split('\n')) {
            if (!line.startsWith('l'))
                continue;
            const QString path = line.section(QStringLiteral(" ./"), 1).section(QStringLiteral(" -> "), 0, 0);
            const QString to = line.section(QStringLiteral(" -> "), 1);
            const QString resolved = QDir::cleanPath(QFileInfo(QStringLiteral("/") + path).path() + QLatin1Char('/') + to);
            QVERIFY2(resolved.startsWith("/opt/apps/" + packageName + "/files/prefix/"), qPrintable(line));
        }
    }

    // Built by the account Wine named the bottle's user folder after: nothing in the
    // package (names, link targets, contents) holds that name or its home; the user folder
    // and the registry's paths into it carry the neutral name, and the folder keeps what
    // the program stored in it.
    void accountTraces()
    {
        QVERIFY(writeJson(bottle + QStringLiteral("/pkgcfg/pkgsrc.json"), {{"prog-1", source(windowExe)}, {"prog-3", source(probeExe)}}));
        auto restore = qScopeGuard([this] {
            writeJson(bottle + QStringLiteral("/pkgcfg/pkgsrc.json"), {{"prog-1", source(windowExe)}});
        });
        const QString deb = buildPackage(QStringLiteral("amd64"), asPackager());
        QVERIFY(!deb.isEmpty());
        auto removeDeb = qScopeGuard([&] { QFile::remove(deb); });
        const QString listing = dpkgDeb({"-c", deb});
        QVERIFY2(!listing.contains(packagerAccount), qPrintable(listing));
        QVERIFY(listing.contains("/prefix/drive_c/users/" + neutralUser + "/AppData/Roaming/Probe/settings.json"));

        QTemporaryDir unpacked;
        QCOMPARE(KwbTest::run(QStringLiteral("dpkg-deb"), {"-x", deb, unpacked.path()}).exitCode, 0);
        int scanned = 0;
        QDirIterator it(unpacked.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QVERIFY2(!path.contains(packagerAccount), qPrintable(path));
            const QFileInfo info = it.fileInfo();
            if (info.isSymLink() || !info.isFile())
                continue;
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray data = file.readAll();
            QVERIFY2(!data.contains(packagerAccount.toUtf8()), qPrintable(path));
            QVERIFY2(!data.contains(packagerHomes.path().toUtf8()), qPrintable(path));
            ++scanned;
        }
        QVERIFY(scanned > 5);

        QFile userReg(unpacked.filePath("opt/apps/" + packageName + "/files/prefix/user.reg"));
        QVERIFY(userReg.open(QIODevice::ReadOnly));
        const QByteArray registry = userReg.readAll();
        for (const QString &line : {"\"Personal\"=\"C:\\\\users\\\\" + neutralUser + "\\\\Documents\"",
                                    "\"Recent\"=\"Z:\\\\home\\\\" + neutralUser + "\\\\file.txt\"",
                                    "\"USERNAME\"=\"" + neutralUser + "\""})
            QVERIFY2(registry.contains(line.toUtf8()), qPrintable(line));

        // The probe's arguments and environment, as the library would pass them, without
        // the account's name.
        QFile table(unpacked.filePath("opt/apps/" + packageName + "/files/programs.json"));
        QVERIFY(table.open(QIODevice::ReadOnly));
        const QJsonObject probe = QJsonDocument::fromJson(table.readAll()).object().value("programs").toObject().value("prog-3").toObject();
        QCOMPARE(probe.value("arguments").toArray(),
                 (QJsonArray{"KWB_PROBE", "two words", "USERPROFILE", "C:\\users\\" + neutralUser + "\\x.txt"}));
        QCOMPARE(probe.value("envs").toObject(), (QJsonObject{{"KWB_PROBE", "from the library"}}));
    }

    // Each program's desktop entry names its own icon, shipped in the package: the one the
    // library shows for it, else the one of its executable, else the picture the library
    // shows for a program without an icon. One package for all rows.
    void icons_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("file");       // in the package's icons folder
        QTest::addColumn<QByteArray>("content"); // what the file begins with
        QTest::newRow("the executable's") << "prog-1" << "prog-1.png" << QByteArray("\x89PNG\r\n\x1a\n");
        QTest::newRow("the library's") << "prog-6" << "prog-6.png" << libraryIcon;
        QTest::newRow("none: the default picture") << "prog-5" << "prog-5.svg" << QByteArray("<svg ");
    }

    void icons()
    {
        QFETCH(QString, key);
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        if (!QFileInfo::exists(iconRoot.filePath(QStringLiteral("opt")))) {
            QVERIFY(writeJson(bottle + QStringLiteral("/pkgcfg/pkgsrc.json"),
                              {{"prog-1", source(windowExe)}, {"prog-5", source(consoleExe)}, {"prog-6", source(iconicExe)}}));
            auto restore = qScopeGuard([this] {
                writeJson(bottle + QStringLiteral("/pkgcfg/pkgsrc.json"), {{"prog-1", source(windowExe)}});
            });
            const QString deb = buildPackage();
            QVERIFY(!deb.isEmpty());
            auto removeDeb = qScopeGuard([&] { QFile::remove(deb); });
            QCOMPARE(KwbTest::run(QStringLiteral("dpkg-deb"), {"-x", deb, iconRoot.path()}).exitCode, 0);
        }
        const QString files = QStringLiteral("/opt/apps/com.kwbtest.window/files/");
        QFile entry(iconRoot.filePath("usr/share/applications/com.kwbtest.window." + key + ".desktop"));
        QVERIFY(entry.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(entry.readAll());
        QVERIFY2(text.contains("\nIcon=" + files + "icons/" + file + "\n"), qPrintable(text));
        QFile icon(iconRoot.path() + files + "icons/" + file);
        QVERIFY(icon.open(QIODevice::ReadOnly));
        QVERIFY(icon.readAll().startsWith(content));
        // The launcher's window shows the same picture.
        QFile table(iconRoot.path() + files + "programs.json");
        QVERIFY(table.open(QIODevice::ReadOnly));
        const QJsonObject programs = QJsonDocument::fromJson(table.readAll()).object().value("programs").toObject();
        QCOMPARE(programs.value(key).toObject().value("icon").toString(), "icons/" + file);
    }

    // The first start of a program, run from the package's files in a fresh home: while
    // it copies the bottle and brings it up to Wine, a window named after the application
    // shows its progress, which also goes out as lines that grow to the whole, and Wine
    // shows no window of its own; then the package's desktop entries are on the user's
    // desktop and the program runs with its arguments. A later start sets nothing up and
    // makes no shortcut again.
    void firstStart()
    {
        KWB_REQUIRE_X11();
        QVERIFY(writeJson(bottle + QStringLiteral("/pkgcfg/pkgsrc.json"), {{"prog-1", source(windowExe)}, {"prog-3", source(probeExe)}}));
        auto restore = qScopeGuard([this] {
            writeJson(bottle + QStringLiteral("/pkgcfg/pkgsrc.json"), {{"prog-1", source(windowExe)}});
        });
        const QString deb = buildPackage();
        QVERIFY(!deb.isEmpty());
        auto removeDeb = qScopeGuard([&] { QFile::remove(deb); });
        QTemporaryDir unpacked;
        QCOMPARE(KwbTest::run(QStringLiteral("dpkg-deb"), {"-x", deb, unpacked.path()}).exitCode, 0);
        const QString launcher = unpacked.path() + "/opt/apps/" + packageName + "/files/launcher.py";

        QTemporaryDir home;
        const QString userPrefix = home.path() + "/.local/share/kavlin-wine-apps/" + packageName + "/prefix";
        QProcessEnvironment env;
        env.insert("HOME", home.path());
        env.insert("PATH", "/usr/bin:/bin");
        env.insert("DISPLAY", qEnvironmentVariable("DISPLAY"));
        env.insert("WINEDEBUG", "-all");
        auto cleanup = qScopeGuard([&] {
            KwbTest::run(QStringLiteral("wineserver"), {"-k"}, 30000, {"WINEPREFIX=" + userPrefix});
        });
        QProcess start;
        start.setProcessEnvironment(env);
        start.start(launcher, {"prog-3", "from the launcher"});
        QVERIFY(start.waitForStarted());
        QString title;
        bool wineWindow = false;
        while (start.state() != QProcess::NotRunning) {
            if (title.isEmpty())
                title = setupWindowTitle();
            wineWindow = wineWindow || winebootWindowShows(home.path());
            start.waitForFinished(100);
        }
        QCOMPARE(title, QStringLiteral("Window App"));
        QVERIFY(!wineWindow);
        const QByteArray errors = start.readAllStandardError();
        const QString output = QString::fromUtf8(start.readAllStandardOutput()).remove(QLatin1Char('\r'));
        QVERIFY2(start.exitCode() == 0, errors.constData());
        QVERIFY2(output.contains("arg 1: KWB_PROBE\n") && output.contains("arg 5: from the launcher\n"), qPrintable(output));

        const QList<double> fractions = progressLines(errors);
        QVERIFY2(fractions.size() >= 3, errors.constData());
        QVERIFY(fractions.first() < 0.5);
        QCOMPARE(fractions.last(), 1.0);
        for (int i = 1; i < fractions.size(); ++i)
            QVERIFY2(fractions.at(i) >= fractions.at(i - 1), errors.constData());
        QVERIFY(QFileInfo(userPrefix + "/drive_c/windows").isDir());
        QCOMPARE(QDir(QFileInfo(userPrefix).path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"prefix"});

        // The shortcuts the package promised: its desktop entries, on the desktop, executable.
        for (const QString &key : {QStringLiteral("prog-1"), QStringLiteral("prog-3")}) {
            const QString name = packageName + "." + key + ".desktop";
            QFile shortcut(home.path() + "/Desktop/" + name);
            QVERIFY2(shortcut.open(QIODevice::ReadOnly), qPrintable(name));
            QFile entry(unpacked.path() + "/usr/share/applications/" + name);
            QVERIFY(entry.open(QIODevice::ReadOnly));
            QCOMPARE(shortcut.readAll(), entry.readAll());
            QVERIFY(shortcut.permissions() & QFileDevice::ExeOwner);
        }

        // A later start: nothing set up, a shortcut the user removed stays away.
        QVERIFY(QFile::remove(home.path() + "/Desktop/" + packageName + ".prog-1.desktop"));
        start.start(launcher, {"prog-3"});
        QVERIFY(start.waitForFinished(240000));
        const QByteArray later = start.readAllStandardError();
        QVERIFY2(start.exitCode() == 0, later.constData());
        QVERIFY2(progressLines(later).isEmpty(), later.constData());
        QCOMPARE(QDir(home.path() + "/Desktop").entryList(QDir::Files), QStringList{packageName + ".prog-3.desktop"});
    }

    // Escape in the first start's window (as closing it) cancels the start: the program
    // does not run, and neither a copy of the bottle nor a shortcut is left.
    void firstStartCancelled()
    {
        KWB_REQUIRE_X11();
        const QString deb = buildPackage();
        QVERIFY(!deb.isEmpty());
        auto removeDeb = qScopeGuard([&] { QFile::remove(deb); });
        QTemporaryDir unpacked;
        QCOMPARE(KwbTest::run(QStringLiteral("dpkg-deb"), {"-x", deb, unpacked.path()}).exitCode, 0);
        QTemporaryDir home;
        QProcessEnvironment env;
        env.insert("HOME", home.path());
        env.insert("PATH", "/usr/bin:/bin");
        env.insert("DISPLAY", qEnvironmentVariable("DISPLAY"));
        env.insert("WINEDEBUG", "-all");
        const QString folder = home.path() + "/.local/share/kavlin-wine-apps/" + packageName;
        QProcess start;
        auto cleanup = qScopeGuard([&] {
            KwbTest::run(QStringLiteral("wineserver"), {"-k"}, 30000, {"WINEPREFIX=" + folder + "/prefix"});
            start.kill();
            start.waitForFinished(10000);
        });
        start.setProcessEnvironment(env);
        start.start(unpacked.path() + "/opt/apps/" + packageName + "/files/launcher.py", {"prog-1"});
        QVERIFY(start.waitForStarted());
        QString window;
        while (start.state() != QProcess::NotRunning && window.isEmpty()) {
            window = QString::fromUtf8(KwbTest::run(QStringLiteral("xdotool"), {"search", "--classname", "^kavlin-wine-setup$"}).out).trimmed();
            start.waitForFinished(100);
        }
        QVERIFY(!window.isEmpty());
        QCOMPARE(KwbTest::run(QStringLiteral("xdotool"), {"windowactivate", "--sync", window.section('\n', 0, 0), "key", "Escape"}).exitCode, 0);
        QVERIFY(start.waitForFinished(120000));
        const QByteArray errors = start.readAllStandardError();
        QCOMPARE(start.exitCode(), 1);
        QVERIFY2(errors.contains("the first start of Window Program was cancelled"), errors.constData());
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
        QVERIFY(!QFileInfo::exists(home.path() + "/Desktop/" + packageName + ".prog-1.desktop"));
    }

    // Installed as root, started from its desktop entry by another user (an account made
    // for the test, whose home is a throw-away folder) under the X display, removed again
    // whatever happens. The first start gives the bottle's user folder to that user, as
    // Wine gives a new bottle: named after them, its links to their home, drive Z: the
    // root. The probe program then gets its arguments and environment from the launcher,
    // the arguments given to the launcher after them. The removal takes the shortcuts
    // the first start put on that user's desktop away (one the user changed stays) and
    // says where the user's copy of the bottle stays, which it keeps.
    void installRunRemove()
    {
        if (geteuid() != 0)
            KWB_SKIP("installing the package with dpkg needs root (CI runs this case as root)");
        KWB_REQUIRE_X11();
        QVERIFY(writeJson(bottle + QStringLiteral("/pkgcfg/pkgsrc.json"), {{"prog-1", source(windowExe)}, {"prog-3", source(probeExe)}}));
        auto restore = qScopeGuard([this] {
            writeJson(bottle + QStringLiteral("/pkgcfg/pkgsrc.json"), {{"prog-1", source(windowExe)}});
        });
        const QString deb = buildPackage(QStringLiteral("amd64"), asPackager());
        QVERIFY(!deb.isEmpty());

        QTemporaryDir userHome(QStringLiteral("/tmp/kwb-packaged-user-XXXXXX"));
        QVERIFY(userHome.isValid());
        const QString user = QStringLiteral("kwbpkg%1").arg(QCoreApplication::applicationPid());
        const KwbTest::RunResult added = KwbTest::run("useradd", {"-M", "-U", "-d", userHome.path(), "-s", "/bin/sh", user});
        QVERIFY2(added.exitCode == 0, added.err.constData());
        auto removeUser = qScopeGuard([&] { KwbTest::run("userdel", {user}); });
        QCOMPARE(KwbTest::run("chown", {user + ":" + user, userHome.path()}).exitCode, 0);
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
            dpkgWhenFree({"-r", packageName});
        });

        // What an earlier run left in the package's folder (one whose removal failed, or one
        // of a program that wrote there as root) is no part of this run, whose removal must
        // leave nothing.
        const QString installed = "/opt/apps/" + packageName;
        if (KwbTest::run(QStringLiteral("dpkg"), {"-s", packageName}).exitCode != 0 && QFileInfo::exists(installed)) {
            qWarning().noquote() << "removing what an earlier run left:" << KwbTest::run("find", {installed}).out;
            QVERIFY(QDir(installed).removeRecursively());
        }
        const KwbTest::RunResult install = dpkgWhenFree({"-i", deb});
        QVERIFY2(install.exitCode == 0, install.out + install.err);
        QFile entry("/usr/share/applications/com.kwbtest.window.prog-1.desktop");
        QVERIFY(entry.open(QIODevice::ReadOnly));
        QString exec;
        for (const QString &line : QString::fromUtf8(entry.readAll()).split('\n'))
            if (line.startsWith("Exec="))
                exec = line.mid(5);
        const QStringList command = exec.split(' ');
        QCOMPARE(command.size(), 2);

        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start("runuser", QStringList{"-u", user, "--", "env", "-i", "HOME=" + userHome.path(),
                                             "PATH=/usr/bin:/bin", "DISPLAY=" + qEnvironmentVariable("DISPLAY"),
                                             "WINEDEBUG=-all"}
                                     + command);
        QVERIFY(program.waitForStarted());
        // The window appears, owned by a process of that user. The first start copies the
        // bottle and brings it up to Wine first, which takes long on a loaded machine; a
        // start that fails ends the wait at once with what it said.
        bool shown = false;
        QByteArray said;
        QElapsedTimer waited;
        waited.start();
        while (!shown && !waited.hasExpired(600000)) {
            QTest::qWait(500);
            said += program.readAll();
            if (program.state() == QProcess::NotRunning)
                QFAIL(qPrintable(QStringLiteral("the packaged program ended (exit code %1) before its window showed: %2")
                                     .arg(program.exitCode())
                                     .arg(QString::fromUtf8(said + program.readAll()))));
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
        QVERIFY2(shown, ("the packaged program's window did not appear: " + said).constData());
        QVERIFY(QFileInfo(userPrefix).isDir());
        QCOMPARE(QFileInfo(userPrefix).owner(), user);

        const QString userFolder = userPrefix + "/drive_c/users/" + user;
        QVERIFY(QFileInfo(userFolder + "/AppData/Roaming/Probe/settings.json").isFile());
        QVERIFY(!QFileInfo::exists(userPrefix + "/drive_c/users/" + neutralUser));
        const QFileInfo desktop(userFolder + "/Desktop");
        QVERIFY2(desktop.isSymLink() && desktop.symLinkTarget().startsWith(userHome.path()), qPrintable(desktop.symLinkTarget()));
        QCOMPARE(QFileInfo(userPrefix + "/dosdevices/z:").symLinkTarget(), QStringLiteral("/"));
        QFile userReg(userPrefix + "/user.reg");
        QVERIFY(userReg.open(QIODevice::ReadOnly));
        const QByteArray registry = userReg.readAll();
        QVERIFY(registry.contains("\"Personal\"=\"C:\\\\users\\\\" + user.toUtf8() + "\\\\Documents\""));
        QVERIFY(!registry.contains("users\\\\" + neutralUser.toUtf8()));

        const KwbTest::RunResult probe = KwbTest::run(
            QStringLiteral("runuser"),
            QStringList{"-u", user, "--", "env", "-i", "HOME=" + userHome.path(), "PATH=/usr/bin:/bin",
                        "DISPLAY=" + qEnvironmentVariable("DISPLAY"), "WINEDEBUG=-all",
                        "/opt/apps/" + packageName + "/files/launcher.py", "prog-3", "from the launcher"},
            240000);
        const QString output = QString::fromUtf8(probe.out).remove(QLatin1Char('\r'));
        QVERIFY2(probe.exitCode == 0, qPrintable(output + probe.err));
        for (const QString &line : {QStringLiteral("arg 1: KWB_PROBE\nenv KWB_PROBE=from the library\n"),
                                    QStringLiteral("arg 2: two words\narg 3: USERPROFILE\nenv USERPROFILE=C:\\users\\") + user + "\n",
                                    "arg 4: C:\\users\\" + user + "\\x.txt\n",
                                    QStringLiteral("arg 5: from the launcher\n")})
            QVERIFY2(output.contains(line), qPrintable(output + probe.err));

        cleanup.dismiss();
        asUser({"/usr/lib/wine/wineserver", "-k"}, 30000);
        program.waitForFinished(30000);
        const QString shortcut = userHome.path() + "/Desktop/" + packageName + ".prog-1.desktop";
        const QString changed = userHome.path() + "/Desktop/" + packageName + ".prog-3.desktop";
        QVERIFY(QFileInfo(shortcut).isFile());
        QFile edit(changed);
        QVERIFY(edit.open(QIODevice::Append) && edit.write("Name[de]=Sonde\n") > 0);
        edit.close();
        const KwbTest::RunResult removal = dpkgWhenFree({"-r", packageName});
        QVERIFY2(removal.exitCode == 0, removal.out + removal.err);
        QVERIFY(!QFileInfo::exists(shortcut));
        QVERIFY(QFileInfo(changed).isFile());
        const QString copy = QFileInfo(userPrefix).path();
        QVERIFY(QFileInfo(userPrefix + "/drive_c").isDir());
        QVERIFY2(removal.out.contains(("stays in " + copy).toUtf8()), removal.out.constData());
        QVERIFY2(!QFileInfo::exists(installed), KwbTest::run("find", {installed}).out.constData());
        QVERIFY(!QFileInfo::exists(entry.fileName()));
        QVERIFY(KwbTest::run("dpkg", {"-s", packageName}).exitCode != 0);
    }
};

QTEST_GUILESS_MAIN(TestPackagerScript)
#include "tst_packagerscript.moc"
