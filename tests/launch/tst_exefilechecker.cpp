/*
 * Checks ExeFileChecker at two levels: parsing of hand-written JSON, and whole checks of program
 * files with outside tools. initTestCase builds a private share folder whose diec/diec is a Python
 * wrapper that logs its arguments and the input's size, then becomes the real tool, so the answers
 * stay genuine while bigFilesAreCut can see what was handed over. The environment variables set
 * there lead the checker to that folder, the wrapper to its targets and temporary files to a
 * folder of the test's own, so they must be in place before a checker is made.
 */
#include "exefilechecker.h"
#include "kwbtest.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Wraps an array of detects the way the tool's answer holds it. Malformed JSON in a row gives an
// empty object, which parseDetects refuses before it compares anything.
QJsonObject detectsOf(const QByteArray &valuesJson)
{
    return QJsonDocument::fromJson("{\"detects\": " + valuesJson + "}").object();
}

// Copies a file and brings it to exactly the given size: shorter content is filled with zero
// bytes, longer content is cut, and a negative size keeps the length. Returns the target path, or
// an empty string on failure, which callers must check.
QString copyPadded(const QString &from, const QString &to, qint64 size)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = in.readAll();
    // The last argument lets leftJustified() truncate as well as pad; without it a request for
    // 4096 bytes would leave a longer program whole.
    if (size >= 0)
        bytes = bytes.leftJustified(int(size), '\0', true);
    QFile out(to);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
        return {};
    return to;
}

} // namespace

