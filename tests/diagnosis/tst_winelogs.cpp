// The parser on real Wine logs: Debian's Wine runs the Windows test programs with the
// debug channels of a repair run and the parser reads what Wine wrote.
#include "winelogparser.h"

#include "kwbtest.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Passed to Wine for each run. trace+process makes process creation show up in the log, which the
// crash rows search for as NtCreateUserProcess. +pid and +tid put process and thread ids in front
// of the lines, so matches here look for a part of a line and not its start.
const QString kRepairChannels = QStringLiteral("err+all,fixme+all,trace+process,+pid,+tid,trace+seh,+text,warn+file");

// A QSet has no fixed order, so its values are sorted before they are compared with an expected
// list.
QStringList sorted(const QSet<QString> &set)
{
    QStringList list = set.values();
    list.sort();
    return list;
}

} // namespace

// Each row of realLog_data is one run of a Windows program: realLog picks or patches the
// executable, runToLog runs it in the private prefix made by initTestCase, and the resulting log
// goes through WineLogParser. The rows share the prefix, but each has its own log file.
class TestWineLogs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void realLog_data();
    void realLog();

private:
    // Runs a Windows program in the test's own prefix and writes what Wine printed to a log.
    QString runToLog(const QString &program, const QStringList &args, const QString &logName);
    // A copy of missingdll.exe whose import names another DLL.
    QString importing(const QByteArray &dll);

    // Holds the prefix, the patched executables and the logs. It is deleted with the test object,
    // after cleanupTestCase has ended the prefix inside it.
    QTemporaryDir m_dir;
    // Stays empty when initTestCase leaves before the prefix is chosen; cleanupTestCase then has
    // nothing to end.
    QString m_prefix;
};

void TestWineLogs::initTestCase()
{
    KWB_REQUIRE_WINE();
    QVERIFY(m_dir.isValid());
    // No display: Wine's debugger then prints its report instead of waiting in a dialog.
    // A prefix of its own, since the Wine server's desktop is made with the environment
    // of the first program, and the shared prefix's windows must stay on the display.
    qunsetenv("DISPLAY");
    m_prefix = m_dir.filePath(QStringLiteral("prefix"));
    QVERIFY(KwbTest::makePrivatePrefix(m_prefix));
}

void TestWineLogs::cleanupTestCase()
{
    if (!m_prefix.isEmpty())
        KwbTest::endPrefix(m_prefix);
}

// Returns an empty string only when Wine does not start within 10 seconds. A program still running
// after 90 seconds is killed and its log is returned all the same, since what was written until
// then can be parsed.
QString TestWineLogs::runToLog(const QString &program, const QStringList &args, const QString &logName)
{
    QProcess wine;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Splits at the first '=' only: "A=b=c" gives the name "A" and the value "b=c".
    for (const QString &entry : KwbTest::wineEnv(kRepairChannels))
        env.insert(entry.section('=', 0, 0), entry.section('=', 1));
    // Set after the loop, so that it replaces a WINEPREFIX from the system environment or from
    // wineEnv.
    env.insert(QStringLiteral("WINEPREFIX"), m_prefix);
    wine.setProcessEnvironment(env);
    const QString logPath = m_dir.filePath(logName);
    // Wine writes its debug output to standard error; the program's own output would only mix into
    // the log.
    wine.setStandardOutputFile(QProcess::nullDevice());
    wine.setStandardErrorFile(logPath);
    wine.start(KwbTest::wine(), QStringList{program} + args);
    if (!wine.waitForStarted(10000))
        return QString();
    if (!wine.waitForFinished(90000)) {
        wine.kill();
        wine.waitForFinished(5000);
    }
    return logPath;
}

// Patches the name in the bytes of the executable, so no second program has to be built for each
// DLL. An empty result means failure, which realLog checks.
QString TestWineLogs::importing(const QByteArray &dll)
{
    QFile source(KwbTest::winprog("missingdll.exe"));
    if (!source.open(QIODevice::ReadOnly))
        return QString();
    QByteArray image = source.readAll();
    const QByteArray original = "kwbmissing.dll";
    // The name must occur exactly once, or the patch could change something besides the import. A
    // longer name would shift all bytes behind it and break the offsets in the image.
    if (image.count(original) != 1 || dll.size() > original.size())
        return QString();
    // Zero bytes fill the rest and end the name early, so the size stays the same: "xlive.dll" has
    // 9 of the 14 characters and gets 5 zero bytes.
    image.replace(original, dll + QByteArray(original.size() - dll.size(), '\0'));
    const QString path = m_dir.filePath(QString::fromLatin1(dll) + ".exe");
    QFile copy(path);
    if (!copy.open(QIODevice::WriteOnly) || copy.write(image) != image.size())
        return QString();
    return path;
}

