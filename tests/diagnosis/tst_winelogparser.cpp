// The Wine log parser and its nine rules, on single lines and on small logs.
#include "winelogparser.h"

#include <QTemporaryDir>
#include <QTextCodec>
#include <QTextStream>
#include <QtTest>

namespace {

// QTextStream takes a pointer to a modifiable string, so the const argument is copied first; the
// copy lives until parse() returns. The returned int is the parser's set of finding flags, the
// same value parseFile() gives.
int parseText(WineLogParser &parser, const QString &text)
{
    QString copy = text;
    QTextStream stream(&copy, QIODevice::ReadOnly);
    return parser.parse(stream);
}

// A QSet has no defined iteration order, so sets are compared as sorted lists. An expected list in
// a test must therefore be in alphabetical order itself, as in {"jet40", "mdac28"}.
QStringList sorted(const QSet<QString> &set)
{
    QStringList list = set.values();
    list.sort();
    return list;
}

// Opened without QIODevice::Text, so the bytes reach the disk as given and a "\r\n" in the test
// data stays two bytes on any platform. The file is closed when the function returns, before the
// parser opens it. A short write counts as failure.
bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot ending in _data is not a
// test of its own: it fills the table from which the test of the same name is run once per row.
// Most tests build their own parser, because components, fonts, the Mono finding and matched lines
// stay in a parser from one log to the next. A new test needs its slot declared here, or it will
// not run.
class TestWineLogParser : public QObject
{
    Q_OBJECT

private slots:
    void singleLine_data();
    void singleLine();
    void debuggerStarted_data();
    void debuggerStarted();
    void missingDlls();
    void dllTable();
    void dotnetHostVersionFollowsInstallLine();
    void dotnetInstallLineDoesNotCarryIntoNextLog();
    void repeatedLinesListedOnce();
    void secondParseKeepsFindingsButNotErrors();
    void unreadableFile();
    void lineLongerThanOneRead();
    void tenMebibyteWindow_data();
    void tenMebibyteWindow();
    void hostileLines_data();
    void hostileLines();
    void fileAgreesWithStream_data();
    void fileAgreesWithStream();
};

// The flags are a bit set. 1 is in every expected value, also for a line without a finding; 2
// comes with a component, 4 with a font and 8 with Mono, so 3 means "parsed, component missing".
// "matched" and "otherError" are independent: a trace line can match a rule without being an
// error, and an error line can match none. Four backslashes in a literal here are two in the log,
// since Wine doubles a backslash inside L"...".
void TestWineLogParser::singleLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("flags");
    QTest::addColumn<QStringList>("components");
    QTest::addColumn<QStringList>("fonts");
    QTest::addColumn<bool>("mono");
    QTest::addColumn<bool>("matched");
    QTest::addColumn<bool>("otherError");