// The executable checker: the reading of the Detect It Easy tool's answer, and real
// runs of "file", the shipped Detect It Easy stand-in and the PE version script on the
// test programs. The share folder of this test holds a "diec" that records what it was
// given and then runs the shipped one.
class TestExeFileChecker : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(share.isValid() && temp.isValid() && work.isValid());
        const QString realShare = KwbTest::shareDir();
        QVERIFY(QFileInfo(realShare + "/diec/diec").isExecutable());
        QVERIFY(QDir().mkpath(share.filePath("diec")) && QDir().mkpath(share.filePath("tools")));
        // The checker is pointed at this folder as a whole, so the version script has to be
        // reachable here too.
        QVERIFY(QFile::link(realShare + "/tools/pe_version_info.py", share.filePath("tools/pe_version_info.py")));
        QFile wrapper(share.filePath("diec/diec"));
        QVERIFY(wrapper.open(QIODevice::WriteOnly));
        // Each run appends one JSON line, with size -1 for a missing input. The size is taken
        // before execv, since nothing of the wrapper runs after it; the real tool then keeps the
        // same process, output and exit code.
        wrapper.write("#!/usr/bin/env python3\n"
                      "import json, os, sys\n"
                      "with open(os.environ['KWB_DIEC_RECORD'], 'a') as r:\n"
                      "    r.write(json.dumps({'args': sys.argv[1:],\n"
                      "        'size': os.path.getsize(sys.argv[-1]) if os.path.exists(sys.argv[-1]) else -1}) + '\\n')\n"
                      "os.execv(os.environ['KWB_REAL_DIEC'], [os.environ['KWB_REAL_DIEC']] + sys.argv[1:])\n");
        wrapper.close();
        // QFile creates files without execute permission, and the wrapper has to be started as a
        // program.
        QVERIFY(wrapper.setPermissions(wrapper.permissions() | QFileDevice::ExeOwner));
        qputenv("KAVLIN_WINE_BUILDER_SHARE_DIR", share.path().toUtf8());
        qputenv("KWB_REAL_DIEC", (realShare + "/diec/diec").toUtf8());
        qputenv("KWB_DIEC_RECORD", share.filePath("record.jsonl").toUtf8());
        // Cut copies go to the temporary folder: this one, to see them come and go.
        qputenv("TMPDIR", temp.path().toUtf8());
        // Proves that the override took effect; otherwise the checks would bypass the wrapper and
        // leave no record.
        QCOMPARE(ExeFileChecker::diecPath(), share.filePath("diec/diec"));
    }

    // Each row gives the detects array and the findings expected from it. The order of entries
    // matters, because some matches end the search and others let it go on.
    void parseDetects_data()
    {
        QTest::addColumn<QByteArray>("detects");
        QTest::addColumn<bool>("installer");
        QTest::addColumn<bool>("vb6");
        QTest::addColumn<QString>("dotnet");
        QTest::addColumn<QString>("runtime");

        QTest::newRow("nothing") << QByteArray("[{\"values\": []}]") << false << false << "" << "";
        QTest::newRow("installer") << QByteArray(R"J([{"values": [{"type": "Installer", "name": "Inno Setup"}]}])J")
                                   << true << false << "" << "";
        QTest::newRow("appended archive") << QByteArray(R"J([{"values": [{"type": "Archive", "name": "ZIP"}]}])J")
                                          << true << false << "" << "";
        // The leading "v" is dropped, so "v4.0.30319" becomes "4.0.30319", and major version 4
        // asks for dotnet48.
        QTest::newRow("net 4 with a letter first")
            << QByteArray(R"J([{"values": [{"type": "Library", "name": ".NET", "version": "v4.0.30319"}]}])J")
            << false << false << "4.0.30319" << "dotnet48";
        QTest::newRow("net 2 gives mono")
            << QByteArray(R"J([{"values": [{"type": "Library", "name": ".NET Framework", "version": "v2.0.50727"}]}])J")
            << false << false << "2.0.50727" << "mono11";
        // With no digits after the "v" the text is kept whole, and no runtime component can be
        // derived from it.
        QTest::newRow("net version without number")
            << QByteArray(R"J([{"values": [{"type": "Library", "name": ".NET", "version": "vX"}]}])J")
            << false << false << "vX" << "";
        // A .NET library ends the search, even across separate detects, so the NSIS entry that
        // follows has no effect. Version 3.5 falls under mono11 like 2.0.
        QTest::newRow("installer after net is not seen")
            << QByteArray(R"J([{"values": [{"type": "Library", "name": ".NET", "version": "v3.5"}]},
                             {"values": [{"type": "Installer", "name": "NSIS"}]}])J")
            << false << false << "3.5" << "mono11";
        // Visual Basic is recognised from the "string" field; this entry has no name at all. A
        // later row spells the version without parentheses and must match too.
        QTest::newRow("vb6")
            << QByteArray(R"J([{"values": [{"type": "Compiler", "string": "Compiler: Microsoft Visual Basic(6.0)"}]}])J")
            << false << true << "" << "vbrun6";
        // A compiler that is not Visual Basic 6 does not end the search, so the installer after it
        // is still found.
        QTest::newRow("other compiler, then installer")
            << QByteArray(R"J([{"values": [{"type": "Compiler", "string": "Compiler: MinGW(GCC 12)"},
                                          {"type": "Installer", "name": "NSIS"}]}])J")
            << true << false << "" << "";
        // Here the version keeps its "v", unlike that of a .NET library, and "v6.x" leads to no
        // runtime component.
        QTest::newRow("net reactor keeps its version")
            << QByteArray(R"J([{"values": [{"type": "Protector", "name": ".NET Reactor", "version": "v6.x"}]}])J")
            << false << false << "v6.x" << "";
        // The number and the string are passed over without ending the search, and the installer
        // is known by its type alone, without a name.
        QTest::newRow("non-object detects are skipped")
            << QByteArray(R"J([7, "x", {"values": [{"type": "Installer"}]}])J") << true << false << "" << "";
        QTest::newRow("library without net goes on")
            << QByteArray(R"J([{"values": [{"type": "Library", "name": "Qt", "version": "5.15"},
                                          {"type": "Compiler", "string": "Compiler: Microsoft Visual Basic 6.0"}]}])J")
            << false << true << "" << "vbrun6";
    }

    void parseDetects()
    {
        QFETCH(QByteArray, detects);
        QFETCH(bool, installer);
        QFETCH(bool, vb6);
        QFETCH(QString, dotnet);
        QFETCH(QString, runtime);
        const QJsonObject parsed = detectsOf(detects);
        QVERIFY(!parsed.isEmpty());
        const ExeFileChecker::DiecFindings findings = ExeFileChecker::parseDiecResult(parsed);
        QCOMPARE(findings.installer, installer);
        QCOMPARE(findings.vb6, vb6);
        QCOMPARE(findings.dotnetVersion, dotnet);
        // The component is computed from the parsed findings, not from the row's expected values,
        // so this checks both steps in sequence.
        QCOMPARE(ExeFileChecker::runtimeComponentFor(findings.dotnetVersion, findings.vb6), runtime);
    }

    void parseToolOutput_data()
    {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<bool>("hasDetects");
        QTest::newRow("plain") << QByteArray("{\"detects\": []}\n") << true;
        QTest::newRow("a line before") << QByteArray("[!] Signatures loaded\n{\"detects\": []}") << true;
        // The length is explicit because a QByteArray made from a plain literal would stop at the
        // first zero byte. The JSON takes 15 bytes, the zero byte 1 and "garbage" 7, which makes
        // 23; the 24th is the literal's own terminator.
        QTest::newRow("cut at a nul byte") << QByteArray("{\"detects\": []}\0garbage", 24) << true;
        QTest::newRow("no json") << QByteArray("error: cannot open file") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }

    void parseToolOutput()
    {
        QFETCH(QByteArray, output);
        QFETCH(bool, hasDetects);
        // Output without usable JSON must give an object that lacks "detects", which is how a
        // caller can tell it from an empty list.
        QCOMPARE(ExeFileChecker::parseDiecOutput(output).contains("detects"), hasDetects);
    }

    void realFiles_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("console");
        QTest::addColumn<bool>("installer");
        QTest::addColumn<QString>("runtime");
        QTest::addColumn<QString>("firstDetect");
        QTest::addColumn<QString>("brief");

        const QString nsis = QStringLiteral("Installer: Nullsoft Scriptable Install System(3.08)");
        QTest::newRow("console program") << KwbTest::winprog32("console.exe") << true << false << "" << ""
                                         << "PE32 executable";
        QTest::newRow("window program") << KwbTest::winprog32("window.exe") << false << false << "" << ""
                                        << "PE32 executable";
        QTest::newRow("nsis installer") << KwbTest::winprog32("kwbsetup.exe") << false << true << "" << nsis
                                        << "PE32 executable";
        QTest::newRow("visual basic 6") << KwbTest::winprog32("vb6runtime.exe") << true << false << "vbrun6"
                                        << "Compiler: Microsoft Visual Basic(6.0)" << "PE32 executable";
        QTest::newRow("64-bit console program") << KwbTest::winprog("console.exe") << true << false << "" << ""
                                                << "PE32+ executable";
        QTest::newRow("64-bit window program") << KwbTest::winprog("window.exe") << false << false << "" << ""
                                               << "PE32+ executable";
        QTest::newRow("64-bit nsis installer") << KwbTest::winprog("kwbsetup.exe") << false << true << "" << nsis
                                               << "PE32+ executable";
        QTest::newRow("wine built-in") << wineBuiltin("notepad.exe") << false << false << "" << ""
                                       << "PE32 executable";
        // A missing file is not an error for the checker: each answer is simply false or empty.
        QTest::newRow("missing file") << QStringLiteral("/nonexistent/setup.exe") << false << false << "" << ""
                                      << "";
    }

    void realFiles()
    {
        QFETCH(QString, path);
        QFETCH(bool, console);
        QFETCH(bool, installer);
        QFETCH(QString, runtime);
        QFETCH(QString, firstDetect);
        QFETCH(QString, brief);
        // wineBuiltin() returns an empty path where the program is not installed, and only that
        // row can be skipped here.
        if (path.isEmpty())
            KWB_SKIP("Wine's built-in programs are not installed");
        ExeFileChecker checker(path);
        QCOMPARE(checker.console(), console);
        QCOMPARE(checker.isInstaller(), installer);
        QCOMPARE(checker.runtimeComponent(), runtime);
        const QJsonObject summary = checker.summary();
        QCOMPARE(summary.value("installer").toBool(), installer);
        QCOMPARE(summary.value("console").toBool(), console);
        QCOMPARE(summary.value("brief").toString(), checker.brief());
        // Qt answers an index past the end with an undefined value, which turns into an empty
        // string. Rows without a detection can therefore expect "" with no case of their own.
        const QJsonArray values = summary.value("detects").toArray().at(0).toObject().value("values").toArray();
        QCOMPARE(values.at(0).toObject().value("string").toString(), firstDetect);
        // Comparing the start is enough to tell the word sizes apart: "PE32+ executable" does not
        // begin with "PE32 executable".
        if (QFileInfo::exists(path))
            QVERIFY2(checker.brief().startsWith(brief), qPrintable(checker.brief()));
        else
            QVERIFY(summary.value("detects").toArray().isEmpty() && checker.brief().isEmpty());
    }

    void versionInfoAndDamagedFiles()
    {
        ExeFileChecker versioned(KwbTest::winprog32("versioned.exe"));
        QCOMPARE(versioned.versionInfo().value("ProductName").toString(), QStringLiteral("Kavlin Versioned"));

        // The first 4 KiB of a program: headers whose sections lie past the end.
        const QString cut = copyPadded(KwbTest::winprog32("window.exe"), work.filePath("cut.exe"), 4096);
        QVERIFY(!cut.isEmpty());
        ExeFileChecker truncated(cut);
        QCOMPARE(truncated.isInstaller(), false);
        QCOMPARE(truncated.runtimeComponent(), QString());
        // The headers survive the cut, so the file is still identified as PE32 although its
        // sections are incomplete.
        QCOMPARE(truncated.diecResult().value("detects").toArray().at(0).toObject().value("filetype").toString(),
                 QStringLiteral("PE32"));
    }

    void bigFilesAreCut_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("cut");
        // 5242880 is 5 * 1024 * 1024. The limit itself still counts as small enough; the next row
        // is one byte above it and is cut.
        QTest::newRow("exactly 5 MiB") << qint64(5242880) << false;
        QTest::newRow("one byte more") << qint64(5242881) << true;
    }

    void bigFilesAreCut()
    {
        QFETCH(qint64, size);
        QFETCH(bool, cut);
        // The wrapper appends, so lines from earlier checks would spoil the count of runs below.
        QFile::remove(share.filePath("record.jsonl"));
        // The space in the name shows that the path reaches the tool as one argument.
        const QString big = copyPadded(KwbTest::winprog32("kwbsetup.exe"), work.filePath("big setup.exe"), size);
        QVERIFY(!big.isEmpty());
        {
            // The scope destroys the checker before the record and the temporary folder are
            // examined.
            ExeFileChecker checker(big);
            QVERIFY(checker.isInstaller());
            QCOMPARE(checker.diecResult().value("detects").toArray().at(0).toObject().value("filetype").toString(),
                     QStringLiteral("PE32"));
        }
        QFile record(share.filePath("record.jsonl"));
        QVERIFY(record.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = record.readAll().trimmed().split('\n');
        // Two questions were put to the checker, yet the tool ran once: one answer serves both.
        QCOMPARE(lines.size(), 1);
        const QJsonObject run = QJsonDocument::fromJson(lines.first()).object();
        const QJsonArray args = run.value("args").toArray();
        QCOMPARE(args.size(), 2);
        QCOMPARE(args.at(0).toString(), QStringLiteral("--json"));
        const QString input = args.at(1).toString();
        if (cut) {
            QCOMPARE(QFileInfo(input).absolutePath(), temp.path());
            // The copy's name is a prefix ending in "}" followed by the original file name.
            QVERIFY(input.endsWith("}big setup.exe"));
            // The tool sees 5242880 bytes, one less than the source holds. JSON numbers are
            // doubles, which represent sizes of this order exactly.
            QCOMPARE(qint64(run.value("size").toDouble()), qint64(5242880));
        } else {
            QCOMPARE(input, big);
            QCOMPARE(qint64(run.value("size").toDouble()), size);
        }
        // The copy is gone once the check has ended.
        QCOMPARE(QDir(temp.path()).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList());
    }

    void gameEngine_data()
    {
        QTest::addColumn<QString>("neighbour");
        QTest::addColumn<bool>("engine");
        QTest::newRow("unity player, any case") << "unityplayer.DLL" << true;
        QTest::newRow("steam api") << "steam_api.dll" << true;
        QTest::newRow("unity crash handler") << "UnityCrashHandler64.exe" << true;
        QTest::newRow("other dll") << "zlib1.dll" << false;
    }

    void gameEngine()
    {
        QFETCH(QString, neighbour);
        QFETCH(bool, engine);
        // A new folder for each row keeps one row's neighbour from influencing the next.
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString exe = copyPadded(KwbTest::winprog("window.exe"), folder.filePath("game.exe"), -1);
        QVERIFY(!exe.isEmpty());
        // The neighbour stays empty, so its name alone has to decide the answer.
        QFile file(folder.filePath(neighbour));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        ExeFileChecker checker(exe);
        QCOMPARE(checker.detectGameEngine(), engine);
    }

private:
    static QString wineBuiltin(const QString &name)
    {
        // The path is that of the 32-bit built-ins in a Debian-style layout; on other systems the
        // result is empty and the row is skipped.
        const QString path = QStringLiteral("/usr/lib/i386-linux-gnu/wine/i386-windows/") + name;
        return QFileInfo::exists(path) ? path : QString();
    }

    // The folders are kept separate because bigFilesAreCut expects temp to be empty at its end;
    // the test's own copies in work would break that check.
    QTemporaryDir share;
    QTemporaryDir temp;
    QTemporaryDir work;
};

QTEST_GUILESS_MAIN(TestExeFileChecker)
#include "tst_exefilechecker.moc"
