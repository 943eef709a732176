/*
 * Drives the Wine bottle daemon over D-Bus and checks its replies, its signals and the files it
 * leaves on disk. initTestCase prepares the daemon's environment, starts recording signals and
 * creates the bottle named by m_bottle, whose directory goes into m_path; the later functions
 * share both. A typical function calls a daemon method and then confirms the effect by a second
 * route: Wine's own reg tool, the bottle's configuration, or a file below the prefix or the home
 * directory. Qt Test runs the slots in declaration order, and some depend on it:
 * settingsInTheConfiguration reads what registrySettings set, and filesBesidePrograms writes into
 * a folder that shortcuts made. Programs added to the shared bottle are removed again, so that
 * later functions start from a known state.
 */
#include "desktopentryname.h"
#include "daemonclient.h"
#include "kwbtest.h"
#include "winearch.h"

#include <QCryptographicHash>
#include <QDBusPendingCall>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QStandardPaths>
#include <QtEndian>
#include <QtTest>

#include <sys/stat.h>

using namespace DaemonClient;

// The Bottles contract against the real daemon on the test's private bus, with Debian's
// Wine: one bottle is created once and shared by the test functions (creating one takes
// several seconds), a second one shows the template copy and the deletion.
class TestDaemonBottles : public QObject
{
    Q_OBJECT

    const QString m_bottle = QStringLiteral("tests/one");
    // The Unix directory of the shared bottle, taken from the "Path" the daemon reports. It stays
    // empty until initTestCase has created the bottle, and cleanupTestCase uses that to tell
    // whether there is anything to stop.
    QString m_path;
    // Created in initTestCase with the test object as its parent, which therefore deletes it. It
    // listens from before the first bottle is created, so a signal sent while a call is still
    // running is not missed.
    SignalRecorder *m_signals = nullptr;

    // A stand-in for the installed program that records the arguments a desktop entry
    // starts it with (one a line), for GLib's reading of the entries.
    QString m_binDir;
    // The path is written twice: here and inside the shell script of initTestCase, which puts its
    // arguments there. Change both together, or the functions that launch desktop entries wait in
    // vain.
    QString launchRecord() const { return QDir::homePath() + QStringLiteral("/launched.args"); }

    // The variables that tie a command to the shared bottle's prefix, in the "NAME=value" form
    // KwbTest::run takes. m_path is read at call time, so this is of use only after initTestCase
    // has set it. The last entry ends in "=" on purpose: an empty load order in WINEDLLOVERRIDES
    // disables the DLLs listed before it, here mscoree and mshtml.
    QStringList wineEnv() const
    {
        return {QStringLiteral("WINEPREFIX=") + m_path, QStringLiteral("WINEDEBUG=-all"),
                QStringLiteral("WINEDLLOVERRIDES=mscoree,mshtml=")};
    }

    // Asks Wine's own reg program for one value, so a setting is seen as a Windows program would
    // see it and not as the daemon reports it. The result is the raw output of reg, with key, type
    // and data, which is why callers test with contains. A nonzero exit code gives an empty
    // string; settingsRemoved reads that as the value being gone.
    QString regQuery(const QString &key, const QString &name) const
    {
        const KwbTest::RunResult r = KwbTest::run(KwbTest::wine(), {QStringLiteral("reg"), QStringLiteral("query"), key,
                                                                         QStringLiteral("/v"), name},
                                                  60000, wineEnv());
        return r.exitCode == 0 ? QString::fromUtf8(r.out) : QString();
    }