    const QStringList none;
    // CommonRule
    QTest::newRow("mono") << "0024:err:mscoree:load_mono Wine Mono is not installed" << (1 | 8) << none
                          << none << true << true << true;
    QTest::newRow("dbghelp") << "0030:fixme:dbghelp:elf_search_auxv can't find symbol in module"
                             << (1 | 128) << none << none << false << true << true;
    QTest::newRow("winrt") << "0024:0028:err:combase:RoGetActivationFactory Failed to find library for "
                              "L\"Windows.UI.ViewManagement.UISettings\""
                           << (1 | 256) << none << none << false << true << true;
    QTest::newRow("gecko") << "err:mshtml:create_document_object Failed to init Gecko, returning "
                              "CLASS_E_CLASSNOTAVAILABLE"
                           << 3 << QStringList{"gecko"} << none << false << true << true;
    // The line holds the texts of two findings. Only 16 is expected and not 32, so within this
    // rule the first finding that applies ends the search; changing the order of the checks would
    // break this row.
    QTest::newRow("setupapi wins over debugger")
        << "err:setupapi:SetupDiGetClassDevsW seh:start_debugger Starting debugger" << (1 | 16) << none << none
        << false << true << true;
    // One line can name two components. Both fall under the same flag, 2, so the result is still
    // 3.
    QTest::newRow("msado15 by two rules")
        << "0024:fixme:msado15:recordset_supporterrorinfo_InterfaceSupportsErrorInfo 0x1234, {00000000}" << 3
        << QStringList{"jet40", "mdac28"} << none << false << true << true;
    QTest::newRow("steam runtime") << "python3: error while loading shared libraries: libpython3.so.1.0"
                                   << (1 | 64) << none << none << false << true << true;
    QTest::newRow("debugger") << "0024:0028:trace:seh:start_debugger Starting debugger L\"winedbg --auto 32 48\""
                              << (1 | 32) << none << none << false << true << false;
    // Same words as the "mono" row apart from the capitals. Neither the rule nor the error list
    // takes it.
    QTest::newRow("common is case-sensitive") << "wine mono is not installed" << 1 << none << none << false
                                              << false << false;
    // MissingDLLRule
    QTest::newRow("dll not found") << "0024:0028:err:module:import_dll Library MSVCP140.dll (which is needed "
                                      "by L\"C:\\\\app\\\\app.exe\") not found"
                                   << 3 << QStringList{"vcredist2015"} << none << false << true << true;
    // The loader's second wording, for a library that was found but could not be loaded. It leads
    // to a component just as "not found" does.
    QTest::newRow("dll failed to load")
        << "err:module:import_dll Loading library api-ms-win-crt-runtime-l1-1-0.dll (which is needed by "
           "L\"C:\\\\a.exe\") failed (error c000007b)."
        << 3 << QStringList{"vcredist2015"} << none << false << true << true;
    // A DLL that the table does not hold gives no component, so the line is not a match. It begins
    // with err: and is still listed among the other errors.
    QTest::newRow("unknown dll") << "err:module:import_dll Library user32.dll (which is needed by L\"x.exe\") not found"
                                 << 1 << none << none << false << false << true;
    // MissingFontsRule
    QTest::newRow("font") << "00f4:00f8:warn:file:NtCreateFile L\"\\\\??\\\\C:\\\\windows\\\\Fonts\\\\simsun.ttc\" "
                             "not found (c0000034)"
                          << (1 | 4) << none << QStringList{"simsun.ttc"} << false << true << false;
    QTest::newRow("font any case") << "L\"C:\\\\WINDOWS\\\\FONTS\\\\ARIAL.TTF\" NOT FOUND" << (1 | 4) << none
                                   << QStringList{"ARIAL.TTF"} << false << true << false;
    // What follows the Fonts folder may itself be a path. Only the part after the last backslash
    // is kept, so a reported font is a plain file name without folders.
    QTest::newRow("font reduced to its file name")
        << "L\"C:\\\\windows\\\\Fonts\\\\..\\\\..\\\\users\\\\evil.ttf\" not found" << (1 | 4) << none
        << QStringList{"evil.ttf"} << false << true << false;
    // The folder and "not found" are both there, but the .fon extension is not one the rule
    // reports, unlike .ttf and .ttc above.
    QTest::newRow("bitmap font") << "L\"C:\\\\windows\\\\Fonts\\\\vgasys.fon\" not found" << 1 << none << none
                                 << false << false << false;
    // DialogTextRule
    QTest::newRow(".NET 4.5.2") << "0020:0024:trace:text:DrawTextExW L\"Microsoft .NET Framework 4.5.2 was not "
                                   "found.\", -1, [(0,0)-(400,100)] 00000010"
                                << 3 << QStringList{"dotnet452"} << none << false << true << false;
    QTest::newRow(".NET 3.5") << "trace:text:DrawTextExW L\"Please install .NET Framework 3.5\", -1"
                              << 3 << QStringList{"mono11"} << none << false << true << false;
    // Inside L"..." Wine writes a character outside ASCII as a backslash and four hex digits. The
    // rule has to work on that escaped form, and it finds the label in lower case too.
    QTest::newRow(".NET label any case") << "trace:text:DrawTextExW L\"\\5fc5\\987b .net framework 4.6.1\""
                                         << 3 << QStringList{"dotnet461"} << none << false << true << false;
    // A label with no version after it falls back to dotnet48.
    QTest::newRow(".NET without version") << "trace:text:DrawTextExW L\"\\4e0b\\8f7d .NET Framework \""
                                          << 3 << QStringList{"dotnet48"} << none << false << true << false;
    QTest::newRow("runtime english")
        << "trace:text:DrawTextExW L\"The following components are required: Microsoft Visual C++ Runtime\""
        << 3 << QStringList{"vcredist2022"} << none << false << true << false;
    // The year in the text does not choose the component: 2015 here and no year in the row above
    // both give vcredist2022.
    QTest::newRow("runtime escaped chinese")
        << "trace:text:DrawTextExW L\"\\5b89\\88c5 Microsoft Visual C++ 2015 Redistributable\"" << 3
        << QStringList{"vcredist2022"} << none << false << true << false;
    // A request to install something is not enough; without a .NET or Visual C++ label the dialog
    // is no finding.
    QTest::newRow("dialog without label") << "trace:text:DrawTextExW L\"Please install the game\"" << 1 << none
                                          << none << false << false << false;
    // UnimplementedFunctionRule
    QTest::newRow("unimplemented in known dll")
        << "wine: Call from 7BC2BA20 to unimplemented function msvcr120.dll.foo, aborting" << 3
        << QStringList{"vcredist2013"} << none << false << true << false;
    QTest::newRow("unimplemented in wine dll")
        << "wine: Call from 7BC2BA20 to unimplemented function ntdll.dll.RtlFoo, aborting" << (1 | 512) << none
        << none << false << true << false;
    // FindCrashProcessRule
    QTest::newRow("winedbg started")
        << "0020:0024:trace:process:NtCreateUserProcess L\"\\\\??\\\\C:\\\\windows\\\\system32\\\\winedbg.exe\" "
           "image L\"C:\\\\windows\\\\system32\\\\winedbg.exe\" cmdline L\"winedbg --auto 32 48\" parent (nil)"
        << (1 | 32) << none << none << false << true << false;
    // This program's name contains "crash", yet its start is no sign of a crash, so the rule must
    // leave it out.
    QTest::newRow("crashpad is no crash")
        << "trace:process:NtCreateUserProcess L\"x\" image L\"C:\\\\app\\\\crashpad_handler.exe\" cmdline L\"\""
        << 1 << none << none << false << false << false;
    // The log holds a doubled backslash directly followed by \0063, which stands for "c". Decoding
    // must take the doubled pair first and then the escape. Without it the text "crashRpt" does
    // not occur in the line and no crash would be found.
    QTest::newRow("escaped name decoded")
        << "trace:process:NtCreateUserProcess L\"x\" image L\"C:\\\\\\5d29\\6e83\\\\\\0063rashRpt.exe\" cmdline L\"\""
        << (1 | 32) << none << none << false << true << false;
    // MissingCOMRules
    QTest::newRow("flash class")
        << "0024:err:ole:com_get_class_object no class object {d27cdb6e-ae6d-11cf-96b8-444553540000} could be "
           "created for context 0x1"
        << 3 << QStringList{"flashplayer11"} << none << false << true << true;
    // The class id is compared with case, in the lower-case form of the row above. The line is
    // then just an unclassified error.
    QTest::newRow("class id in upper case")
        << "0024:err:ole:com_get_class_object no class object {D27CDB6E-AE6D-11CF-96B8-444553540000} could be "
           "created for context 0x1"
        << 1 << none << none << false << false << true;
    // Lines no rule classifies
    QTest::newRow("init_peb never an error") << "0024:err:environ:init_peb starting L\"x.exe\"" << 1 << none
                                             << none << false << false << false;
    QTest::newRow("upper-case ERR is no error") << "0024:ERR:module:foo bar" << 1 << none << none << false
                                                << false << false;
    // No channel marker is needed: the bare word "error" puts a line in the list, as it also does
    // for the "steam runtime" row.
    QTest::newRow("the word error is") << "some error happened" << 1 << none << none << false << false << true;
    QTest::newRow("plain trace") << "0024:trace:seh:dispatch_exception code=c0000005" << 1 << none << none
                                 << false << false << false;
    // The test writes this line to the file as UTF-8 and expects the same QString back, so the
    // parser's decoding of the file has to yield these characters unchanged.
    QTest::newRow("outside ASCII") << QString::fromUtf8("0024:fixme:\xe5\xae\x89\xe8\xa3\x85 \xc3\xa9t\xc3\xa9") << 1
                                   << none << none << false << false << true;
    QTest::newRow("empty") << "" << 1 << none << none << false << false << false;
}

