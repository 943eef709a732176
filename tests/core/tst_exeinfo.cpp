/*
 * Checks what is read from Windows executables and Wine prefixes: version texts, machine type,
 * subsystem and the prefix's architecture, plus the probe for 32-bit support. Version texts come
 * from an external script, so some tests pass peVersionInfo a small shell script with a chosen
 * output, made by script(). The header readers are fed byte arrays built by hand, once directly
 * and once through a file, and then real programs. Most files live in one temporary folder shared
 * by the tests, so a reused name is overwritten.
 */
#include "exeinfo.h"
#include "exefilechecker.h"

#include "kwbtest.h"
#include "winearch.h"

#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QtConcurrent>
#include <QtEndian>

#include <sys/stat.h>

// The PE version script of the share folder on real Windows programs, and the executable
// information built on it.
class tst_ExeInfo : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;

    // Writes an executable shell script and returns its path, or an empty string if it cannot be
    // opened. The file closes when the function returns, which has to happen before the script is
    // run: Linux does not execute a file open for writing.
    QString script(const QString &name, const QByteArray &body)
    {
        const QString path = m_tmp.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write("#!/bin/sh\n" + body + '\n');
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
        return path;
    }

private slots:
    void initTestCase() { QVERIFY(m_tmp.isValid()); }

    void scriptPath()
    {
        QCOMPARE(::peVersionInfoScript(), KwbTest::shareDir() + QStringLiteral("/tools/pe_version_info.py"));
        QVERIFY(QFileInfo(::peVersionInfoScript()).isExecutable());
    }

    void versionResources_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QJsonObject>("expected"); // the members that must be there, with these values
        QTest::addColumn<int>("exitCode");
        QTest::newRow("windres resource") << KwbTest::winprog("versioned.exe")
                                          << QJsonObject{{"ProductName", "Kavlin Versioned"}, {"ProductVersion", "1.2"},
                                                         {"FileVersion", "1.2.3.4"}, {"CompanyName", "Kavlin Test Works"},
                                                         {"FixedProductVersion", "1.2.0.0"}}
                                          << 0;
        // English preferred over the German resource listed first; the fixed numbers
        // stand in for the missing "ProductVersion" string.
        QTest::newRow("two languages") << KwbTest::winprog("langversions.exe")
                                       << QJsonObject{{"ProductName", "Kavlin English"}, {"ProductVersion", "5.6.0.0"},
                                                      {"FileVersion", "5.6.7.8"}}
                                       << 0;
        // A PE file without a version resource is not an error: the object is empty but the exit
        // code is 0, unlike the last two rows.
        QTest::newRow("no resource") << KwbTest::winprog("console.exe") << QJsonObject() << 0;
        // This row and the next read files of the installed Wine packages at their Debian paths,
        // so they fail where those are not installed.
        QTest::newRow("Wine's 32-bit msiexec") << QStringLiteral("/usr/lib/i386-linux-gnu/wine/i386-windows/msiexec.exe")
                                               << QJsonObject{{"FileDescription", "Wine Installer"},
                                                              {"OriginalFilename", "msiexec.exe"}}
                                               << 0;
        QTest::newRow("Wine's 64-bit msiexec") << QStringLiteral("/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/msiexec.exe")
                                               << QJsonObject{{"FileDescription", "Wine Installer"},
                                                              {"OriginalFilename", "msiexec.exe"}}
                                               << 0;
        // The script is given its own Python source, a file that surely exists and is no
        // executable.
        QTest::newRow("not a PE file") << ::peVersionInfoScript() << QJsonObject() << 1;
        QTest::newRow("missing file") << m_tmp.filePath(QStringLiteral("none.exe")) << QJsonObject() << 1;
    }
    void versionResources()
    {
        QFETCH(QString, file);
        QFETCH(QJsonObject, expected);
        QFETCH(int, exitCode);
        const KwbTest::RunResult run = KwbTest::run(::peVersionInfoScript(), {file});
        QCOMPARE(run.exitCode, exitCode);
        QVERIFY2(!run.err.contains("Traceback"), run.err.constData());
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(run.out, &error);
        // Standard output must hold an object even when the script fails, so the rows with exit
        // code 1 pass through here too.
        QVERIFY2(doc.isObject(), qPrintable(error.errorString()));
        const QJsonObject printed = doc.object();
        // Without this an empty expectation would check nothing, because the loop below would have
        // no members to go through.
        if (expected.isEmpty())
            QCOMPARE(printed, QJsonObject());
        // Further members in the output are allowed; only the listed ones must match.
        for (auto it = expected.begin(); it != expected.end(); ++it)
            QCOMPARE(printed.value(it.key()).toString(), it.value().toString());
    }

    // The script writes its JSON without the json module: byte for byte what
    // json.dumps(..., ensure_ascii=False, sort_keys=True) writes, for texts of every kind.
    void printsWhatTheJsonModuleWould()
    {
        // The Python code loads the script from its path and compares json_text with json.dumps.
        // The raw literal passes escapes such as \x00 on to Python unchanged. The third case fixes
        // the order of keys: B, a, b, because capitals sort before small letters. Cases that
        // differ are printed and make the exit code 1.
        const QString check = QStringLiteral(R"(
import importlib.util, json, sys
spec = importlib.util.spec_from_file_location("pe_version_info", sys.argv[1])
script = importlib.util.module_from_spec(spec)
spec.loader.exec_module(script)
cases = [{}, {"ProductName": "Kavlin"}, {"b": "1", "a": "2", "B": "3"},
         {"q" + chr(34) + "uote": "back" + chr(92) + "slash", "ctl": "\x00\x01\x1f\t\n\r", "wide": "\u00e9\u4e2d\U0001f600\u2028"}]
bad = [case for case in cases if script.json_text(case) != json.dumps(case, ensure_ascii=False, sort_keys=True)]
print(bad)
sys.exit(1 if bad else 0)
)");
        // After -c the next argument becomes sys.argv[1], where the code looks for the script's
        // path.
        const KwbTest::RunResult run =
            KwbTest::run(QStringLiteral("python3"), {QStringLiteral("-c"), check, ::peVersionInfoScript()});
        QVERIFY2(run.exitCode == 0, (run.out + run.err).constData());
    }

    // Every cut of a real executable: an empty object and a reason, never a traceback.
    void truncatedFiles()
    {
        QFile source(KwbTest::winprog("versioned.exe"));
        QVERIFY(source.open(QIODevice::ReadOnly));
        const QByteArray whole = source.readAll();
        // The cuts go from nothing, through the two letters MZ and the 64 bytes of the DOS header,
        // to a file that lacks its last byte.
        for (int size : {0, 2, 64, 300, 1024, whole.size() - 700, whole.size() - 1}) {
            const QString path = m_tmp.filePath(QStringLiteral("cut-%1.exe").arg(size));
            QFile cut(path);
            QVERIFY(cut.open(QIODevice::WriteOnly));
            cut.write(whole.left(size));
            cut.close();
            const KwbTest::RunResult run = KwbTest::run(::peVersionInfoScript(), {path});
            QVERIFY2(!run.err.contains("Traceback"), run.err.constData());
            // The exit code is not compared here, since a late cut may leave enough of the file to
            // read.
            QVERIFY2(QJsonDocument::fromJson(run.out).isObject(), run.out.constData());
        }
    }

    void exeInfoOfAProgram()
    {
        const QString exe = KwbTest::winprog("versioned.exe");
        const QJsonObject info = ::exeInfo(exe);
        QCOMPARE(info.value("verinfo").toObject().value("ProductName").toString(), QStringLiteral("Kavlin Versioned"));
        // QJsonObject returns its keys sorted. The list is compared as a whole, so a new member
        // has to be added here as well.
        QCOMPARE(info.keys(), (QStringList{"peinfo", "verinfo"}));
        // The executable checker's summary of the file.
        const QJsonObject summary = ExeFileChecker(exe).summary();
        QCOMPARE(summary.keys(), (QStringList{"brief", "console", "detects", "dotnet_version", "installer"}));
        QCOMPARE(info.value("peinfo").toObject(), summary);
    }

    void exeInfoOfAFolder()
    {
        // A folder is turned down with a warning and an empty object, not with an error value.
        QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("\"%1\" is not a file").arg(m_tmp.path())));
        QCOMPARE(::exeInfo(m_tmp.path()), QJsonObject());
    }

    void scriptOutputThatIsNoObject_data()
    {
        QTest::addColumn<QString>("script");
        QTest::newRow("array") << script(QStringLiteral("array.sh"), "echo '[1, 2]'");
        QTest::newRow("not json") << script(QStringLiteral("text.sh"), "echo 'ProductName: x'");
        // Prints nothing at all, so there is no text to parse, apart from the exit code.
        QTest::newRow("nothing, failing") << script(QStringLiteral("fail.sh"), "exit 3");
        QTest::newRow("missing") << m_tmp.filePath(QStringLiteral("missing.sh"));
    }
    void scriptOutputThatIsNoObject()
    {
        QFETCH(QString, script);
        // The fetched string hides the method script(), which was already called while the rows
        // were made. Every row ends in the same empty object, so a caller cannot tell these
        // failures apart.
        QCOMPARE(::peVersionInfo(KwbTest::winprog("versioned.exe"), script), QJsonObject());
    }

    // The texts of a version resource are the executable maker's: a product name that
    // reorders itself or spans lines comes back as its visible text only.
    void versionTextsArePlain()
    {
        const QString lying = script(QStringLiteral("lying.sh"),
                                     "cat <<'END'\n"
                                     "{\"ProductName\": \"Photo\\u202egnp.exe\", \"CompanyName\": \"Two\\nLines\", "
                                     "\"FileVersion\": \"1.2\"}\n"
                                     "END");
        const QJsonObject info = ::peVersionInfo(KwbTest::winprog("console.exe"), lying);
        // The override character is removed without a replacement, while the line feed below
        // becomes a blank so that the two words stay apart.
        QCOMPARE(info.value(QStringLiteral("ProductName")).toString(), QStringLiteral("Photognp.exe"));
        QCOMPARE(info.value(QStringLiteral("CompanyName")).toString(), QStringLiteral("Two Lines"));
        QCOMPARE(info.value(QStringLiteral("FileVersion")).toString(), QStringLiteral("1.2"));
    }

    // A script that printed its answer and then hung is ended at its time limit, and what
    // it printed counts for that ask (it is not kept: the next ask runs it again).
    void scriptThatHangsAfterItsAnswer()
    {
        // exec replaces the shell by sleep, so the process that is ended at the limit is the one
        // that hangs, and no child is left holding the output open.
        const QString hanging = script(QStringLiteral("hanging.sh"),
                                       "echo '{\"ProductName\": \"Printed\"}'; exec sleep 120");
        const QJsonObject info = ::peVersionInfo(KwbTest::winprog("console.exe"), hanging);
        QCOMPARE(info.value(QStringLiteral("ProductName")).toString(), QStringLiteral("Printed"));
    }

    // One run of the script per file as it is: asks at the same time share a run, a
    // changed file is read again, and a script that crashed is asked again next time.
    void oneScriptRunPerFile()
    {
        const QString runs = m_tmp.filePath(QStringLiteral("runs.txt"));
        // Each run adds one line to the runs file. The pause of 0.3 s keeps the first run going
        // while the other asks arrive.
        const QString counting = script(QStringLiteral("counting.sh"),
                                        "echo run >> '" + runs.toUtf8() + "'; sleep 0.3; echo '{\"ProductName\": \"x\"}'");
        const QString exe = m_tmp.filePath(QStringLiteral("prog.exe"));
        QFile file(exe);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // No real program is needed: the counting script does not look at the file it is given.
        file.write("MZ first");
        file.close();
        // Counts the lines written so far; a file that does not exist yet counts as no run.
        auto runCount = [&runs] {
            QFile f(runs);
            return f.open(QIODevice::ReadOnly) ? f.readAll().count('\n') : 0;
        };

        QList<QFuture<QJsonObject>> asks;
        // The lambda refers to local variables, so they must outlive the tasks; the loop below
        // waits for each result.
        for (int i = 0; i < 4; ++i)
            asks << QtConcurrent::run([&] { return ::peVersionInfo(exe, counting); });
        for (QFuture<QJsonObject> &ask : asks)
            QCOMPARE(ask.result().value(QStringLiteral("ProductName")).toString(), QStringLiteral("x"));
        // A fifth ask after the run has ended: the answer is kept, not just shared among asks that
        // overlap.
        QCOMPARE(::peVersionInfo(exe, counting).value(QStringLiteral("ProductName")).toString(), QStringLiteral("x"));
        QCOMPARE(runCount(), 1);

        // Appending takes the file from 8 to 17 bytes, so it differs in size and not just in its
        // time.
        QVERIFY(file.open(QIODevice::Append));
        file.write(" and more");
        file.close();
        ::peVersionInfo(exe, counting);
        QCOMPARE(runCount(), 2);

        // The shell kills itself after noting its run, so it ends by a signal and without an
        // answer.
        const QString crashing = script(QStringLiteral("crashing.sh"), "echo run >> '" + runs.toUtf8() + "'; kill -9 $$");
        ::peVersionInfo(exe, crashing);
        ::peVersionInfo(exe, crashing);
        // Two runs from before plus one for each of the two asks. The answer kept from the other
        // script for the same file was not used either.
        QCOMPARE(runCount(), 4);
    }
    // The machine type of a PE header, read with bounds from files a program may have
    // crafted.
    void peMachine_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("machine");

        // Builds the smallest header the reader accepts: the letters MZ, at 0x3c the offset of the
        // PE header, and there the signature of 4 bytes followed by a file header of 20, whose
        // first field is the machine. All numbers are little-endian.
        auto header = [](quint32 offset, quint16 machine) {
            QByteArray bytes(int(offset) + 24, '\0');
            bytes[0] = 'M';
            bytes[1] = 'Z';
            qToLittleEndian<quint32>(offset, bytes.data() + 0x3c);
            // The length is given because the text holds zero bytes, at which a plain C string
            // would end.
            bytes.replace(int(offset), 4, QByteArray("PE\0\0", 4));
            qToLittleEndian<quint16>(machine, bytes.data() + offset + 4);
            return bytes;
        };
        QTest::newRow("i386") << header(0x80, 0x014c) << int(WineArch::PeMachine::X86);
        QTest::newRow("amd64") << header(0x80, 0x8664) << int(WineArch::PeMachine::X64);
        QTest::newRow("arm64") << header(0x40, 0xaa64) << int(WineArch::PeMachine::Arm64);
        QTest::newRow("other machine") << header(0x80, 0x01c4) << int(WineArch::PeMachine::Other);
        QByteArray past = header(0x80, 0x8664);
        // The content is 0x80 + 24 = 152 bytes long, so an offset of 4096 points far behind it.
        qToLittleEndian<quint32>(0x1000, past.data() + 0x3c);
        QTest::newRow("header offset past the end") << past << int(WineArch::PeMachine::NotPe);
        QByteArray huge = header(0x80, 0x8664);
        // Adding 4 to this offset in 32 bits wraps round to 0, which would pass a simple check
        // against the size. The check has to be made without such an overflow.
        qToLittleEndian<quint32>(0xfffffffc, huge.data() + 0x3c);
        QTest::newRow("header offset near 4 GiB") << huge << int(WineArch::PeMachine::NotPe);
        // This header is complete and valid, but starts at 65552, beyond 65536; the reader looks
        // no further than that.
        QTest::newRow("header beyond 64 KiB") << header(0x10010, 0x8664) << int(WineArch::PeMachine::NotPe);
        QByteArray noPe = header(0x80, 0x8664);
        noPe[0x80] = 'N';
        QTest::newRow("no PE signature") << noPe << int(WineArch::PeMachine::NotPe);
        // The first 64 bytes still hold the offset field, which now points to byte 128 of a file
        // that has ended.
        QTest::newRow("only a DOS stub") << header(0x80, 0x8664).left(0x40) << int(WineArch::PeMachine::NotPe);
        // At 16 bytes the text is too short to contain the offset field at 0x3c at all.
        QTest::newRow("text") << QByteArray("MZ is not enough") << int(WineArch::PeMachine::NotPe);
        QTest::newRow("empty") << QByteArray() << int(WineArch::PeMachine::NotPe);
    }

    void peMachine()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, machine);
        QCOMPARE(int(WineArch::peMachineOf(content)), machine);
        const QString path = m_tmp.filePath(QStringLiteral("machine.exe"));
        QFile file(path);
        // The rows reuse one path, so what a longer earlier row left must be cut off.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        // Closed before the reader opens it, because written bytes may still be in the buffer
        // until then.
        file.close();
        QCOMPARE(int(WineArch::peMachine(path)), machine);
    }

    void peMachineOfBuiltPrograms()
    {
        QCOMPARE(WineArch::peMachine(KwbTest::winprog(QStringLiteral("console.exe"))), WineArch::PeMachine::X64);
        QCOMPARE(WineArch::peMachine(KwbTest::winprog32(QStringLiteral("console.exe"))), WineArch::PeMachine::X86);
        // A file that cannot be opened gives the same answer as one that is no PE file.
        QCOMPARE(WineArch::peMachine(m_tmp.filePath(QStringLiteral("missing.exe"))), WineArch::PeMachine::NotPe);
    }

    // Whether a PE file is a graphical program, from its optional header's subsystem.
    void peGuiProgram_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("gui");

        // Extends the header above by two fields: the size of the optional header, at 20 bytes
        // from the signature, and the subsystem, 68 bytes into that optional header. With the
        // signature at 0x80 the subsystem takes bytes 220 and 221.
        auto header = [](quint16 optionalSize, quint16 subsystem, int length) {
            QByteArray bytes(length, '\0');
            bytes[0] = 'M';
            bytes[1] = 'Z';
            qToLittleEndian<quint32>(0x80, bytes.data() + 0x3c);
            bytes.replace(0x80, 4, QByteArray("PE\0\0", 4));
            qToLittleEndian<quint16>(0x8664, bytes.data() + 0x84);
            qToLittleEndian<quint16>(optionalSize, bytes.data() + 0x80 + 20);
            // Writes the two bytes only if the content reaches byte 222; shorter content is wanted
            // for the row that is cut.
            if (0x80 + 24 + 70 <= length)
                qToLittleEndian<quint16>(subsystem, bytes.data() + 0x80 + 24 + 68);
            return bytes;
        };
        QTest::newRow("graphical") << header(240, 2, 0x200) << true;
        QTest::newRow("console") << header(240, 3, 0x200) << false;
        QTest::newRow("native") << header(240, 1, 0x200) << false;
        // The bytes at the subsystem's place do say graphical, but a header of 40 bytes ends
        // before them, so they must not be read as one.
        QTest::newRow("optional header too small") << header(40, 2, 0x200) << false;
        // 0x80 + 24 + 69 = 221 bytes, which holds the first byte of the subsystem but not the
        // second.
        QTest::newRow("cut before the subsystem") << header(240, 2, 0x80 + 24 + 69) << false;
        QTest::newRow("no PE header") << QByteArray("MZ is not enough") << false;
    }

    void peGuiProgram()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, gui);
        QCOMPARE(WineArch::peGuiProgramOf(content), gui);
        const QString path = m_tmp.filePath(QStringLiteral("subsystem.exe"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        file.close();
        QCOMPARE(WineArch::peGuiProgram(path), gui);
    }

    void peGuiProgramOfBuiltPrograms()
    {
        QVERIFY(WineArch::peGuiProgram(KwbTest::winprog(QStringLiteral("window.exe"))));
        QVERIFY(WineArch::peGuiProgram(KwbTest::winprog32(QStringLiteral("window.exe"))));
        QVERIFY(!WineArch::peGuiProgram(KwbTest::winprog(QStringLiteral("console.exe"))));
        // For a missing file the answer is false, so false does not mean that the file is a
        // console program.
        QVERIFY(!WineArch::peGuiProgram(m_tmp.filePath(QStringLiteral("missing.exe"))));
    }

    // The 32-bit probe: a program that runs, one that is missing, and one the kernel
    // refuses for its format (as an i386 program is refused without IA-32 emulation).
    void probe()
    {
        QCOMPARE(WineArch::probeExecutable(QStringLiteral("/bin/true")), WineArch::Support32::Yes);
        QCOMPARE(WineArch::probeExecutable(m_tmp.filePath(QStringLiteral("missing"))), WineArch::Support32::NoWine32);
        const QString garbage = m_tmp.filePath(QStringLiteral("garbage"));
        QFile file(garbage);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The first byte agrees with the ELF signature but the next does not, and there is no #!
        // either, so the kernel knows no way to run it.
        file.write(QByteArray(64, '\x7f'));
        file.close();
        // Without the execute permission the start would be refused for that reason, before the
        // format is looked at.
        QVERIFY(file.setPermissions(file.permissions() | QFileDevice::ExeOwner));
        QCOMPARE(WineArch::probeExecutable(garbage), WineArch::Support32::NoKernel);

        // The variable makes support32 answer NoKernel whatever the machine can do, so the text
        // for that case can be checked anywhere.
        qputenv("KAVLIN_WINE_NO_32BIT", "1");
        QCOMPARE(WineArch::support32(), WineArch::Support32::NoKernel);
        QVERIFY(WineArch::no32BitReason().contains(QStringLiteral("ia32_emulation=1")));
        // Removed again so that the last comparison, and the tests after it, see the machine as it
        // is. That comparison holds on both kinds of machine: there is a reason exactly when
        // 32-bit programs do not run.
        qunsetenv("KAVLIN_WINE_NO_32BIT");
        QCOMPARE(WineArch::runs32Bit(), WineArch::no32BitReason().isEmpty());
    }

    // Something a program planted at a path these readers look at: a pipe is never waited
    // on, a device never read; a program the user chose may be a link.
    void plantedFiles_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("machine");
        QTest::addColumn<QString>("arch");
        QTest::newRow("named pipe") << "fifo" << int(WineArch::PeMachine::NotPe) << QString();
        QTest::newRow("link to a device") << "device link" << int(WineArch::PeMachine::NotPe) << QString();
        // The two readers differ here: the link to the program is followed and gives X64, while
        // the link to a registry is not followed and gives no architecture.
        QTest::newRow("link to a file") << "link" << int(WineArch::PeMachine::X64) << QString();
        QTest::newRow("folder") << "folder" << int(WineArch::PeMachine::NotPe) << QString();
    }
    void plantedFiles()
    {
        QFETCH(QString, kind);
        QFETCH(int, machine);
        QFETCH(QString, arch);
        // A folder for each row, since neither mkfifo nor QFile::link replaces an existing name.
        QTemporaryDir dir;
        // A registry elsewhere: the prefix's own file is read, never one a link leads to.
        const QString registry = dir.filePath(QStringLiteral("elsewhere.reg"));
        QFile file(registry);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // A valid registry that names win64, so following the link would show up as win64 instead
        // of the empty result.
        file.write("WINE REGISTRY Version 2\n#arch=win64\n");
        file.close();
        const QString program = KwbTest::winprog(QStringLiteral("console.exe"));
        // Plants the same kind of thing at both places, the program's path and the prefix's
        // system.reg, so one row tests both readers.
        for (const QString &at : {dir.filePath(QStringLiteral("planted.exe")), dir.filePath(QStringLiteral("system.reg"))}) {
            const QByteArray where = QFile::encodeName(at);
            if (kind == QLatin1String("fifo"))
                QCOMPARE(::mkfifo(where.constData(), 0600), 0);
            else if (kind == QLatin1String("device link"))
                QVERIFY(QFile::link(QStringLiteral("/dev/zero"), at));
            else if (kind == QLatin1String("link"))
                QVERIFY(QFile::link(at.endsWith(QLatin1String(".exe")) ? program : registry, at));
            else
                QVERIFY(QDir().mkpath(at));
        }
        // Opening a pipe for reading normally blocks until someone writes to it, so a reader that
        // did so would hang here and not merely give a wrong answer.
        QCOMPARE(int(WineArch::peMachine(dir.filePath(QStringLiteral("planted.exe")))), machine);
        QCOMPARE(WineArch::prefixArch(dir.path()), arch);
    }

    void prefixArch_data()
    {
        QTest::addColumn<QByteArray>("systemReg");
        QTest::addColumn<QString>("arch");
        // The arch line is found after a comment and a blank line, not just directly below the
        // first line.
        QTest::newRow("64-bit") << QByteArray("WINE REGISTRY Version 2\n;; All keys relative to \\Machine\n\n#arch=win64\n")
                                << QStringLiteral("win64");
        QTest::newRow("32-bit") << QByteArray("WINE REGISTRY Version 2\n#arch=win32\n") << QStringLiteral("win32");
        // A value other than win32 and win64 is not passed on; the result is the same as for no
        // line at all.
        QTest::newRow("unknown value") << QByteArray("WINE REGISTRY Version 2\n#arch=win16\n") << QString();
        QTest::newRow("no arch line") << QByteArray("WINE REGISTRY Version 2\n\n[Software]\n") << QString();
        QTest::newRow("no system.reg") << QByteArray() << QString();
    }

    void prefixArch()
    {
        QFETCH(QByteArray, systemReg);
        QFETCH(QString, arch);
        QTemporaryDir prefix;
        // An empty column stands for a prefix without the file, so none is created.
        if (!systemReg.isEmpty()) {
            QFile file(prefix.filePath(QStringLiteral("system.reg")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The file is closed by its destructor at the end of this block, which writes the
            // buffer out before prefixArch reads it.
            file.write(systemReg);
        }
        QCOMPARE(WineArch::prefixArch(prefix.path()), arch);
    }
};

// Everything here works with files and processes, so no GUI application is needed.
QTEST_GUILESS_MAIN(tst_ExeInfo)
#include "tst_exeinfo.moc"