    // Takes the machine's id straight from the registry file on disk, without starting Wine in
    // that prefix. The result is empty when the file cannot be opened or holds no such value, so a
    // caller that compares two prefixes has to rule out the empty result first, as
    // secondBottleAndDelete does.
    static QString machineGuid(const QString &prefix)
    {
        QFile file(prefix + QStringLiteral("/system.reg"));
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("\"MachineGuid\"=\"([^\"]*)\"")).match(QString::fromUtf8(file.readAll()));
        return m.captured(1);
    }

    QByteArray m_userReg; // before plantClasses

    // A program's own registry text appended to the bottle's user.reg (the Wine server is
    // stopped first so that it does not write its older copy back).
    void plantClasses(const QByteArray &classes)
    {
        // With -w, wineserver waits until the server of this prefix has ended by itself, by which
        // time it has saved its registry. Reading or writing user.reg before that would race with
        // the save.
        KwbTest::run(QStringLiteral("/usr/bin/wineserver"), {QStringLiteral("-w")}, 60000, wineEnv());
        QFile reg(m_path + QStringLiteral("/user.reg"));
        // The file is read only on the first call. Later calls start again from this copy, so
        // planted classes replace each other and do not pile up, and plantClasses(QByteArray())
        // puts the first text back. A QVERIFY that fails in here records the failure but returns
        // only from this helper, not from the test function that called it.
        if (m_userReg.isEmpty()) {
            QVERIFY(reg.open(QIODevice::ReadOnly));
            m_userReg = reg.readAll();
            reg.close();
        }
        QVERIFY(reg.open(QIODevice::WriteOnly | QIODevice::Truncate));
        reg.write(m_userReg + classes);
    }

    // Builds the two registry keys that make an extension a file type: the extension's key, whose
    // default value names the class Crafted.Doc and which carries the content type, and the open
    // command of that class. The content type goes in unescaped, so a caller can plant registry
    // escapes: a backslash followed by "n" in it stands for a line break once the registry text is
    // read.
    static QByteArray craftedClasses(const QByteArray &extension, const QByteArray &contentType)
    {
        // Registry text doubles its backslashes and a C++ literal doubles them once more, hence
        // four here for one in the key. With ".kwbx" the first key is written as
        // [Software\\Classes\\.kwbx], which means Software\Classes\.kwbx.
        return "\n[Software\\\\Classes\\\\" + extension + "] 1700000000\n@=\"Crafted.Doc\"\n\"Content Type\"=\"" + contentType
               + "\"\n\n[Software\\\\Classes\\\\Crafted.Doc\\\\shell\\\\open\\\\command] 1700000000\n"
                 "@=\"\\\"C:\\\\Program Files\\\\Crafted\\\\crafted.exe\\\" \\\"%1\\\"\"\n";
    }

    static QString mimeAppsPath() { return QDir::homePath() + QStringLiteral("/.config/mimeapps.list"); }

    // Every line of mimeapps.list must be a group, a comment, a blank or a "key=value".
    static QStringList mimeAppsEntries()
    {
        // An unreadable file gives the single entry "unreadable" and not an empty list, so a
        // comparison with an empty list passes only when the file exists and holds no entries.
        QFile file(mimeAppsPath());
        if (!file.open(QIODevice::ReadOnly))
            return {QStringLiteral("unreadable")};
        QStringList entries;
        for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
            // Group headers are dropped, so the result keeps the order of the entries but not the
            // group each one stood in.
            if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))))
                continue;
            // A line without "=" is kept with a prefix that no expected entry has. The comparison
            // then fails and its message shows the stray line.
            entries << (line.contains(QLatin1Char('=')) ? line : QStringLiteral("garbage: ") + line);
        }
        return entries;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Comes before any step that needs Wine or touches the home directory.
        KWB_REQUIRE_WINE();
        m_binDir = QDir::homePath() + QStringLiteral("/bin");
        QVERIFY(QDir().mkpath(m_binDir));
        QFile program(m_binDir + QStringLiteral("/kavlin-wine-builder"));
        QVERIFY(program.open(QIODevice::WriteOnly));
        // The script writes to a second name and moves the file into place when it is complete.
        // The tests poll for the existence of launched.args and read it at once, so a file that
        // appeared before its text was written could be read half empty. With printf, each
        // argument gets a line of its own, so a link that was split into two arguments would show
        // up as two lines.
        program.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$HOME/launched.args.part\" && mv \"$HOME/launched.args.part\" \"$HOME/launched.args\"\n");
        program.close();
        // Without the execute bit the desktop entries that name this script could not be started.
        QVERIFY(program.setPermissions(program.permissions() | QFile::ExeOwner));
        // The daemon is started by the first call below and writes entries that start it.
        QVERIFY(setActivationEnvironment({{QStringLiteral("KAVLIN_WINE_BUILDER_BIN_DIR"), m_binDir}}));
        // The recorder has to exist before the first call that can cause a signal. It is told the
        // signals by name, so a function that waits for a further one has to add that name to this
        // list.
        m_signals = new SignalRecorder(QStringLiteral("Bottles"),
                                       {QStringLiteral("program_added"), QStringLiteral("program_updated"),
                                        QStringLiteral("program_deleted"), QStringLiteral("program_exited"),
                                        QStringLiteral("bottles_deleted")},
                                       this);
        // createBottles reports failure inside its JSON answer, as "ok" being false, and not as a
        // D-Bus error, so the flag has to be looked at. A failure here ends initTestCase, and Qt
        // Test then runs none of the test functions.
        const QJsonObject result = object(bottles(QStringLiteral("createBottles"), {m_bottle, QString()}));
        QVERIFY2(result.value(QStringLiteral("ok")).toBool(), qPrintable(QJsonDocument(result).toJson()));
        // The path comes from the daemon and is not put together here, so the tests do not assume
        // where bottles are kept.
        m_path = object(bottles(QStringLiteral("get"), {m_bottle})).value(QStringLiteral("Path")).toString();
        QVERIFY(!m_path.isEmpty());
    }

    // Looks at the fresh bottle before any other function changes it: its files, its configuration
    // and the registry values set at creation. It must stay ahead of windowsVersion and
    // registrySettings, which alter the same bottle.
    void createdBottle()
    {
        const QJsonObject config = object(bottles(QStringLiteral("get"), {m_bottle}));
        QVERIFY(QFileInfo(m_path + QStringLiteral("/drive_c/windows/system32")).isDir());
        // Bottles are 64-bit prefixes (made with the 64-bit loader, on every machine).
        QCOMPARE(WineArch::prefixArch(m_path), QStringLiteral("win64"));
        QVERIFY(QFileInfo(m_path + QStringLiteral("/bottle.yml")).isFile());
        QVERIFY(QFileInfo(m_path + QStringLiteral("/logs")).isDir());
        QCOMPARE(config.value(QStringLiteral("Runner")).toString(), QStringLiteral("kavlin-wine10-stable"));
        QCOMPARE(config.value(QStringLiteral("Windows")).toString(), QStringLiteral("win10"));
        // The next three checks are about shape, not content: the DPI key has to be present,
        // programs have to be an object keyed by id, and dependencies an array.
        QVERIFY(config.value(QStringLiteral("Parameters")).toObject().contains(QStringLiteral("custom_dpi")));
        QVERIFY(config.value(QStringLiteral("External_Programs")).isObject());
        QVERIFY(config.value(QStringLiteral("Installed_Dependencies")).isArray());
        QVERIFY(array(bottles(QStringLiteral("list"))).contains(m_bottle));
        // Wine's crash dialog is off, and no debugger starts (it would open its console
        // window): the launch banner reports a crash.
        QVERIFY2(regQuery(QStringLiteral("HKCU\\Software\\Wine\\WineDbg"), QStringLiteral("ShowCrashDialog")).contains(QLatin1String("0x0")),
                 "ShowCrashDialog is not 0");
        // Nor does Wine bring up its own "Wine System Tray" window where the desktop has no tray.
        const QString systray = regQuery(QStringLiteral("HKCU\\Software\\Wine\\X11 Driver"), QStringLiteral("ShowSystray"));
        // The output of reg ends in a line break, which is trimmed so that the last character is
        // that of the value itself. Asking for REG_SZ as well makes a missing value fail, since
        // regQuery then returns an empty string.
        QVERIFY2(systray.contains(QLatin1String("REG_SZ")) && systray.trimmed().endsWith(QLatin1String("N")), qPrintable(systray));
        // The debugger is registered once for 64-bit programs and once, under Wow6432Node, for
        // 32-bit ones, so both views are read. The value has to exist and name something other
        // than winedbg; a missing value fails on the REG_SZ check.
        for (const QString &key : {QStringLiteral("HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\AeDebug"),
                                   QStringLiteral("HKLM\\Software\\Wow6432Node\\Microsoft\\Windows NT\\CurrentVersion\\AeDebug")}) {
            const QString debugger = regQuery(key, QStringLiteral("Debugger"));
            QVERIFY2(debugger.contains(QLatin1String("REG_SZ")) && !debugger.contains(QLatin1String("winedbg")),
                     qPrintable(key + QLatin1Char(':') + debugger));
        }
    }

    // Each row is a name createBottles has to turn down: empty, outside the bottles folder, below
    // an existing bottle, too deep, or holding characters that are hard to see in a name. The
    // "inside a bottle" row relies on m_bottle being tests/one.
    void refusedNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("empty") << QString();
        QTest::newRow("parent") << QStringLiteral("../outside");
        QTest::newRow("absolute") << QStringLiteral("/tmp/kwb-abs");
        QTest::newRow("inside a bottle") << QStringLiteral("tests/one/inner");
        QTest::newRow("seven levels, never listed") << QStringLiteral("a/b/c/d/e/f/g");
        QTest::newRow("trailing space") << QStringLiteral("spaced ");
        // U+2028 and, in the next row, U+0085 count as line ends in Unicode although they are not
        // the ASCII newline, so a check for "\n" alone would let both names through.
        QTest::newRow("line separator") << QString::fromUtf8("a\u2028b");
        QTest::newRow("next line") << QString::fromUtf8("a\u0085b");
    }
    void refusedNames()
    {
        QFETCH(QString, name);
        const QJsonObject result = object(bottles(QStringLiteral("createBottles"), {name, QString()}));
        // The default of true makes a reply without an "ok" field fail: a missing flag must not
        // pass for a refusal.
        QCOMPARE(result.value(QStringLiteral("ok")).toBool(true), false);
        QVERIFY(!result.value(QStringLiteral("error")).toString().isEmpty());
        // A refusal that still left a directory behind would be half a creation. These two paths
        // are where the "absolute" and the "inside a bottle" names would have ended up; the other
        // rows pass them trivially.
        QVERIFY(!QFileInfo::exists(QStringLiteral("/tmp/kwb-abs")));
        QVERIFY(!QFileInfo::exists(m_path + QStringLiteral("/inner")));
    }

    // A method that works on an existing bottle answers an unknown name with a D-Bus error, unlike
    // createBottles with its "ok" flag. One reading and one changing method stand for the rest.
    void unknownBottleIsAnError()
    {
        QCOMPARE(bottles(QStringLiteral("get"), {QStringLiteral("no-such-bottle")}).type(), QDBusMessage::ErrorMessage);
        QCOMPARE(bottles(QStringLiteral("setDPI"), {QStringLiteral("no-such-bottle"), 120}).type(), QDBusMessage::ErrorMessage);
    }

    // Pairs the name the daemon takes with the version number that cmd prints for it. The win10
    // row comes last so that the shared bottle ends on the version createdBottle found, whatever
    // the rows before it set.
    void windowsVersion_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("ver");
        QTest::newRow("win11") << "win11" << "10.0.22000";
        QTest::newRow("win7") << "win7" << "6.1.7601";
        QTest::newRow("winxp") << "winxp" << "5.1.2600";
        QTest::newRow("win10") << "win10" << "10.0.18362";
    }
    void windowsVersion()
    {
        QFETCH(QString, version);
        QFETCH(QString, ver);
        const QDBusMessage reply = bottles(QStringLiteral("setWindowsVersion"), {m_bottle, version});
        QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
        // Runs ver inside the prefix, so what counts is the version Windows programs are told. The
        // comparison after it covers the other half, the name kept in the bottle's configuration;
        // the two could drift apart if only one were written.
        const KwbTest::RunResult r =
            KwbTest::run(KwbTest::wine(), {QStringLiteral("cmd"), QStringLiteral("/c"), QStringLiteral("ver")}, 60000, wineEnv());
        QVERIFY2(QString::fromUtf8(r.out).contains(ver), r.out.constData());
        QCOMPARE(object(bottles(QStringLiteral("get"), {m_bottle})).value(QStringLiteral("Windows")).toString(), version);
    }

    // Each row gives a method, its arguments after the bottle name, and the registry value that
    // has to hold the result. The rows leave their settings in the bottle, and
    // settingsInTheConfiguration and settingsRemoved build on them, so a changed value here has to
    // be changed there too.
    void registrySettings_data()
    {
        QTest::addColumn<QString>("member");
        QTest::addColumn<QVariantList>("args");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        // reg prints numbers in hexadecimal: 144 is 9 * 16, hence 0x90.
        QTest::newRow("dpi") << "setDPI" << QVariantList{144} << "HKCU\\Control Panel\\Desktop" << "LogPixels" << "0x90";
        QTest::newRow("renderer") << "setD3dRenderer" << QVariantList{QStringLiteral("gdi")} << "HKCU\\Software\\Wine\\Direct3D"
                                  << "renderer" << "gdi";
        // The last argument of updateDllOverride chooses between setting and removing: false
        // writes the override, and settingsRemoved passes true to drop it.
        QTest::newRow("dll override") << "updateDllOverride" << QVariantList{QStringLiteral("d3d9"), QStringLiteral("n,b"), false}
                                      << "HKCU\\Software\\Wine\\DllOverrides" << "d3d9" << "n,b";
        // An override with an empty mode disables the DLL. The value exists but has no text, so
        // its type is the one thing in the output that can be looked for.
        QTest::newRow("dll disabled") << "updateDllOverride" << QVariantList{QStringLiteral("msxml3"), QString(), false}
                                      << "HKCU\\Software\\Wine\\DllOverrides" << "msxml3" << "REG_SZ";
        // The quotes in the font name show that the text reaches the registry unharmed: if it were
        // written without escaping, the value would end at the first inner quote.
        QTest::newRow("font") << "addFontReplacements" << QVariantList{QStringLiteral("SimSun"), QStringLiteral("Noto \"CJK\"")}
                              << "HKCU\\Software\\Wine\\Fonts\\Replacements" << "SimSun" << "Noto \"CJK\"";
    }
    void registrySettings()
    {
        QFETCH(QString, member);
        QFETCH(QVariantList, args);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, expected);
        // The bottle name is the first argument of these methods, so the rows leave it out and it
        // is put in front here.
        const QDBusMessage reply = bottles(member, QVariantList{m_bottle} + args);
        QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
        const QString out = regQuery(key, value);
        QVERIFY2(out.contains(expected), qPrintable(out));
    }

    // Reads back through the daemon what the rows of registrySettings set, so that the
    // configuration and the registry are known to agree. Run on its own, without those rows, it
    // fails. The second half turns three switches and reads them again from a fresh copy of the
    // configuration.
    void settingsInTheConfiguration()
    {
        const QJsonObject config = object(bottles(QStringLiteral("get"), {m_bottle}));
        const QJsonObject parameters = config.value(QStringLiteral("Parameters")).toObject();
        QCOMPARE(parameters.value(QStringLiteral("custom_dpi")).toInt(), 144);
        QCOMPARE(parameters.value(QStringLiteral("renderer")).toString(), QStringLiteral("gdi"));
        const QJsonObject overrides = object(bottles(QStringLiteral("listDllOverrides"), {m_bottle}));
        QCOMPARE(overrides.value(QStringLiteral("d3d9")).toString(), QStringLiteral("n,b"));
        // The default tells two cases apart: a DLL that is listed with an empty mode gives an
        // empty string, while one that is not listed at all would give "missing" and fail.
        QCOMPARE(overrides.value(QStringLiteral("msxml3")).toString(QStringLiteral("missing")), QString());
        const QJsonObject fonts = object(bottles(QStringLiteral("listFontReplacements"), {m_bottle}));
        QCOMPARE(fonts.value(QStringLiteral("SimSun")).toString(), QStringLiteral("Noto \"CJK\""));

        for (const char *member : {"setNTSync", "setCpuRendering"})
            QCOMPARE(bottles(QLatin1String(member), {m_bottle, true}).type(), QDBusMessage::ReplyMessage);
        QCOMPARE(bottles(QStringLiteral("setMemOptimized"), {m_bottle, false}).type(), QDBusMessage::ReplyMessage);
        // The configuration read at the start is a copy from before the calls above and does not
        // show their effect, so it is fetched again.
        const QJsonObject switches = object(bottles(QStringLiteral("get"), {m_bottle})).value(QStringLiteral("Parameters")).toObject();
        QCOMPARE(switches.value(QStringLiteral("ntsync")).toBool(), true);
        QCOMPARE(switches.value(QStringLiteral("cpu_rendering")).toBool(), true);
        // Read with a default of true, because a key that is absent would otherwise look like the
        // false expected here.
        QCOMPARE(switches.value(QStringLiteral("mem_optimized")).toBool(true), false);
    }

    // Takes back the d3d9 override and the SimSun replacement and checks both places each was kept
    // in. The value must be gone and not merely emptied, since an empty override still means
    // "disabled"; msxml3 keeps such an empty one.
    void settingsRemoved()
    {
        QCOMPARE(bottles(QStringLiteral("updateDllOverride"), {m_bottle, QStringLiteral("d3d9"), QString(), true}).type(),
                 QDBusMessage::ReplyMessage);
        QCOMPARE(bottles(QStringLiteral("removeFontReplacement"), {m_bottle, QStringLiteral("SimSun")}).type(),
                 QDBusMessage::ReplyMessage);
        QVERIFY(regQuery(QStringLiteral("HKCU\\Software\\Wine\\DllOverrides"), QStringLiteral("d3d9")).isEmpty());
        QVERIFY(regQuery(QStringLiteral("HKCU\\Software\\Wine\\Fonts\\Replacements"), QStringLiteral("SimSun")).isEmpty());
        QVERIFY(!object(bottles(QStringLiteral("listDllOverrides"), {m_bottle})).contains(QStringLiteral("d3d9")));
        QVERIFY(!object(bottles(QStringLiteral("listFontReplacements"), {m_bottle})).contains(QStringLiteral("SimSun")));
    }

    // Arguments the setting methods must answer with a D-Bus error: unknown names, a DPI of 0, and
    // a value of the wrong D-Bus type.
    void refusedSettings_data()
    {
        QTest::addColumn<QString>("member");
        QTest::addColumn<QVariantList>("args");
        QTest::newRow("windows version") << "setWindowsVersion" << QVariantList{QStringLiteral("win95")};
        QTest::newRow("dpi") << "setDPI" << QVariantList{0};
        QTest::newRow("renderer") << "setD3dRenderer" << QVariantList{QStringLiteral("directx")};
        // In registry text, a line break followed by a bracketed key begins a new section, so a
        // DLL name like this one could carry a setting to another key.
        QTest::newRow("dll with newline") << "updateDllOverride"
                                          << QVariantList{QStringLiteral("a\n[HKEY_LOCAL_MACHINE]"), QStringLiteral("n"), false};
        QTest::newRow("dll mode") << "updateDllOverride" << QVariantList{QStringLiteral("d3d9"), QStringLiteral("x"), false};
        // The number comes as a string where setDPI takes an integer; the call has to fail and not
        // be converted.
        QTest::newRow("wrong argument types") << "setDPI" << QVariantList{QStringLiteral("96")};
    }
    void refusedSettings()
    {
        QFETCH(QString, member);
        QFETCH(QVariantList, args);
        QCOMPARE(bottles(member, QVariantList{m_bottle} + args).type(), QDBusMessage::ErrorMessage);
    }

    // Follows one program through its life: added, changed in part, listed in both lists, given a
    // desktop entry and removed. The three signals are checked along the way, and an empty string
    // from waitFor means the signal has arrived.
    void programs()
    {
        const QString id = QStringLiteral("0f7c1f1e-1111-4a5b-9c3d-000000000001");
        // The path passes through two levels of escaping: four backslashes in C++ are two in the
        // JSON text and one in the path, so the stored value is C:\windows\notepad.exe.
        QVERIFY(object(bottles(QStringLiteral("updateExternalProgram"),
                               {m_bottle, QStringLiteral("{\"id\":\"%1\",\"name\":\"Notepad\",\"path\":\"C:\\\\windows\\\\notepad.exe\"}").arg(id)}))
                    .value(QStringLiteral("ok")).toBool());
        QCOMPARE(m_signals->waitFor(QStringLiteral("program_added"), {m_bottle, id}), QString());
        const QJsonObject row = QJsonDocument::fromJson(
            m_signals->last(QStringLiteral("program_added"), {m_bottle, id}).at(2).toString().toUtf8()).object();
        QCOMPARE(row.value(QStringLiteral("name")).toString(), QStringLiteral("Notepad"));
        QCOMPARE(row.value(QStringLiteral("bottle_name")).toString(), m_bottle);
        QVERIFY(QDateTime::fromString(row.value(QStringLiteral("created_time")).toString(), QStringLiteral("yyyy-MM-dd HH:mm:ss")).isValid());

        // A partial update merges: the name stays, the rating is added.
        QVERIFY(object(bottles(QStringLiteral("updateExternalProgram"), {m_bottle, QStringLiteral("{\"id\":\"%1\",\"stars\":4}").arg(id)}))
                    .value(QStringLiteral("ok")).toBool());
        QCOMPARE(m_signals->waitFor(QStringLiteral("program_updated"), {m_bottle, id}), QString());
        const QJsonObject entry = object(bottles(QStringLiteral("get"), {m_bottle}))
                                      .value(QStringLiteral("External_Programs")).toObject().value(id).toObject();
        QCOMPARE(entry.value(QStringLiteral("name")).toString(), QStringLiteral("Notepad"));
        QCOMPARE(entry.value(QStringLiteral("stars")).toInt(), 4);

        bool listed = false;
        // The two lists name the id differently: listAllPrograms calls it "uuid" and
        // listBottlesAllPrograms, further down, "id". Bottle and id are compared together because
        // an id is unique only within its bottle.
        for (const QJsonValue &v : array(bottles(QStringLiteral("listAllPrograms"))))
            listed |= v.toObject().value(QStringLiteral("uuid")).toString() == id
                      && v.toObject().value(QStringLiteral("bottle_name")).toString() == m_bottle;
        QVERIFY(listed);
        bool inBottle = false;
        // The flag is compared with an explicit false, so a row without auto_discovered does not
        // count: an undefined value is not equal to false.
        for (const QJsonValue &v : array(bottles(QStringLiteral("listBottlesAllPrograms"), {m_bottle})))
            inBottle |= v.toObject().value(QStringLiteral("id")).toString() == id
                        && v.toObject().value(QStringLiteral("auto_discovered")) == QJsonValue(false);
        QVERIFY(inBottle);

        const QJsonObject desktop = object(bottles(QStringLiteral("createDesktopEntry"), {m_bottle, id}));
        QFile entryFile(desktop.value(QStringLiteral("path")).toString());
        QVERIFY(entryFile.open(QIODevice::ReadOnly));
        QVERIFY(entryFile.readAll().contains(QStringLiteral("\"kavlinwine://%1/%2\"").arg(m_bottle, id).toUtf8()));

        QCOMPARE(bottles(QStringLiteral("removeExternalProgram"), {m_bottle, id}).type(), QDBusMessage::ReplyMessage);
        QCOMPARE(m_signals->waitFor(QStringLiteral("program_deleted"), {m_bottle, id}), QString());
        QVERIFY(!object(bottles(QStringLiteral("get"), {m_bottle})).value(QStringLiteral("External_Programs")).toObject().contains(id));
    }

    // The list of all programs follows every change: made through the daemon, and made
    // behind its back to the bottle's file (its size and time kept) or to a program's file.
    void programListFollowsChanges()
    {
        const QString id = QStringLiteral("0f7c1f1e-2222-4a5b-9c3d-000000000002");
        // Asks the daemon anew each time it is called, so each comparison below sees the list as
        // it is at that moment. An empty object means the program is not listed; the first use
        // checks that before the program is added.
        auto row = [this, id] {
            for (const QJsonValue &v : array(bottles(QStringLiteral("listAllPrograms")))) {
                if (v.toObject().value(QStringLiteral("uuid")).toString() == id
                    && v.toObject().value(QStringLiteral("bottle_name")).toString() == m_bottle)
                    return v.toObject();
            }
            return QJsonObject();
        };
        QVERIFY(row().isEmpty());
        QVERIFY(QDir().mkpath(m_path + QStringLiteral("/drive_c/Listed")));
        QFile exe(m_path + QStringLiteral("/drive_c/Listed/listed.exe"));
        QVERIFY(exe.open(QIODevice::WriteOnly));
        // The content does not matter, only its length. The sizes below follow from it: 2 bytes
        // now, 7 after "grown" is appended, 9 for the file outside the bottle, and 7 again once
        // the path points back here.
        exe.write("MZ");
        exe.close();
        auto update = [this](const QString &entry) {
            return object(bottles(QStringLiteral("updateExternalProgram"), {m_bottle, entry})).value(QStringLiteral("ok")).toBool();
        };
        QVERIFY(update(QStringLiteral("{\"id\":\"%1\",\"name\":\"Listed A\",\"path\":\"C:\\\\Listed\\\\listed.exe\"}").arg(id)));
        QCOMPARE(row().value(QStringLiteral("name")).toString(), QStringLiteral("Listed A"));
        QCOMPARE(row().value(QStringLiteral("size")).toInt(), 2);

        QVERIFY(update(QStringLiteral("{\"id\":\"%1\",\"stars\":3}").arg(id)));
        // The update sent just the id and the stars, so the list has to be refreshed by a change
        // that touches neither the name nor the path.
        QCOMPARE(row().value(QStringLiteral("stars")).toInt(), 3);

        // The file grows without any call to the daemon. The new size can appear only if the
        // daemon looks at the file again when it is asked for the list.
        QVERIFY(exe.open(QIODevice::Append));
        exe.write("grown");
        exe.close();
        QCOMPARE(row().value(QStringLiteral("size")).toInt(), 7);

        // A program kept by its Unix path, outside the bottle: the size of that file.
        QTemporaryDir outside;
        QFile unixExe(outside.filePath(QStringLiteral("outside.exe")));
        QVERIFY(unixExe.open(QIODevice::WriteOnly) && unixExe.write("MZoutside") == 9);
        unixExe.close();
        // Puts a Unix path in place of the Windows one under the same id, so the size has to
        // follow the entry's path and not the file it was first read from.
        QVERIFY(update(QStringLiteral("{\"id\":\"%1\",\"path\":\"%2\"}").arg(id, unixExe.fileName())));
        QCOMPARE(row().value(QStringLiteral("size")).toInt(), 9);
        QVERIFY(update(QStringLiteral("{\"id\":\"%1\",\"path\":\"C:\\\\Listed\\\\listed.exe\"}").arg(id)));
        QCOMPARE(row().value(QStringLiteral("size")).toInt(), 7);

        // Both names have the same length and the file keeps its time, so neither size nor time
        // gives the change away. A cache that compares just those two would still answer "Listed
        // A".
        QVERIFY(KwbTest::rewriteUnnoticed(m_path + QStringLiteral("/bottle.yml"), "Listed A", "Listed B"));
        QCOMPARE(row().value(QStringLiteral("name")).toString(), QStringLiteral("Listed B"));

        QCOMPARE(bottles(QStringLiteral("removeExternalProgram"), {m_bottle, id}).type(), QDBusMessage::ReplyMessage);
        QVERIFY(row().isEmpty());
    }

    // A shortcut that an installer put into the start menu: listed as discovered, then
    // added by the link scan, once.
    void shortcuts()
    {
        const QString menu = m_path + QStringLiteral("/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Tool");
        QVERIFY(QDir().mkpath(menu));
        QVERIFY(QDir().mkpath(m_path + QStringLiteral("/drive_c/Tool")));
        QFile exe(m_path + QStringLiteral("/drive_c/Tool/tool.exe"));
        QVERIFY(exe.open(QIODevice::WriteOnly));
        exe.write("MZ");
        exe.close();
        QFile lnk(menu + QStringLiteral("/My Tool.lnk"));
        QVERIFY(lnk.open(QIODevice::WriteOnly));
        lnk.write(shellLink("C:\\Tool\\tool.exe", QStringLiteral("--fast")));
        lnk.close();

        bool discovered = false;
        // The row has to be marked as discovered, since nothing has added the program to the
        // configuration yet.
        for (const QJsonValue &v : array(bottles(QStringLiteral("listBottlesAllPrograms"), {m_bottle})))
            discovered |= v.toObject().value(QStringLiteral("path")).toString() == QLatin1String("C:\\Tool\\tool.exe")
                          && v.toObject().value(QStringLiteral("auto_discovered")).toBool();
        QVERIFY(discovered);

        const QJsonArray added = array(bottles(QStringLiteral("scanApplicationLinks"), {m_bottle, qlonglong(0), true}));
        // Exactly one: the scan finds no other new shortcut in the bottle. The name is the file
        // name without ".lnk", while lnk_name keeps the whole of it.
        QCOMPARE(added.size(), 1);
        const QJsonObject entry = added.first().toObject();
        QCOMPARE(entry.value(QStringLiteral("name")).toString(), QStringLiteral("My Tool"));
        QCOMPARE(entry.value(QStringLiteral("arguments")).toString(), QStringLiteral("--fast"));
        QCOMPARE(entry.value(QStringLiteral("lnk_name")).toString(), QStringLiteral("My Tool.lnk"));
        QCOMPARE(m_signals->waitFor(QStringLiteral("program_added"), {m_bottle, entry.value(QStringLiteral("id")).toString()}), QString());
        // The second scan has the same shortcut before it but adds nothing, because its program is
        // already in the configuration. Once the entry is removed below, a scan may pick the
        // shortcut up again, which craftedShortcuts allows for.
        QVERIFY(array(bottles(QStringLiteral("scanApplicationLinks"), {m_bottle, qlonglong(0), true})).isEmpty());
        QCOMPARE(bottles(QStringLiteral("removeExternalProgram"), {m_bottle, entry.value(QStringLiteral("id")).toString()}).type(),
                 QDBusMessage::ReplyMessage);
    }

    // Shortcuts that a program of the bottle crafted (sizes and offsets with the top bit
    // set) are skipped: the daemon lists and scans on.
    void craftedShortcuts()
    {
        const QString menu = m_path + QStringLiteral("/drive_c/users/Public/Desktop");
        QVERIFY(QDir().mkpath(menu));
        // The process id is kept to be compared at the end. If the daemon crashed, D-Bus would
        // start a new one for the next call and that call might well succeed, so successful
        // replies alone would not reveal the crash.
        const uint pid = daemonPid();
        QVERIFY(pid > 0);
        // Pairs of an offset in the link file and the 32-bit number written there. Such numbers go
        // wrong in two ways: taken as signed, 0x80000000 is negative, and added in 32 bits, they
        // wrap round. For example, 0xfffffff0 + 0x4c gives 0x3c, which looks like a position
        // inside the file.
        const QList<QPair<int, quint32>> patches{{0x4c, 0x80000000u}, {0x4c, 0xfffffff0u}, {0x4c + 0x10, 0x80000000u}};
        for (int i = 0; i < patches.size(); ++i) {
            // Each file starts as a sound link and differs from it in one number, so that number
            // is what the daemon has to stop at.
            QByteArray data = shellLink("C:\\Tool\\tool.exe", QStringLiteral("--x"));
            putLittleEndian(data, patches.at(i).first, patches.at(i).second);
            QFile lnk(menu + QStringLiteral("/crafted%1.lnk").arg(i));
            QVERIFY(lnk.open(QIODevice::WriteOnly));
            lnk.write(data);
        }
        const QDBusMessage listed = bottles(QStringLiteral("listBottlesAllPrograms"), {m_bottle});
        QVERIFY2(listed.type() == QDBusMessage::ReplyMessage, qPrintable(listed.errorMessage()));
        const QDBusMessage scanned = bottles(QStringLiteral("scanApplicationLinks"), {m_bottle, qlonglong(0), true});
        QVERIFY2(scanned.type() == QDBusMessage::ReplyMessage, qPrintable(scanned.errorMessage()));
        // Only the shortcut of the earlier case is found again.
        for (const QJsonValue &added : array(scanned)) {
            QVERIFY(!added.toObject().value(QStringLiteral("lnk_name")).toString().startsWith(QLatin1String("crafted")));
            // Takes out again what the scan added, so that filesBesidePrograms starts with no
            // program from the Tool folder.
            bottles(QStringLiteral("removeExternalProgram"), {m_bottle, added.toObject().value(QStringLiteral("id")).toString()});
        }
        QCOMPARE(daemonPid(), pid);
        // The broken links would otherwise be met by each later scan and listing of this bottle.
        QVERIFY(QDir(menu).removeRecursively());
    }

    // The DLLs and updaters shipped beside a program, for the DLL override page.
    void filesBesidePrograms()
    {
        for (const char *file : {"Native.DLL", "helper.dll", "AutoUpdate.exe", "other.exe"}) {
            // The files are empty, so they can be told apart by name alone.
            QFile f(m_path + QStringLiteral("/drive_c/Tool/") + QLatin1String(file));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        const QString id = QStringLiteral("files-1");
        QVERIFY(object(bottles(QStringLiteral("updateExternalProgram"),
                               {m_bottle, QStringLiteral("{\"id\":\"%1\",\"name\":\"Tool\",\"path\":\"C:\\\\tool\\\\TOOL.exe\"}").arg(id)}))
                    .value(QStringLiteral("ok")).toBool());
        // DLL names come back in lower case, without extension and in order: "Native.DLL" becomes
        // "native" and follows "helper". That is the form the DLL override settings use, as with
        // d3d9.
        QCOMPARE(array(bottles(QStringLiteral("getExternalProgramsDllList"), {m_bottle})),
                 QJsonArray({QStringLiteral("helper"), QStringLiteral("native")}));
        // Of the three .exe files in the folder just the updater is returned, and its name keeps
        // its case.
        QCOMPARE(array(bottles(QStringLiteral("getExternalProgramsUpdateExes"), {m_bottle})),
                 QJsonArray({QStringLiteral("AutoUpdate.exe")}));
        QCOMPARE(bottles(QStringLiteral("removeExternalProgram"), {m_bottle, id}).type(), QDBusMessage::ReplyMessage);
        // The folder and the start menu shortcut to it still exist, so the list covers the
        // programs in the configuration and not those merely discovered.
        QCOMPARE(array(bottles(QStringLiteral("getExternalProgramsDllList"), {m_bottle})), QJsonArray());
    }

    // Entries updateExternalProgram has to refuse: text that is no JSON, an entry without an id,
    // an id that is a path, and entries too deep or too large.
    void refusedPrograms_data()
    {
        QTest::addColumn<QString>("json");
        QTest::newRow("not json") << "{id:";
        QTest::newRow("no id") << "{\"name\":\"x\"}";
        QTest::newRow("id leaves the logs folder") << "{\"id\":\"../../x\"}";
        // Nested deeper than the configuration file can be read back.
        QTest::newRow("500 levels deep") << QStringLiteral("{\"id\":\"deep\",\"envs\":") + QString(500, QLatin1Char('['))
                                                + QString(500, QLatin1Char(']')) + QLatin1Char('}');
        QTest::newRow("10 MB entry") << QStringLiteral("{\"id\":\"big\",\"name\":\"%1\"}").arg(QString(10 * 1024 * 1024, QLatin1Char('n')));
    }
    void refusedPrograms()
    {
        QFETCH(QString, json);
        QCOMPARE(bottles(QStringLiteral("updateExternalProgram"), {m_bottle, json}).type(), QDBusMessage::ErrorMessage);
        // The bottle stays readable and changeable.
        const QDBusMessage get = bottles(QStringLiteral("get"), {m_bottle});
        QVERIFY2(get.type() == QDBusMessage::ReplyMessage, qPrintable(get.errorMessage()));
        // Checks for the deeply nested entry by its id; for the other rows this holds anyway. Had
        // it been stored, the get above would be the call that could no longer read the
        // configuration.
        QVERIFY(!object(get).value(QStringLiteral("External_Programs")).toObject().contains(QStringLiteral("deep")));
        // A reply to get shows that the file can be read. This change shows that it can still be
        // written.
        const QDBusMessage change = bottles(QStringLiteral("setMemOptimized"), {m_bottle, true});
        QVERIFY2(change.type() == QDBusMessage::ReplyMessage, qPrintable(change.errorMessage()));
    }

    // killProgram has to find a program by two marks in its environment, the program id and the
    // prefix. Two processes carry the same id: one belongs to the shared bottle and must end, the
    // other names a different prefix and must survive.
    void killProgram()
    {
        const QString uuid = QStringLiteral("kill-me-1");
        // The same program id under another prefix is not this bottle's program.
        QProcess stranger;
        QProcessEnvironment strangerEnv = QProcessEnvironment::systemEnvironment();
        strangerEnv.insert(QStringLiteral("_ZEL_WINE_PROGRAM_UUID"), uuid);
        strangerEnv.insert(QStringLiteral("WINEPREFIX"), QDir::homePath() + QStringLiteral("/other-prefix"));
        stranger.setProcessEnvironment(strangerEnv);
        // A plain sleep is enough, as the daemon is to judge by the environment. Its 300 seconds
        // are far longer than the waits below, so it cannot end by itself before its state is
        // checked.
        stranger.start(QStringLiteral("sleep"), {QStringLiteral("300")});
        QVERIFY(stranger.waitForStarted());
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Splits at the first "=" only. For "WINEDLLOVERRIDES=mscoree,mshtml=" the name is the
        // part before it and the value is "mscoree,mshtml=", with its own final "=" kept.
        for (const QString &entry : wineEnv() + QStringList{QStringLiteral("_ZEL_WINE_PROGRAM_UUID=") + uuid})
            env.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
        program.setProcessEnvironment(env);
        program.start(KwbTest::wine(), {KwbTest::winprog(QStringLiteral("window.exe")), QStringLiteral("300")});
        QVERIFY(program.waitForStarted());
        // Gives Wine time to bring the program up. The check after it makes sure the program is
        // still running, so that its end can be put down to killProgram and not to a failed start.
        QTest::qWait(1500);
        QCOMPARE(program.state(), QProcess::Running);
        QCOMPARE(bottles(QStringLiteral("killProgram"), {m_bottle, uuid}).type(), QDBusMessage::ReplyMessage);
        // (The blocking call handles events: the program's end may have been seen already.)
        QTRY_COMPARE_WITH_TIMEOUT(program.state(), QProcess::NotRunning, 30000);
        QTest::qWait(2500); // past the daemon's second, forced round
        QCOMPARE(stranger.state(), QProcess::Running);
        stranger.kill();
        stranger.waitForFinished();
        // This signal's first argument is the program id, not the bottle as with the program
        // signals above. It arrives although the test started the program, not the daemon.
        QCOMPARE(m_signals->waitFor(QStringLiteral("program_exited"), {uuid}, 30000), QString());
    }

    // Desktop entries as GLib reads them: the Exec line starts the program with the link
    // of the program whatever its id holds, and entries of two programs of the same name
    // get files of their own. Removing a program removes its entry, also after a rename,
    // and leaves other files on the desktop alone.
    void desktopEntries()
    {
        // Holds the characters with a meaning of their own in an Exec line: inside quotes the
        // double quote, the dollar sign and the backquote need a backslash, and a percent sign has
        // to be doubled. If one were missed, the link recorded below would differ from the id.
        const QString id = QStringLiteral("say \"hi\" $HOME `id` 100% it's");
        QVERIFY(object(bottles(QStringLiteral("updateExternalProgram"),
                               {m_bottle, QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("id"), id},
                                                                                      {QStringLiteral("name"), QStringLiteral("Same Name")},
                                                                                      {QStringLiteral("icon"), QStringLiteral("C:\\i.ico")}})
                                                                .toJson(QJsonDocument::Compact))}))
                    .value(QStringLiteral("ok")).toBool());
        const QString other = QStringLiteral("other-same-name");
        QVERIFY(object(bottles(QStringLiteral("updateExternalProgram"),
                               {m_bottle, QStringLiteral("{\"id\":\"%1\",\"name\":\"Same Name\"}").arg(other)}))
                    .value(QStringLiteral("ok")).toBool());
        // Both entries are made while the programs still share a name, so the file names cannot
        // come from the name alone.
        const QString path = object(bottles(QStringLiteral("createDesktopEntry"), {m_bottle, id})).value(QStringLiteral("path")).toString();
        const QString otherPath = object(bottles(QStringLiteral("createDesktopEntry"), {m_bottle, other})).value(QStringLiteral("path")).toString();
        QVERIFY(QFileInfo(path).isFile());
        QVERIFY(QFileInfo(otherPath).isFile());
        QVERIFY(path != otherPath);
        QVERIFY(QFileInfo(path).fileName().contains(QStringLiteral("Same Name")));

        // Removes the record of an earlier launch. The wait below asks just whether the file
        // exists and would otherwise accept the old one.
        QFile::remove(launchRecord());
        // GLib's own launcher reads the entry, so its rules for quoting decide, not this test's
        // idea of them. It may return before the started script has written its record, hence the
        // wait.
        const KwbTest::RunResult launched = KwbTest::run(QStringLiteral("gio"), {QStringLiteral("launch"), path}, 30000);
        QVERIFY2(launched.exitCode == 0, launched.err.constData());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(launchRecord()), 10000);
        QFile record(launchRecord());
        QVERIFY(record.open(QIODevice::ReadOnly));
        // One line in all: the script got the link as a single argument in spite of the spaces in
        // the id.
        QCOMPARE(QString::fromUtf8(record.readAll()), QStringLiteral("kavlinwine://%1/%2\n").arg(m_bottle, id));

        // After this the program's name no longer matches its entry's file name, so the removal
        // below has to find the file by something other than the present name.
        QVERIFY(object(bottles(QStringLiteral("updateExternalProgram"),
                               {m_bottle, QStringLiteral("{\"id\":\"%1\",\"name\":\"Renamed\"}").arg(other)}))
                    .value(QStringLiteral("ok")).toBool());
        // A file with the very name a desktop entry for "Same Name" might be given, but made by
        // the user. Removing the programs must not take it along, and the test deletes it itself
        // at the end.
        const QString usersOwn = QFileInfo(path).absolutePath() + QStringLiteral("/Same Name.desktop");
        QFile own(usersOwn);
        QVERIFY(own.open(QIODevice::WriteOnly));
        own.close();
        QCOMPARE(bottles(QStringLiteral("removeExternalProgram"), {m_bottle, id}).type(), QDBusMessage::ReplyMessage);
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(QFileInfo::exists(otherPath));
        QCOMPARE(bottles(QStringLiteral("removeExternalProgram"), {m_bottle, other}).type(), QDBusMessage::ReplyMessage);
        QVERIFY(!QFileInfo::exists(otherPath));
        QVERIFY(QFileInfo::exists(usersOwn));
        QFile::remove(usersOwn);
    }

    // One rule for program ids and their desktop entries: an id is accepted only when the
    // entry's Exec line carries it unchanged, so the icon starts that very program; what a
    // desktop entry cannot carry is refused by both calls.
    // The component list tells whether anything can be installed: here no repository is
    // set up (unless the environment the tests run in names one).
    void componentListTellsTheRepository()
    {
        // The expectation follows the environment of the test run, so the result is compared with
        // true where a repository is named and with false elsewhere.
        const bool expected = !qEnvironmentVariable("KAVLIN_WINE_COMPONENTS_URL").isEmpty();
        QCOMPARE(object(call(QStringLiteral("Components"), QStringLiteral("list"))).value(QStringLiteral("repository")),
                 QJsonValue(expected));
    }

    // The accepted rows are visible text, spaces and quotes included. The refused ones hold
    // control characters, line separators, invisible formatting characters, half a surrogate pair
    // or a slash, which divides the bottle name from the id in the link.
    void programIdsAndDesktopEntries_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("letters and digits") << QStringLiteral("plain-id-1") << true;
        QTest::newRow("space and quotes") << QStringLiteral("a b 'c' \"d\"") << true;
        QTest::newRow("non-ASCII letters") << QStringLiteral("\u00e9t\u00e9-\u7a0b\u5e8f") << true;
        // In a QString this character takes two code units, a surrogate pair. A check that looked
        // at the units one by one would take it for the broken "lone surrogate" case below.
        QTest::newRow("outside the BMP") << QStringLiteral("x\U0001F600y") << true;
        QTest::newRow("DEL U+007F") << QStringLiteral("a\u007fb") << false;
        QTest::newRow("NEL U+0085") << QStringLiteral("a\u0085b") << false;
        QTest::newRow("line separator U+2028") << QStringLiteral("a\u2028b") << false;
        QTest::newRow("paragraph separator U+2029") << QStringLiteral("a\u2029b") << false;
        QTest::newRow("right-to-left override U+202E") << QStringLiteral("a\u202eb") << false;
        QTest::newRow("zero width space U+200B") << QStringLiteral("a\u200bb") << false;
        QTest::newRow("word joiner U+2060") << QStringLiteral("a\u2060b") << false;
        QTest::newRow("tab") << QStringLiteral("a\tb") << false;
        // Half a pair has no UTF-8 form, so a file could not carry this id unchanged.
        QTest::newRow("lone surrogate") << (QStringLiteral("a") + QChar(0xd800) + QStringLiteral("b")) << false;
        QTest::newRow("path separator") << QStringLiteral("a/b") << false;
    }
    void programIdsAndDesktopEntries()
    {
        QFETCH(QString, id);
        QFETCH(bool, accepted);
        const QString json = QString::fromUtf8(
            QJsonDocument(QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("name"), QStringLiteral("Id Rule")}})
                .toJson(QJsonDocument::Compact));
        const QDBusMessage update = bottles(QStringLiteral("updateExternalProgram"), {m_bottle, json});
        // Called before the branch, also when the update was refused, because createDesktopEntry
        // has to answer such an id with an error too.
        const QDBusMessage desktop = bottles(QStringLiteral("createDesktopEntry"), {m_bottle, id});
        if (!accepted) {
            QCOMPARE(update.type(), QDBusMessage::ErrorMessage);
            QCOMPARE(desktop.type(), QDBusMessage::ErrorMessage);
            QVERIFY(!object(bottles(QStringLiteral("get"), {m_bottle}))
                         .value(QStringLiteral("External_Programs")).toObject().contains(id));
            return;
        }
        QVERIFY2(update.type() == QDBusMessage::ReplyMessage, qPrintable(update.errorMessage()));
        QVERIFY2(desktop.type() == QDBusMessage::ReplyMessage, qPrintable(desktop.errorMessage()));
        const QString path = object(desktop).value(QStringLiteral("path")).toString();
        // GLib reads the Exec line back into the very link of the program.
        QFile::remove(launchRecord());
        const KwbTest::RunResult launched = KwbTest::run(QStringLiteral("gio"), {QStringLiteral("launch"), path}, 30000);
        QVERIFY2(launched.exitCode == 0, launched.err.constData());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(launchRecord()), 10000);
        QFile record(launchRecord());
        QVERIFY(record.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(record.readAll()), QStringLiteral("kavlinwine://%1/%2\n").arg(m_bottle, id));
        QCOMPARE(bottles(QStringLiteral("removeExternalProgram"), {m_bottle, id}).type(), QDBusMessage::ReplyMessage);
        QVERIFY(!QFileInfo::exists(path));
    }

    // An entry asked for by the desktop program starts that same program (a build tree's
    // as well as the installed one), and shows the program's picture: the icon of its
    // executable when its entry names none. Both go with the program.
    void desktopEntryOfTheCallingProgram()
    {
        const QString id = QStringLiteral("0f7c1f1e-2222-4a5b-9c3d-0000000000d8");
        const QString exe = KwbTest::winprog(QStringLiteral("window.exe"));
        QVERIFY(object(bottles(QStringLiteral("updateExternalProgram"),
                               {m_bottle, QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("id"), id},
                                                                                      {QStringLiteral("name"), QStringLiteral("Windowed")},
                                                                                      {QStringLiteral("path"), exe}})
                                                                .toJson(QJsonDocument::Compact))}))
                    .value(QStringLiteral("ok")).toBool());
        // The caller: a program file named as the desktop program, in a folder of its own.
        QTemporaryDir tree;
        QVERIFY(tree.isValid());
        // The file name matters: the daemon is to recognise the caller as the desktop program
        // while it runs from a folder that is not an installed one. A copy of dbus-send under that
        // name makes the call, because a call from the test itself would come from the test's own
        // executable.
        const QString program = tree.filePath(QStringLiteral("kavlin-wine-builder"));
        QVERIFY(QFile::copy(QStringLiteral("/usr/bin/dbus-send"), program));
        QVERIFY(QFile(program).setPermissions(QFile(program).permissions() | QFile::ExeOwner));
        // The arguments spell out what the bottles helper otherwise does: service, object path,
        // method, and two strings, bottle and id.
        const KwbTest::RunResult asked = KwbTest::run(
            program, {QStringLiteral("--session"), QStringLiteral("--print-reply"), QStringLiteral("--dest=") + service,
                      QStringLiteral("/com/kavlin/Manager/Bottles"), QStringLiteral("com.kavlin.Manager.Bottles.createDesktopEntry"),
                      QStringLiteral("string:") + m_bottle, QStringLiteral("string:") + id},
            60000);
        QVERIFY2(asked.exitCode == 0, asked.err.constData());
        // dbus-send prints the answer as a line of text around the JSON. The pattern takes the
        // characters after "path": up to the next quote and refuses a backslash, so a path that
        // needed escaping would count as no match and not be read wrongly.
        const QRegularExpressionMatch reply = QRegularExpression(QStringLiteral("\\\"path\\\":\\\"([^\\\\\"]*)\\\""))
                                                  .match(QString::fromUtf8(asked.out));
        QVERIFY2(reply.hasMatch(), asked.out.constData());
        const QString path = reply.captured(1);
        QFile entryFile(path);
        QVERIFY(entryFile.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(entryFile.readAll());
        // The canonical path is compared, since the temporary folder may itself lie behind a
        // symbolic link.
        QVERIFY2(text.contains(QStringLiteral("\nExec=\"") + QFileInfo(program).canonicalFilePath() + QStringLiteral("\" ")),
                 qPrintable(text));
        const QRegularExpressionMatch icon = QRegularExpression(QStringLiteral("\nIcon=([^\n]+)\n")).match(text);
        QVERIFY2(icon.hasMatch(), qPrintable(text));
        const QString iconFile = icon.captured(1);
        QFile iconData(iconFile);
        QVERIFY(iconData.open(QIODevice::ReadOnly));
        // The eight bytes a PNG file starts with. The entry was stored without an icon, so this
        // picture has to have come from the executable.
        QCOMPARE(iconData.read(8), QByteArray("\x89PNG\r\n\x1a\n"));
        iconData.close();

        QCOMPARE(bottles(QStringLiteral("removeExternalProgram"), {m_bottle, id}).type(), QDBusMessage::ReplyMessage);
        QVERIFY(!QFileInfo::exists(path));
        // The picture was made for this entry and has to go with it, just as the entry file does.
        QVERIFY(!QFileInfo::exists(iconFile));
    }

    // A desktop entry's icon is decoded in full by the desktop: a file of the bottle is taken
    // only when it is a regular file (not through a link) whose header keeps within the
    // size of an icon, and a name only when it is a plain theme name (never one a theme
    // lookup resolves outside the theme folders); otherwise the executable's icon stands
    // in, and without one (the program's file is missing here) the desktop program's own
    // icon: the entry always has a picture. `shown` is the entry's icon: "copy" for a copy
    // of the file.
    void desktopEntryIconsKeepWithinAnIcon_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("shown");
        const QString own = QStringLiteral("kavlin-wine-builder");
        QTest::newRow("a 64x64 PNG") << "png" << "copy";
        // At four bytes a pixel, 23000 x 23000 would take 2,116,000,000 bytes once decoded,
        // although the file itself is about a hundred bytes long. Its header is all that gives it
        // away.
        QTest::newRow("a PNG announcing 23000x23000") << "bomb" << own;
        QTest::newRow("a named pipe") << "fifo" << own;
        // The target is a good 64x64 file, so the link is the one thing that can lead to the
        // refusal.
        QTest::newRow("a link to a PNG") << "link" << own;
        QTest::newRow("a device") << "device" << own;
        QTest::newRow("a file of no picture") << "/etc/hostname" << own;
        QTest::newRow("a theme name") << "applications-games" << "applications-games";
        QTest::newRow("a name that climbs out of the theme") << "../../../../tmp/bomb" << own;
        QTest::newRow("a relative path") << "icons/app.png" << own;
        QTest::newRow("a name with a hidden character") << QStringLiteral("wine\u202Egnp.exe") << own;
    }
    void desktopEntryIconsKeepWithinAnIcon()
    {
        QFETCH(QString, kind);
        QFETCH(QString, shown);
        const bool taken = shown == QLatin1String("copy");
        const QString folder = m_path + QStringLiteral("/drive_c/IconTest");
        QVERIFY(QDir().mkpath(folder));
        // Writes the start of a PNG: the signature, the chunk length 13 and "IHDR" make 16 bytes;
        // then width and height, four bytes each with the high byte first, and five bytes of
        // format, which add up to the 13. The lengths are given because the literals contain zero
        // bytes. What follows is filler and no real image data, so the "png" row is accepted on
        // its header.
        auto pngHeader = [](quint32 side) {
            QByteArray png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
            QByteArray size(8, '\0');
            qToBigEndian(side, size.data());
            qToBigEndian(side, size.data() + 4);
            return png + size + QByteArray("\x08\x06\0\0\0", 5) + QByteArray(64, '\0');
        };
        // The file kinds are planted in the bottle; any other kind is the icon as the
        // configuration names it.
        QString icon = kind;
        if (QStringList{QStringLiteral("png"), QStringLiteral("bomb"), QStringLiteral("fifo"), QStringLiteral("link")}.contains(kind)) {
            icon = folder + QStringLiteral("/") + kind + QStringLiteral(".png");
            // Neither mkfifo nor a new link replaces a file that is already there.
            QFile::remove(icon);
        }
        if (kind == QLatin1String("png") || kind == QLatin1String("bomb")) {
            QFile file(icon);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(pngHeader(kind == QLatin1String("png") ? 64 : 23000));
        } else if (kind == QLatin1String("fifo")) {
            // Opening a pipe to read blocks until someone opens it to write, and no one does here.
            // The daemon has to see what kind of file this is before it opens it in the ordinary
            // way, or the call would hang.
            QVERIFY(::mkfifo(QFile::encodeName(icon).constData(), 0600) == 0);
        } else if (kind == QLatin1String("link")) {
            QFile file(folder + QStringLiteral("/target.png"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(pngHeader(64));
            file.close();
            QVERIFY(QFile::link(file.fileName(), icon));
        } else if (kind == QLatin1String("device")) {
            // Reading this device does not come to an end, so a daemon that tried to load it as a
            // whole would not finish.
            icon = QStringLiteral("/dev/zero");
        }
        const QString id = QStringLiteral("0f7c1f1e-2222-4a5b-9c3d-0000000000e1");
        // The program's file is missing on purpose: with no executable to take an icon from, a
        // refused icon leads straight to the desktop program's own.
        const QJsonObject program{{QStringLiteral("id"), id},
                                  {QStringLiteral("name"), QStringLiteral("Icon test")},
                                  {QStringLiteral("path"), QStringLiteral("C:\\IconTest\\missing.exe")},
                                  {QStringLiteral("icon"), icon}};
        QVERIFY(object(bottles(QStringLiteral("updateExternalProgram"),
                               {m_bottle, QString::fromUtf8(QJsonDocument(program).toJson(QJsonDocument::Compact))}))
                    .value(QStringLiteral("ok")).toBool());
        const QString path = object(bottles(QStringLiteral("createDesktopEntry"), {m_bottle, id}))
                                 .value(QStringLiteral("path")).toString();
        QFile entryFile(path);
        QVERIFY2(entryFile.open(QIODevice::ReadOnly), qPrintable(path));
        // The desktop starts only an entry its owner may run.
        QVERIFY(entryFile.permissions() & QFileDevice::ExeOwner);
        const QString text = QString::fromUtf8(entryFile.readAll());
        const QRegularExpressionMatch line = QRegularExpression(QStringLiteral("\nIcon=([^\n]+)\n")).match(text);
        QVERIFY2(line.hasMatch(), qPrintable(text));
        if (taken) {
            // A copy of the bytes looked at, not the bottle's file.
            QFile copy(line.captured(1));
            // The copy lies in the daemon's own data folder, out of the bottle's reach: a program
            // of the bottle that later replaces its icon file does not change what the desktop
            // decodes.
            QVERIFY2(copy.fileName().startsWith(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                                                + QStringLiteral("/kavlin-wine-builder/desktop-icons/")),
                     qPrintable(copy.fileName()));
            QVERIFY(copy.open(QIODevice::ReadOnly));
            QFile original(icon);
            QVERIFY(original.open(QIODevice::ReadOnly));
            QCOMPARE(copy.readAll(), original.readAll());
        } else {
            QCOMPARE(line.captured(1), shown);
        }
        QCOMPARE(bottles(QStringLiteral("removeExternalProgram"), {m_bottle, id}).type(), QDBusMessage::ReplyMessage);
        // Applies to the copied icon alone; in the other rows the Icon line holds a name and not a
        // file of this entry.
        QVERIFY(!taken || !QFileInfo::exists(line.captured(1)));
    }

    // "X" and "X/inner" made at the same time: one of them is refused, never a bottle
    // inside another. Which one is moved into place first varies, so the second one starts
    // at a few points of the first one's copy.
    void nestedCreationsAtOnce_data()
    {
        QTest::addColumn<int>("delay");
        QTest::newRow("at once") << 0;
        QTest::newRow("during the copy") << 1500;
    }
    void nestedCreationsAtOnce()
    {
        QFETCH(int, delay);
        const QString outer = QStringLiteral("race");
        const QString inner = QStringLiteral("race/inner");
        // m_bottle has two levels, tests/one, so its path lies two below the bottles folder:
        // absolutePath gives .../tests and "/.." the folder itself.
        const QString bottlesDir = QFileInfo(m_path).absolutePath() + QStringLiteral("/..");
        // The calls have to overlap, so they are sent without waiting for the reply. The time
        // limit is ten minutes, well above the D-Bus default, because each call builds a whole
        // prefix.
        auto create = [](const QString &name) {
            QDBusMessage message = QDBusMessage::createMethodCall(service, QStringLiteral("/com/kavlin/Manager/Bottles"),
                                                                  QStringLiteral("com.kavlin.Manager.Bottles"), QStringLiteral("createBottles"));
            message.setArguments({name, QString()});
            return QDBusConnection::sessionBus().asyncCall(message, 600000);
        };
        const QDBusPendingCall outerCall = create(outer);
        // Waits for the working directory that shows the first creation has really begun. Its name
        // starts with a dot, so it is listed only with QDir::Hidden.
        QTRY_VERIFY_WITH_TIMEOUT(!QDir(bottlesDir).entryList({QStringLiteral(".creating-*")}, QDir::Dirs | QDir::Hidden).isEmpty(), 60000);
        QTest::qWait(delay);
        const QDBusPendingCall innerCall = create(inner);
        // A creation that ends in an error (not a refusal) ends the wait.
        auto errorOf = [](const QDBusPendingCall &call) {
            return call.isFinished() && call.isError() ? ended(call) : QString();
        };
        KWB_WAIT_UNLESS_FAILED(outerCall.isFinished() && innerCall.isFinished(), errorOf(outerCall) + errorOf(innerCall), 600000);
        const bool outerOk = object(outerCall.reply()).value(QStringLiteral("ok")).toBool();
        const bool innerOk = object(innerCall.reply()).value(QStringLiteral("ok")).toBool();
        // Exactly one may succeed. Which one is left open, because either order of finishing is
        // correct.
        QVERIFY2(outerOk != innerOk, qPrintable(text(outerCall.reply()) + QLatin1Char(' ') + text(innerCall.reply())));
        const QString outerPath = bottlesDir + QLatin1Char('/') + outer;
        QVERIFY(!(QFileInfo::exists(outerPath + QStringLiteral("/bottle.yml"))
                  && QFileInfo::exists(outerPath + QStringLiteral("/inner/bottle.yml"))));
        // Deletes whichever bottle was made. If it was "race/inner", the folder "race" above it
        // has to disappear as well, since the wait below looks at the outer path.
        QVERIFY(object(bottles(QStringLiteral("delete"), {outerOk ? outer : inner})).value(QStringLiteral("ok")).toBool());
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(outerPath), 30000);
    }

    void runCommand()
    {
        const QString made = m_path + QStringLiteral("/drive_c/kwb made");
        // The folder name has a space, so the quotes must survive on their way to cmd; without
        // them mkdir would be given two names. The result is waited for on disk, as the reply does
        // not say that the command has ended.
        QCOMPARE(bottles(QStringLiteral("run_command"), {m_bottle, QStringLiteral("cmd /c mkdir \"C:\\kwb made\"")}).type(),
                 QDBusMessage::ReplyMessage);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(made).isDir(), 60000);
    }

    void secondBottleAndDelete()
    {
        const QString second = QStringLiteral("public/second");
        QVERIFY(object(bottles(QStringLiteral("createBottles"), {second, QStringLiteral("kavlin-wine10-stable")}))
                    .value(QStringLiteral("ok")).toBool());
        const QString path = object(bottles(QStringLiteral("get"), {second})).value(QStringLiteral("Path")).toString();
        QVERIFY(QFileInfo(path + QStringLiteral("/drive_c/windows")).isDir());
        // Copied from the template of the first bottle, yet a machine of its own.
        QVERIFY(!machineGuid(path).isEmpty());
        QVERIFY(machineGuid(path) != machineGuid(m_path));
        QCOMPARE(object(bottles(QStringLiteral("get"), {second})).value(QStringLiteral("Windows")).toString(), QStringLiteral("win10"));
        // A program with a desktop entry: the entry goes with the bottle.
        QVERIFY(object(bottles(QStringLiteral("updateExternalProgram"), {second, QStringLiteral("{\"id\":\"p1\",\"name\":\"In Second\"}")}))
                    .value(QStringLiteral("ok")).toBool());
        const QString entry = object(bottles(QStringLiteral("createDesktopEntry"), {second, QStringLiteral("p1")})).value(QStringLiteral("path")).toString();
        QVERIFY(QFileInfo(entry).isFile());
        // Menu entries that Wine wrote while a program was installed into the bottle, and
        // one of the first bottle.
        const QString wineMenu = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                                 + QStringLiteral("/applications/wine/Programs/In Second");
        QVERIFY(QDir().mkpath(wineMenu));
        auto writeWineEntry = [&wineMenu](const QString &name, const QString &prefix) {
            QFile file(wineMenu + QLatin1Char('/') + name);
            file.open(QIODevice::WriteOnly);
            // Imitates an entry written by Wine's menu builder. The quoted WINEPREFIX in the Exec
            // line is what ties it to a bottle; one entry names the second bottle and the other
            // the first, while both lie in the same folder.
            file.write(QStringLiteral("[Desktop Entry]\nName=%1\nExec=env WINEPREFIX=\"%2\" wine C:\\\\\\\\x.lnk\nType=Application\n")
                           .arg(name, prefix)
                           .toUtf8());
            return file.fileName();
        };
        const QString wineEntry = writeWineEntry(QStringLiteral("In Second.desktop"), path);
        const QString firstsEntry = writeWineEntry(QStringLiteral("In First.desktop"), m_path);

        QVERIFY(object(bottles(QStringLiteral("delete"), {second})).value(QStringLiteral("ok")).toBool());
        QCOMPARE(m_signals->waitFor(QStringLiteral("bottles_deleted"), {second}), QString());
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(!QFileInfo::exists(entry));
        QVERIFY(!QFileInfo::exists(wineEntry));
        // The first bottle's entry stays: under its own name, or under the first bottle's
        // name for it once the daemon has made it start through the launcher meanwhile.
        const QString firstsMoved = wineMenu + QStringLiteral("/In First") + DesktopEntryName::tag(m_bottle, QString());
        QVERIFY2(QFileInfo::exists(firstsEntry) || QFileInfo::exists(firstsMoved), qPrintable(firstsEntry));
        // The file exists under one of the two names, and removing the other does no harm.
        QFile::remove(firstsEntry);
        QFile::remove(firstsMoved);
        QVERIFY(!array(bottles(QStringLiteral("list"))).contains(second));
        QVERIFY(array(bottles(QStringLiteral("list"))).contains(m_bottle));
    }

    // A program installed by a silent installer: the file types it registered are in the
    // bottle's association file once Wine has saved the registry (seconds after the
    // installer ended, after the scan for its shortcuts), and its desktop icon lands on the
    // user's desktop folder, made after the template was. Deleting the bottle (as
    // uninstalling its only program does) removes every desktop entry, menu file and
    // directory file Wine made for it, with the installer's shortcut on the desktop, and
    // leaves the files of others and what a planted link leads to.
    void installedProgramGoesWithItsBottle()
    {
        const QString home = QDir::homePath();
        const QString desktop = home + QStringLiteral("/Desktop");
        QVERIFY(QDir().mkpath(desktop));
        const QString bottle = QStringLiteral("tests/walkdoc");
        QVERIFY(object(bottles(QStringLiteral("createBottles"), {bottle, QString()})).value(QStringLiteral("ok")).toBool());
        const QString path = object(bottles(QStringLiteral("get"), {bottle})).value(QStringLiteral("Path")).toString();
        // A prefix has a Public folder and one for the user. The user's name is not assumed:
        // whatever single folder is left must be it.
        QStringList users = QDir(path + QStringLiteral("/drive_c/users")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        users.removeAll(QStringLiteral("Public"));
        QCOMPARE(users.size(), 1);
        const QString user = path + QStringLiteral("/drive_c/users/") + users.first();
        // The folder on the host was made by this function, after the earlier bottles, so the link
        // shows that the bottle was fitted to the home directory as it is now and not as it was
        // when the template was made.
        QCOMPARE(QFileInfo(user + QStringLiteral("/Desktop")).symLinkTarget(), desktop);
        QCOMPARE(QFileInfo(user + QStringLiteral("/Documents")).symLinkTarget(), home);

        const QString installer = KwbTest::winprog(QStringLiteral("kwbdocsetup.exe"));
        // Checked before the call, so that a missing installer is reported as such and not as a
        // wait that runs out.
        QVERIFY2(QFileInfo(installer).isFile(), "kwbdocsetup.exe is not built (install nsis)");
        QCOMPARE(bottles(QStringLiteral("run_command"), {bottle, QLatin1Char('"') + installer + QLatin1Char('"')}).type(),
                 QDBusMessage::ReplyMessage);
        const QString icon = desktop + QStringLiteral("/Kavlin Walk Doc.desktop");
        const QString shortcut = desktop + QStringLiteral("/Kavlin Walk Doc.lnk");
        // Once every Wine process of the bottle has ended (the installer, the menu builder,
        // the Wine server), nothing makes them any more.
        bool wineRan = false;
        auto made = [&] { return QFileInfo(icon).isFile() && QFileInfo(shortcut).isFile(); };
        // Gives the reason to stop waiting early, or an empty string to go on. The processes are
        // listed first and the files looked at afterwards: a file made just before the last
        // process ended is then still noticed.
        auto wineEnded = [&] {
            const bool runs = !KwbTest::processesOfPrefix(path).isEmpty();
            wineRan = wineRan || runs;
            // (Looked at again: they may have come since the wait last looked.)
            return wineRan && !runs && !made() ? QStringLiteral("every Wine process of the bottle ended; the desktop folder holds: ")
                                          + QDir(desktop).entryList(QDir::Files).join(QStringLiteral(", "))
                                    : QString();
        };
        KWB_WAIT_UNLESS_FAILED(made(), wineEnded(), 180000);
        // As after a run: the scan of the new shortcuts, before Wine has saved the registry.
        QVERIFY(array(bottles(QStringLiteral("scanApplicationLinks"), {bottle, qlonglong(0), true})).size() >= 1);
        // An unreadable or missing file gives an empty object, so the wait below simply tries
        // again until the extension appears.
        auto associations = [&path] {
            QFile file(path + QStringLiteral("/assosiate.json"));
            return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
        };
        QTRY_VERIFY_WITH_TIMEOUT(associations().contains(QStringLiteral(".walkdoc")), 120000);
        // The installer's type has taken over .txt as well as its own .walkdoc, so both extensions
        // lead to it.
        QCOMPARE(associations().value(QStringLiteral(".txt")).toObject().value(QStringLiteral("progid")).toString(),
                 QStringLiteral("KavlinTest.WalkDoc"));
        QVERIFY(associations().value(QStringLiteral(".walkdoc")).toObject().value(QStringLiteral("executable")).toString()
                    .endsWith(QLatin1String("\\console.exe")));

        // The menu Wine made for the start menu shortcut.
        const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        const QString menus = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                              + QStringLiteral("/menus/applications-merged");
        // Under a name of the bottle's own, which the same program in another bottle cannot take.
        const QString entryTag = DesktopEntryName::tag(bottle, QString());
        const QString menuEntry = dataHome + QStringLiteral("/applications/wine/Programs/Kavlin Test Setup/Kavlin Console") + entryTag;
        // The tag ends in ".desktop", which is cut off to put ".menu" in its place. The .directory
        // file below carries no tag.
        const QString menuFile = menus + QStringLiteral("/wine-Programs-Kavlin Test Setup-Kavlin Console")
                                 + entryTag.chopped(int(qstrlen(".desktop"))) + QStringLiteral(".menu");
        const QString directory = dataHome + QStringLiteral("/desktop-directories/wine-Programs-Kavlin Test Setup.directory");
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(menuEntry).isFile() && QFileInfo(menuFile).isFile() && QFileInfo(directory).isFile(),
                                 60000);
        // Files that are not the bottle's: another prefix's icon with its shortcut, the
        // user's own, and a link whose target names the bottle.
        auto write = [](const QString &file, const QByteArray &content) {
            QDir().mkpath(QFileInfo(file).absolutePath());
            QFile out(file);
            return out.open(QIODevice::WriteOnly) && out.write(content) == content.size();
        };
        // The other prefix is the bottle's path with "-other" added. A search for the bottle's
        // path without the closing quote would match it too and delete an entry that is not the
        // bottle's.
        const QByteArray othersExec = "[Desktop Entry]\nExec=env WINEPREFIX=\"" + QFile::encodeName(path) + "-other\" wine x.exe\n";
        QVERIFY(write(desktop + QStringLiteral("/Other.desktop"), othersExec));
        // A shortcut with the same base name as the other prefix's entry has to be kept along with
        // it.
        QVERIFY(write(desktop + QStringLiteral("/Other.lnk"), "L"));
        QVERIFY(write(home + QStringLiteral("/Editor.desktop"), "[Desktop Entry]\nExec=editor %f\n"));
        // The target really names this bottle, yet it lies outside the folders Wine writes to and
        // is reached only through a link on the desktop. Neither the link nor its target may be
        // deleted.
        const QString outside = home + QStringLiteral("/outside/Planted.desktop");
        QVERIFY(write(outside, "[Desktop Entry]\nExec=env WINEPREFIX=\"" + QFile::encodeName(path) + "\" wine x.exe\n"));
        QVERIFY(QFile::link(outside, desktop + QStringLiteral("/Planted.desktop")));

        // The type exported to the desktop, which opens documents with the bottle.
        QCOMPARE(bottles(QStringLiteral("exportFileAssociations"), {bottle, QStringList{QStringLiteral(".walkdoc")}}).type(),
                 QDBusMessage::ReplyMessage);
        // The daemon's file name is worked out here independently: the first 12 hexadecimal digits
        // of the SHA-256 of the bottle's name, then the extension without its dot.
        const QString tag = QString::fromLatin1(QCryptographicHash::hash(bottle.toUtf8(), QCryptographicHash::Sha256).toHex().left(12));
        const QString exported = dataHome + QStringLiteral("/applications/kavlin-wine-%1-walkdoc.desktop").arg(tag);
        QVERIFY(QFileInfo(exported).isFile());

        QVERIFY(object(bottles(QStringLiteral("delete"), {bottle})).value(QStringLiteral("ok")).toBool());
        QCOMPARE(m_signals->waitFor(QStringLiteral("bottles_deleted"), {bottle}), QString());
        QVERIFY(!mimeAppsEntries().join(QLatin1Char('\n')).contains(tag));
        for (const QString &gone : {icon, shortcut, menuEntry, menuFile, directory, exported})
            QVERIFY2(!QFileInfo::exists(gone), qPrintable(gone));
        // Nothing anywhere still starts the bottle.
        const QStringList places{home, desktop, dataHome + QStringLiteral("/applications"), menus,
                                 dataHome + QStringLiteral("/desktop-directories")};
        for (const QString &place : places) {
            // The home folder is searched without its subfolders, because outside/Planted.desktop
            // lies below it and still names the bottle on purpose. Links are left out for the same
            // reason, as one on the desktop leads there. "wine-*" catches the menu and directory
            // files, which have other endings.
            QDirIterator it(place, {QStringLiteral("*.desktop"), QStringLiteral("wine-*"), QStringLiteral("*.lnk")},
                            QDir::Files | QDir::NoSymLinks,
                            place == home ? QDirIterator::NoIteratorFlags : QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString file = it.next();
                QFile in(file);
                QVERIFY(in.open(QIODevice::ReadOnly));
                // The closing quote belongs to the search, so that Other.desktop with its longer
                // path is not taken for an entry of this bottle.
                QVERIFY2(!in.readAll().contains(QFile::encodeName(path) + '"') && !QFileInfo(file).fileName().contains(QLatin1String("Kavlin")),
                         qPrintable(file));
            }
        }
        for (const QString &kept : {desktop + QStringLiteral("/Other.desktop"), desktop + QStringLiteral("/Other.lnk"),
                                    home + QStringLiteral("/Editor.desktop"), outside})
            QVERIFY2(QFileInfo(kept).isFile(), qPrintable(kept));
        QVERIFY(QFileInfo(desktop + QStringLiteral("/Planted.desktop")).isSymLink());
    }

    // The "Content Type" a program wrote in its registry becomes the desktop's type for
    // the extension only when it is one well-formed type that is this extension's own:
    // no URL scheme, no other extension's type, no list and no line breaks that would add
    // lines to the user's mimeapps.list.
    void craftedContentTypes_data()
    {
        QTest::addColumn<QByteArray>("extension");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QString>("mime");
        const QString fallback = QStringLiteral("application/x-wine-extension-kwbx");
        QTest::newRow("URL scheme") << QByteArray(".kwbx") << QByteArray("x-scheme-handler/https") << fallback;
        // The backslash and "n" are two characters here and become a line break when the registry
        // text is read. Copied as it is, this type would bring lines of its own, one of them a
        // further group, into mimeapps.list.
        QTest::newRow("line breaks") << QByteArray(".kwbx")
                                     << QByteArray("application/x-kwbx\\ntext/html=evil-injected.desktop\\n[Added Associations]\\nbroken")
                                     << fallback;
        QTest::newRow("a list") << QByteArray(".kwbx") << QByteArray("text/plain;application/pdf;image/png") << fallback;
        QTest::newRow("parameters") << QByteArray(".kwbx") << QByteArray("text/plain; charset=utf-8") << fallback;
        QTest::newRow("another extension's type") << QByteArray(".kwbx") << QByteArray("text/html") << fallback;
        QTest::newRow("a folder") << QByteArray(".kwbx") << QByteArray("inode/directory") << fallback;
        QTest::newRow("the extension's own type") << QByteArray(".pdf") << QByteArray("Application/PDF") << QStringLiteral("application/pdf");
    }
    void craftedContentTypes()
    {
        QFETCH(QByteArray, extension);
        QFETCH(QByteArray, contentType);
        QFETCH(QString, mime);
        plantClasses(craftedClasses(extension, contentType));
        const QString ext = QString::fromLatin1(extension);
        QCOMPARE(bottles(QStringLiteral("exportFileAssociations"), {m_bottle, QStringList{ext}}).type(), QDBusMessage::ReplyMessage);
        QFile associations(m_path + QStringLiteral("/assosiate.json"));
        QVERIFY(associations.open(QIODevice::ReadOnly));
        // The type is checked in three places that have to agree: the bottle's association file,
        // mimeapps.list and the MimeType line of the desktop entry.
        QCOMPARE(QJsonDocument::fromJson(associations.readAll()).object().value(ext).toObject().value(QStringLiteral("mime")).toString(),
                 mime);
        const QString tag = QString::fromLatin1(QCryptographicHash::hash(m_bottle.toUtf8(), QCryptographicHash::Sha256).toHex().left(12));
        // For ".pdf" the name ends in "-pdf.desktop", as the dot of the extension is dropped.
        const QString entry = QStringLiteral("kavlin-wine-%1-%2.desktop").arg(tag, ext.mid(1));
        // Compares the whole list and not one line, so any extra entry fails. It relies on the
        // list being empty before each row, which the end of this function sees to.
        QCOMPARE(mimeAppsEntries(), QStringList{mime + QLatin1Char('=') + entry});
        QFile desktop(QDir::homePath() + QStringLiteral("/.local/share/applications/") + entry);
        QVERIFY(desktop.open(QIODevice::ReadOnly));
        QVERIFY(desktop.readAll().contains("\nMimeType=" + mime.toUtf8() + ";\n"));

        // An export names the full set of extensions wanted, so an empty list withdraws the
        // earlier ones. The file itself has to stay readable, since mimeAppsEntries would
        // otherwise return "unreadable".
        QCOMPARE(bottles(QStringLiteral("exportFileAssociations"), {m_bottle, QStringList()}).type(), QDBusMessage::ReplyMessage);
        QCOMPARE(mimeAppsEntries(), QStringList());
    }

    // An export rewrites mimeapps.list as a key file: lines that an earlier export let a
    // program inject (a line without "=", one before our entry) go, the user's own entries
    // stay; a link planted in its place is replaced, its target left alone.
    void mimeAppsRewritten()
    {
        plantClasses(craftedClasses(".kwbx", "application/x-kwbx"));
        const QString tag = QString::fromLatin1(QCryptographicHash::hash(m_bottle.toUtf8(), QCryptographicHash::Sha256).toHex().left(12));
        const QString entry = QStringLiteral("kavlin-wine-%1-kwbx.desktop").arg(tag);
        QVERIFY(QDir().mkpath(QDir::homePath() + QStringLiteral("/.config")));
        QFile::remove(mimeAppsPath());
        QFile target(QDir::homePath() + QStringLiteral("/secret.txt"));
        QVERIFY(target.open(QIODevice::WriteOnly));
        // The line has the form of an entry, so it would show up in the comparison below if the
        // daemon had read the link's target into the new list.
        target.write("token=abc\n");
        target.close();
        // The old file was removed first, since QFile::link does not replace an existing one.
        QVERIFY(QFile::link(target.fileName(), mimeAppsPath()));
        QCOMPARE(bottles(QStringLiteral("exportFileAssociations"), {m_bottle, QStringList{QStringLiteral(".kwbx")}}).type(),
                 QDBusMessage::ReplyMessage);
        QVERIFY(!QFileInfo(mimeAppsPath()).isSymLink());
        QVERIFY(target.open(QIODevice::ReadOnly));
        QCOMPARE(target.readAll(), QByteArray("token=abc\n"));
        target.close();
        QCOMPARE(mimeAppsEntries(), QStringList{QStringLiteral("application/x-kwbx=") + entry});

        QFile list(mimeAppsPath());
        QVERIFY(list.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Two lines here are to disappear: the type without "=", and the text/html line that has
        // this bottle's entry at its end. The comment, the groups and the entries for gedit and
        // eog are the user's.
        list.write(("# mine\n[Default Applications]\ntext/plain=gedit.desktop\napplication/x-kwbx\n"
                    "text/html=evil-injected.desktop=" + entry + "\n\n[Added Associations]\nimage/png=eog.desktop;\n")
                       .toUtf8());
        list.close();
        QCOMPARE(bottles(QStringLiteral("exportFileAssociations"), {m_bottle, QStringList{QStringLiteral(".kwbx")}}).type(),
                 QDBusMessage::ReplyMessage);
        // Order counts: the new entry stands after text/plain and before image/png, so it was put
        // into [Default Applications] and not at the end of the file.
        QCOMPARE(mimeAppsEntries(), (QStringList{QStringLiteral("text/plain=gedit.desktop"), QStringLiteral("application/x-kwbx=") + entry,
                                                 QStringLiteral("image/png=eog.desktop;")}));
        QCOMPARE(bottles(QStringLiteral("exportFileAssociations"), {m_bottle, QStringList()}).type(), QDBusMessage::ReplyMessage);
        // With the export withdrawn, what is left is exactly the user's two entries.
        QCOMPARE(mimeAppsEntries(), (QStringList{QStringLiteral("text/plain=gedit.desktop"), QStringLiteral("image/png=eog.desktop;")}));
        // Puts user.reg back as it was before the first planted class, so that later functions do
        // not see Crafted.Doc.
        plantClasses(QByteArray());
    }

    // The association, install-script and offline-component calls are served (their
    // behaviour is tested with the install scripts); none answers "not supported".
    void laterCallsAreServed()
    {
        // An empty text is the answer expected for an empty JSON object.
        QCOMPARE(text(bottles(QStringLiteral("checkPublicBottles"), {QStringLiteral("{}")})), QString());
        const QString notSupported = QStringLiteral("org.freedesktop.DBus.Error.NotSupported");
        const QList<QDBusMessage> replies{
            bottles(QStringLiteral("exportFileAssociations"), {m_bottle, QStringList{QStringLiteral(".txt")}}),
            call(QStringLiteral("InstallerManager"), QStringLiteral("setupYaml"), {m_bottle, QStringLiteral("eA==")}),
            call(QStringLiteral("OfflineDependency"), QStringLiteral("isExporting")),
        };
        // Other errors are allowed here; the one ruled out is the name a daemon gives for a call
        // it does not serve. A normal reply has an empty error name and passes.
        for (const QDBusMessage &reply : replies)
            QVERIFY2(reply.errorName() != notSupported, qPrintable(reply.errorMessage()));
        // Refers to isExporting by its place, so that call has to stay last in the list above.
        QCOMPARE(replies.last().arguments().value(0).toBool(), false);
    }

    // The order of the calls is the test: a fresh id shows the tips and may be submitted, setting
    // the level to 2 ends the tips, and marking the id as submitted ends the permission. An id
    // used before would fail the first check.
    void submissionBookkeeping()
    {
        auto info = [](const QString &member, const QVariantList &args) {
            return call(QStringLiteral("AppSubmissionInfo"), member, args);
        };
        const QString uuid = QStringLiteral("p-42");
        QCOMPARE(info(QStringLiteral("shouldShowTipsDialog"), {uuid}).arguments().value(0).toBool(), true);
        QCOMPARE(info(QStringLiteral("setTipsLevel"), {uuid, 2}).type(), QDBusMessage::ReplyMessage);
        QCOMPARE(info(QStringLiteral("shouldShowTipsDialog"), {uuid}).arguments().value(0).toBool(), false);
        QCOMPARE(info(QStringLiteral("getCanAppSubmit"), {uuid}).arguments().value(0).toBool(), true);
        QCOMPARE(info(QStringLiteral("setHasAppSubmited"), {uuid}).type(), QDBusMessage::ReplyMessage);
        QCOMPARE(info(QStringLiteral("hasAppSubmited"), {uuid}).arguments().value(0).toBool(), true);
        QCOMPARE(info(QStringLiteral("getCanAppSubmit"), {uuid}).arguments().value(0).toBool(), false);
        const QString details = QStringLiteral("{\"contributor\":\"c2NyYW1ibGVk\",\"contributorEmail\":\"ZQ==\"}");
        QCOMPARE(info(QStringLiteral("saveSubmitInfo"), {uuid, details}).type(), QDBusMessage::ReplyMessage);
        // Compared as JSON objects and not as text, so the daemon may order the fields as it likes
        // but has to return their values unchanged.
        QCOMPARE(object(info(QStringLiteral("loadSubmitInfo"), {uuid})), QJsonDocument::fromJson(details.toUtf8()).object());
        // Wish information is saved and loaded with an empty id, which has to work as a key like
        // any other.
        QCOMPARE(info(QStringLiteral("saveWishInfo"), {QString(), details}).type(), QDBusMessage::ReplyMessage);
        QCOMPARE(object(info(QStringLiteral("loadWishInfo"), {QString()})), QJsonDocument::fromJson(details.toUtf8()).object());
    }

    void cleanupTestCase()
    {
        // Also runs when initTestCase stopped early; without a path there is no prefix whose
        // server could be ended. With -k the server is killed, and the Wine processes of the
        // bottle end with it, so none outlives the test.
        if (!m_path.isEmpty())
            KwbTest::run(QStringLiteral("wineserver"), {QStringLiteral("-k")}, 30000, wineEnv());
    }
};

// The guiless variant sets up a QCoreApplication: the D-Bus calls and signals need its event loop,
// but no display. The moc file is included below because a class with Q_OBJECT is defined in this
// source file.
QTEST_GUILESS_MAIN(TestDaemonBottles)
#include "tst_daemonbottles.moc"