void TestWineLogParser::singleLine()
{
    QFETCH(QString, line);
    QFETCH(int, flags);
    QFETCH(QStringList, components);
    QFETCH(QStringList, fonts);
    QFETCH(bool, mono);
    QFETCH(bool, matched);
    QFETCH(bool, otherError);

    // From a text stream, and from a file with Windows line ends between two plain lines.
    QTemporaryDir dir;
    const QString path = dir.filePath("wine-program-u.txt");
    // The line under test must be cut out of its surroundings exactly: the results are compared
    // with the line without its carriage return. The two neighbours must add nothing, and the last
    // one also ends the file without a line break.
    QVERIFY(writeFile(path, "0024:trace:seh:x\r\n" + line.toUtf8() + "\r\n0024:trace:seh:y"));
    for (bool fromFile : {false, true}) {
        // A new parser for each source, since findings from the stream would otherwise be kept and
        // hide a file read that finds nothing.
        WineLogParser parser;
        QCOMPARE(fromFile ? parser.parseFile(path) : parseText(parser, line + QLatin1Char('\n')), flags);
        QCOMPARE(sorted(parser.missingComponents()), components);
        QCOMPARE(sorted(parser.missingFonts()), fonts);
        QCOMPARE(parser.needMono(), mono);
        QCOMPARE(parser.matchedLines(), matched ? QStringList{line} : QStringList());
        QCOMPARE(parser.otherErrors(), otherError ? QStringList{line} : QStringList());
    }
}