// An empty importedDll runs the program unpatched. The flags are the least that must be found,
// while components and fonts must match exactly. An empty otherError skips the check of the
// unassigned errors.
void TestWineLogs::realLog_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("importedDll");
    QTest::addColumn<int>("flags");
    QTest::addColumn<QStringList>("components");
    QTest::addColumn<QStringList>("fonts");
    QTest::addColumn<QString>("otherError");

    const QStringList none;
    QTest::newRow("DLL no component provides") << "missingdll.exe" << none << QByteArray() << 0 << none << none
                                               << "err:module:import_dll Library kwbmissing.dll";
    QTest::newRow("missing DLL of a component")
        << "missingdll.exe" << none << QByteArray("xlive.dll") << int(MissingComponent) << QStringList{"gfw"}
        << none << "";
    // ProgramCrash is expected too, so this row also goes through the debugger checks at the end
    // of realLog.
    QTest::newRow("unimplemented function of a component")
        << "missingdll.exe" << none << QByteArray("msvcp140.dll") << int(MissingComponent | ProgramCrash)
        << QStringList{"vcredist2015"} << none << "";
    QTest::newRow("crash starts the debugger") << "crash.exe" << none << QByteArray() << int(ProgramCrash) << none
                                               << none << "";
    // "cmd" has no .exe ending, so realLog passes the name to Wine unchanged instead of looking
    // among the test programs.
    QTest::newRow("missing font") << "cmd" << QStringList{"/c", "type", "C:\\windows\\Fonts\\kwbnofont.ttf"}
                                  << QByteArray() << int(MissingFont) << none << QStringList{"kwbnofont.ttf"} << "";
    QTest::newRow("dialog asks for .NET")
        << "drawtext.exe" << QStringList{"Microsoft .NET Framework 4.5.2 was not found. Please install it."}
        << QByteArray() << int(MissingComponent) << QStringList{"dotnet452"} << none << "";
    // A text naming the 2015 package is expected to give vcredist2022, unlike the msvcp140.dll
    // row, which gives vcredist2015.
    QTest::newRow("dialog asks for the runtime in Chinese")
        << "drawtext.exe" << QStringList{QString::fromUtf8("\xe5\xae\x89\xe8\xa3\x85 Microsoft Visual C++ 2015 Redistributable")}
        << QByteArray() << int(MissingComponent) << QStringList{"vcredist2022"} << none << "";
}

void TestWineLogs::realLog()
{
    QFETCH(QString, program);
    QFETCH(QStringList, args);
    QFETCH(QByteArray, importedDll);
    QFETCH(int, flags);
    QFETCH(QStringList, components);
    QFETCH(QStringList, fonts);
    QFETCH(QString, otherError);

    QString exe = program;
    if (!importedDll.isEmpty())
        exe = importing(importedDll);
    else if (program.endsWith(".exe"))
        exe = KwbTest::winprog(program);
    QVERIFY(!exe.isEmpty());
    // The row's name becomes the file name: "missing font" writes missing-font.txt.
    const QString log = runToLog(exe, args, QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-') + ".txt");
    QVERIFY(!log.isEmpty());

    WineLogParser parser;
    const int found = parser.parseFile(log);
    // Further flags are allowed, so a row with 0 always passes here and is judged by the lists
    // below.
    if ((found & flags) != flags) {
        // What Wine wrote, to tell why: its last lines.
        QFile written(log);
        const QByteArray text = written.open(QIODevice::ReadOnly) ? written.readAll().right(4000) : QByteArray();
        QFAIL(qPrintable(QString("flags %1, expected at least %2; the log ends with:\n%3")
                             .arg(found)
                             .arg(flags)
                             .arg(QString::fromUtf8(text))));
    }
    QCOMPARE(sorted(parser.missingComponents()), components);
    QCOMPARE(sorted(parser.missingFonts()), fonts);
    if (!otherError.isEmpty()) {
        // An error that stays unassigned must not be reported as a missing component as well.
        QVERIFY(!(found & MissingComponent));
        bool listed = false;
        for (const QString &line : parser.otherErrors())
            listed = listed || line.contains(otherError);
        QVERIFY2(listed, qPrintable(parser.otherErrors().join('\n')));
    }
    if (flags & ProgramCrash) {
        // Both the debugger start and the debugger's process creation are recognised.
        bool started = false;
        bool created = false;
        for (const QString &line : parser.matchedLines()) {
            started = started || line.contains("start_debugger");
            // Both parts must stand in the same line, so the creation of some other process does
            // not count.
            created = created || (line.contains("NtCreateUserProcess") && line.contains("winedbg.exe"));
        }
        QVERIFY(started);
        QVERIFY(created);
    }
}

QTEST_GUILESS_MAIN(TestWineLogs)
#include "tst_winelogs.moc"