// Wine starting its debugger for an unhandled exception marks a crash, from Wine's own
// notice (printed whatever the debug channels) or from its trace, and names the exception
// (without its addresses); the next log of the same parser starts without it.
void TestWineLogParser::debuggerStarted_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("started");
    QTest::addColumn<QString>("exception");
    // The name runs from after "wine: Unhandled " to where the addresses or thread begin. That
    // place differs: " to 0000..." here, " at address" for the stack overflow and " in thread" for
    // the exception code, whose number belongs to the name.
    QTest::newRow("page fault") << "wine: Unhandled page fault on write access to 0000000000000000 at address "
                                   "000000014000155C (thread 0114), starting debugger..."
                                << true << "page fault on write access";
    QTest::newRow("stack overflow") << "wine: Unhandled stack overflow at address 00007FFFFFC5A1B4 (thread 0024), starting debugger..."
                                    << true << "stack overflow";
    QTest::newRow("exception code") << "wine: Unhandled exception 0xc0000409 in thread 24 at address 00006FFFFFC3D1B4 "
                                       "(thread 0024), starting debugger..."
                                    << true << "exception 0xc0000409";
    // The trace tells that the debugger was started but not why, so the exception stays empty.
    QTest::newRow("trace") << "0024:0028:trace:seh:start_debugger Starting debugger L\"winedbg --auto 32 48\"" << true << "";
    // The ending of Wine's notice without its beginning does not count; the row below is the
    // reverse, the beginning without the ending. Both are needed.
    QTest::newRow("a program's own text") << "about to crash, starting debugger..." << false << "";
    QTest::newRow("notice cut short") << "wine: Unhandled page fault on write access to 0000000000000000" << false << "";
    QTest::newRow("outside ASCII") << QString::fromUtf8("wine: Unhandled \xc3\xa9t\xc3\xa9") << false << "";
    QTest::newRow("exception trace") << "0024:trace:seh:dispatch_exception code=c0000005" << false << "";
}

void TestWineLogParser::debuggerStarted()
{
    QFETCH(QString, line);
    QFETCH(bool, started);
    QFETCH(QString, exception);
    QTemporaryDir dir;
    const QString path = dir.filePath("wine-program-u.txt");
    QVERIFY(writeFile(path, "0024:trace:seh:x\n" + line.toUtf8() + "\n0024:trace:seh:y\n"));
    for (bool fromFile : {false, true}) {
        WineLogParser parser;
        fromFile ? parser.parseFile(path) : parseText(parser, line + QLatin1Char('\n'));
        QCOMPARE(parser.debuggerStarted(), started);
        QCOMPARE(parser.exception(), exception);
        // A harmless second log through the same parser. Both values describe the latest log
        // alone, unlike the components, which are kept.
        parseText(parser, "0024:trace:seh:y\n");
        QVERIFY(!parser.debuggerStarted());
        QVERIFY(parser.exception().isEmpty());
    }
}

// The DLLs Wine's loader did not find are named as the log writes them, also those no
// component provides, each once; the next log starts without them.
void TestWineLogParser::missingDlls()
{
    WineLogParser parser;
    // The first two lines name the same DLL in different case: it is listed once, in the spelling
    // that came first. The third uses the "failed" wording. The last reports that the program's
    // imports failed and names no DLL, so it must add no entry.
    parseText(parser, "0024:err:module:import_dll Library KwbMissing.dll (which is needed by "
                      "L\"Z:\\\\tmp\\\\kwbmissing64.exe\") not found\n"
                      "0024:err:module:import_dll Library kwbmissing.dll (which is needed by L\"C:\\\\x.dll\") not found\n"
                      "0024:err:module:import_dll Loading library other.dll (which is needed by L\"C:\\\\x.exe\") failed "
                      "(error c000007b).\n"
                      "0024:err:module:LdrInitializeThunk Importing dlls for L\"Z:\\\\tmp\\\\kwbmissing64.exe\" failed, "
                      "status c0000135\n");
    QCOMPARE(parser.missingDlls(), QStringList({"KwbMissing.dll", "other.dll"}));
    parseText(parser, "0024:trace:seh:y\n");
    QVERIFY(parser.missingDlls().isEmpty());
}

void TestWineLogParser::dllTable()
{
    const QJsonObject table = dllsSearch();
    // A fixed count, so that an entry lost or added by accident is noticed. It has to be changed
    // together with the table.
    QCOMPARE(table.size(), 394);
    QCOMPARE(componentForDll(table, "xaudio2_7"), QString("faudio"));
    QCOMPARE(componentForDll(table, "d3dx9_24"), QString("d3dx9"));
    QCOMPARE(componentForDll(table, "d3dx9_43"), QString("d3dx9"));
    QCOMPARE(componentForDll(table, "xactengine2_10"), QString("xact"));
    QCOMPARE(componentForDll(table, "vcruntime140_threads"), QString("vcredist2022"));
    QCOMPARE(componentForDll(table, "api-ms-win-core-util-l1-1-0"), QString("vcredist2015"));
    // A DLL without an entry gives an empty string, which is how a caller tells that no component
    // provides it.
    QCOMPARE(componentForDll(table, "user32"), QString());
    // Keys are lower-case DLL base names, each with at least one component.
    for (auto it = table.begin(); it != table.end(); ++it) {
        QCOMPARE(it.key(), it.key().toLower());
        QVERIFY2(!it.key().endsWith(".dll"), qPrintable(it.key()));
        // toArray() gives an empty array for a value that is not an array, so this also catches an
        // entry written as a bare string.
        QVERIFY2(!it.value().toArray().isEmpty(), qPrintable(it.key()));
    }
}

// The finding is spread over two lines: one says that .NET must be installed, a later one names
// the framework and version. The parser has to remember the first until the second arrives, with
// ten unrelated lines between them here. The major version makes the component: 6.0.0 gives
// dotnetcoredesktop6, and 8.0.1 of AspNetCore gives dotnetaspnetcore8.
void TestWineLogParser::dotnetHostVersionFollowsInstallLine()
{
    const QString install = "0024:err:eventlog:ReportEventW L\"You must install or update .NET to run this "
                            "application.\"";
    const QString version = "0024:err:eventlog:ReportEventW L\"Framework: 'Microsoft.NETCore.App', version "
                            "'6.0.0' (x64)\"";
    QString log = install + "\n";
    for (int i = 0; i < 10; ++i)
        log += QString("0024:trace:seh:foo line %1\n").arg(i);
    log += version + "\n";

    WineLogParser parser;
    QCOMPARE(parseText(parser, log), 3);
    QCOMPARE(sorted(parser.missingComponents()), QStringList{"dotnetcoredesktop6"});
    // The line that completes the finding is the one listed as matched; the install line is not.
    QCOMPARE(parser.matchedLines(), QStringList{version});

    // Without the install line before it, the version line means nothing and the result is 1.
    WineLogParser alone;
    QCOMPARE(parseText(alone, version + "\n"), 1);
    QVERIFY(alone.missingComponents().isEmpty());

    WineLogParser asp;
    parseText(asp, install + "\n0024:err:eventlog:ReportEventW L\"Framework: 'Microsoft.AspNetCore.App', "
                             "version '8.0.1'\"\n");
    QCOMPARE(sorted(asp.missingComponents()), QStringList{"dotnetaspnetcore8"});
}

// The remembered install line must belong to one parser. If it were kept in a static or shared
// rule object, the second parser would take the version line for a finding.
void TestWineLogParser::dotnetInstallLineDoesNotCarryIntoNextLog()
{
    WineLogParser first;
    parseText(first, "err:eventlog:ReportEventW You must install .NET to run this application.\n");
    WineLogParser second;
    QCOMPARE(parseText(second, "err:eventlog:ReportEventW App host version: 7.0.1\n"), 1);
    QVERIFY(second.missingComponents().isEmpty());
}

void TestWineLogParser::repeatedLinesListedOnce()
{
    const QString gecko = "err:mshtml:create_document_object Failed to init Gecko, returning CLASS_E_CLASSNOTAVAILABLE";
    const QString fixme = "0024:fixme:ntdll:NtQuerySystemInformation info_class SYSTEM_PERFORMANCE_INFORMATION";
    QString log;
    for (int i = 0; i < 1000; ++i)
        log += gecko + "\n" + fixme + "\n";
    WineLogParser parser;
    QCOMPARE(parseText(parser, log), 3);
    QCOMPARE(parser.matchedLines(), QStringList{gecko});
    QCOMPARE(parser.otherErrors(), (QStringList{gecko, fixme}));
}

void TestWineLogParser::secondParseKeepsFindingsButNotErrors()
{
    WineLogParser parser;
    // The return value covers one parse: 9 is 1 | 8 for Mono, and the second call gives 3, not 11,
    // although needMono() still holds. Components and matched lines add up over the logs, while
    // the other errors start anew.
    QCOMPARE(parseText(parser, "0024:err:mscoree:load_mono Wine Mono is not installed\nfixme:first\n"), 9);
    QCOMPARE(parseText(parser, "err:module:import_dll Library msvcr100.dll (which is needed by L\"a\") not found\n"
                               "fixme:second\n"),
             3);
    QVERIFY(parser.needMono());
    QCOMPARE(sorted(parser.missingComponents()), QStringList{"vcredist2010"});
    QCOMPARE(parser.matchedLines().size(), 2);
    QCOMPARE(parser.otherErrors(),
             (QStringList{"err:module:import_dll Library msvcr100.dll (which is needed by L\"a\") not found",
                          "fixme:second"}));
}

void TestWineLogParser::unreadableFile()
{
    WineLogParser parser;
    parseText(parser, "fixme:before\n");
    // Must be set before the call that prints the warning. It also makes the warning compulsory:
    // the test fails if the message does not come.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("failed to read logs file: .*nothing-here"));
    // A file that cannot be opened gives the same 1 as a log without findings. The errors of the
    // earlier log are cleared all the same, so they are not shown as belonging to this file.
    QCOMPARE(parser.parseFile("/nonexistent/nothing-here"), 1);
    QVERIFY(parser.otherErrors().isEmpty());
}

void TestWineLogParser::lineLongerThanOneRead()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("wine-program-u.txt");
    // The text that matters stands after three mebibytes of filler, so the pieces have to be
    // joined before the rules see the line. The lines around it show that nothing is lost on
    // either side, including a last line without a line break.
    const QByteArray longLine = QByteArray(3 * 1048576, 'a') + " err:module:import_dll Library msvcr120.dll "
                                                               "(which is needed by L\"a.exe\") not found";
    QVERIFY(writeFile(path, "fixme:first\n" + longLine + "\nfixme:last"));
    WineLogParser parser;
    QCOMPARE(parser.parseFile(path), 3);
    QCOMPARE(sorted(parser.missingComponents()), QStringList{"vcredist2013"});
    QCOMPARE(parser.matchedLines(), QStringList{QString::fromLatin1(longLine)});
    QCOMPARE(parser.otherErrors(), (QStringList{"fixme:first", QString::fromLatin1(longLine), "fixme:last"}));
}

// The Mono line is the very start of the file. At exactly the limit it is read whole and gives 9.
// With one byte more, reading starts at the second byte, the line becomes "ine Mono is not
// installed" and nothing is found.
void TestWineLogParser::tenMebibyteWindow_data()
{
    QTest::addColumn<int>("extra");
    QTest::addColumn<bool>("mono");
    QTest::newRow("exactly 10 MiB: read whole") << 0 << true;
    QTest::newRow("one byte more: first byte skipped") << 1 << false;
}

void TestWineLogParser::tenMebibyteWindow()
{
    QFETCH(int, extra);
    QFETCH(bool, mono);
    QTemporaryDir dir;
    QByteArray data = "Wine Mono is not installed\n";
    const QByteArray filler = "0024:trace:seh:dispatch_exception filler line\n";
    while (data.size() + filler.size() <= WineLogParser::kMaxLogBytes)
        data += filler;
    const int rest = int(WineLogParser::kMaxLogBytes - data.size());
    if (rest > 0)
        data += QByteArray(rest - 1, 'x') + '\n';
    QCOMPARE(data.size(), 10485760);
    // Added at the end, yet it changes what is read at the start: the window is counted back from
    // the end of the file.
    data += QByteArray(extra, 'y');
    const QString path = dir.filePath("wine-program-u.txt");
    QVERIFY(writeFile(path, data));

    WineLogParser parser;
    QCOMPARE(parser.parseFile(path), mono ? 9 : 1);
    QCOMPARE(parser.needMono(), mono);
}

// The file is read in large pieces and passed over a block of bytes at a time without
// cutting it into lines; it must find what a line-by-line read of the same text finds,
// wherever a marked line lies against those blocks and pieces.
void TestWineLogParser::fileAgreesWithStream_data()
{
    QTest::addColumn<QByteArray>("data");
    const QByteArray filler = "0024:trace:seh:dispatch_exception filler line\n";
    const QByteArray dll = "err:module:import_dll Library msvcr120.dll (which is needed by L\"a.exe\") not found";
    QByteArray shifted;
    // Both paddings grow by one byte a round: the one on the line before moves the start of the
    // marked line, the spaces move the marker within it, through columns 0 to 39.
    for (int offset = 0; offset < 40; ++offset)
        shifted += filler.left(offset % filler.size()) + "\n" + QByteArray(offset, ' ') + dll + "\n";
    QTest::newRow("marked line at every offset") << shifted;
    QByteArray pairs;
    for (int offset = 0; offset < 40; ++offset)
        pairs += QByteArray(offset, '.') + "fixme:x\n" + QByteArray(offset, '.') + "Wine Mono is not installed\n"
               + QByteArray(offset, '.') + "L\"C:\\\\windows\\\\Fonts\\\\simsun.ttc\"\n";
    // replace() changes the array it is called on, hence the temporary copy. The line break stays
    // last, so the carriage return must be dropped from the line by the parser.
    QTest::newRow("each marker at every offset, carriage returns") << QByteArray(pairs).replace("\n", "\r\n");
    QByteArray acrossRead;
    // Stops at 22795 filler lines, 1048570 bytes, which is 6 short of 1 MiB. The DLL line added
    // below then has "err:mo" before that mark and the rest after it, so even its marker is split.
    while (acrossRead.size() < (1 << 20) - 20)
        acrossRead += filler;
    QTest::newRow("marked line across a read") << acrossRead + dll + "\n" + filler + "fixme:last";
    QByteArray utf8Across(acrossRead);
    // Five "x" bring the size to 1048575, so the three-byte character that follows has its first
    // byte before the 1 MiB mark and the other two after it. Decoding the pieces separately would
    // damage it.
    utf8Across += QByteArray((1 << 20) - 1 - utf8Across.size(), 'x');
    QTest::newRow("character across a read") << utf8Across + "\xe6\xb5\x8b fixme:\xe6\xb5\x8b\n" + filler;
    QTest::newRow("only a partial line") << QByteArray("err:ole:x");
}

void TestWineLogParser::fileAgreesWithStream()
{
    QFETCH(QByteArray, data);
    QTemporaryDir dir;
    const QString path = dir.filePath("wine-program-u.txt");
    QVERIFY(writeFile(path, data));
    WineLogParser fromFile;
    WineLogParser fromText;
    // The text is decoded with the locale's codec, as the file's lines must be, or the lists of
    // lines below would differ for the row with characters outside ASCII.
    QCOMPARE(fromFile.parseFile(path), parseText(fromText, QTextCodec::codecForLocale()->toUnicode(data)));
    QCOMPARE(fromFile.matchedLines(), fromText.matchedLines());
    QCOMPARE(fromFile.otherErrors(), fromText.otherErrors());
    QCOMPARE(sorted(fromFile.missingComponents()), sorted(fromText.missingComponents()));
    QCOMPARE(sorted(fromFile.missingFonts()), sorted(fromText.missingFonts()));
    QCOMPARE(fromFile.needMono(), fromText.needMono());
    // Two parsers that find nothing would agree as well. This makes sure the comparison had
    // something to compare, so a new row needs at least one line that counts as an error.
    QVERIFY(!fromFile.otherErrors().isEmpty());
}

// Makes a main() with a QCoreApplication, so the tests run without a display. The .moc file is
// included because the Q_OBJECT class is defined in a .cpp file. Tests defined further down still
// run, since their slots are declared in the class.
QTEST_GUILESS_MAIN(TestWineLogParser)
#include "tst_winelogparser.moc"

// Lines of a megabyte and more, made of the start of a rule's text again and again without
// its end (what a program can draw with +text, or print): each rule takes time linear in
// the line, and finds what it finds in an ordinary line.
void TestWineLogParser::hostileLines_data()
{
    QTest::addColumn<QString>("unit");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("tail");
    QTest::addColumn<int>("flags");
    QTest::addColumn<QStringList>("components");
    const QStringList none;
    // Rows named "dialog..." are drawn texts, "process image of..." a process image.
    QTest::newRow("dialog: install, Visual C++, no end") << "\\5b89\\88c5 Visual C++ " << 50000 << "\"" << 1 << none;
    // The same repeated start as the row above, now with the word that completes it. The rule must
    // not give up on a long line: the end still counts after 50000 repeats.
    QTest::newRow("dialog: install, Visual C++, then the end")
        << "\\5b89\\88c5 Visual C++ " << 50000 << "Redistributable\"" << 3 << QStringList{"vcredist2022"};
    QTest::newRow("dialog: component required, no runtime") << "The following component is required " << 30000 << "\"" << 1 << none;
    // The repeated text leads nowhere, but the label at the very end still has to be found, with
    // 4.6 giving dotnet46.
    QTest::newRow("dialog: need, no run") << "\\9700\\8981 " << 100000 << ".NET Framework 4.6\"" << 3 << QStringList{"dotnet46"};
    QTest::newRow("missing dll without its end") << "err:module:import_dll Loading library x.dll " << 25000 << "" << 1 << none;
    QTest::newRow("font folder without a font") << "windows\\\\Fonts\\\\a not found " << 40000 << "" << 1 << none;
    QTest::newRow("process image without command line") << "trace:process:NtCreateUserProcess  image L\"" << 25000 << "" << 1 << none;
    // One long name made of 200000 escapes, complete with its command line. It tests the decoding
    // of the name, which must not search or copy the whole text again for each escape.
    QTest::newRow("process image of escapes")
        << "\\0041" << 200000 << "\" cmdline L\"\"" << 1 << none;
    QTest::newRow("unimplemented without aborting") << "wine: Call from unimplemented function " << 25000 << "" << 1 << none;
    QTest::newRow(".NET host without the version") << "err:eventlog:ReportEventW You must install .NET " << 20000 << "" << 1 << none;
    QTest::newRow("class object without its end") << "err:ole:com_get_class_object no class object " << 25000 << "" << 1 << none;
}

void TestWineLogParser::hostileLines()
{
    QFETCH(QString, unit);
    QFETCH(int, count);
    QFETCH(QString, tail);
    QFETCH(int, flags);
    QFETCH(QStringList, components);
    // The row's name decides what is put before the repeated text, so renaming a row changes its
    // input. Without its head a "dialog" row is no drawn text any more, and one that expects 1
    // could pass without reaching the rule.
    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    QString head;
    if (tag.startsWith(QLatin1String("dialog")))
        head = QStringLiteral("trace:text:DrawTextExW L\"");
    else if (tag.startsWith(QLatin1String("process image of")))
        head = QStringLiteral("trace:process:NtCreateUserProcess L\"x\" image L\"");
    const QString line = head + unit.repeated(count) + tail;
    // Guards the size of the input when a unit or count is changed. The shortest line is the .NET
    // host row, 48 characters 20000 times, or 960000. At such lengths a rule with quadratic time
    // shows itself as a test that hardly comes to an end.
    QVERIFY(line.size() > 900000);
    WineLogParser parser;
    QCOMPARE(parseText(parser, line + QLatin1Char('\n')), flags);
    QCOMPARE(sorted(parser.missingComponents()), components);
}
