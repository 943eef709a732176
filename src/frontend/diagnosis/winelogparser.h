#pragma once

#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

class QTextStream;

// Problems a Wine log can show. A parse ORs the flags of every classified line into a
// result that always includes NoProblem.
enum LogProblemFlag {
    NoProblem = 1,
    MissingComponent = 2,       // text: the component to install
    MissingFont = 4,            // text: the font file name
    MissingMono = 8,
    SetupApiError = 16,
    ProgramCrash = 32,
    SteamRuntimeError = 64,
    DbgHelpError = 128,
    MissingWindowsRuntime = 256,
    UnimplementedFunction = 512,
};

// What one rule made of one line. NoProblem always carries an empty text.
struct ParseResult {
    int type = NoProblem;
    QString text;
};

// One way of recognising a Wine log line. match() may keep what it found for the parse()
// of the same line that follows it.
class LogParseRule
{
public:
    virtual bool match(const QString &line) = 0;
    virtual ParseResult parse(const QString &line) = 0;
    // Forgets state kept from one line to a later one; called at the start of every parse
    // so that nothing found in one log shows up in the next.
    virtual void reset() {}

protected:
    ~LogParseRule() = default;
};

// The nine rules in the order the parser tries them (built on first use, kept for the
// process).
const QList<LogParseRule *> &logParseRules();

// The table of DLL base names (lower case, no ".dll") to the components that provide
// them, embedded as ":/data/dlls_search.json". Empty when it cannot be loaded.
QJsonObject dllsSearch();

// The first component that provides a DLL in the given table, or empty.
QString componentForDll(const QJsonObject &table, const QString &dllBaseName);

// Reads the Wine log of one program run and keeps what the rules found in it. Only one
// parse may run at a time in the process (the rules are shared); use it on the GUI thread.
class WineLogParser : public QObject
{
public:
    explicit WineLogParser(QObject *parent = nullptr);

    // Parses the last 10 MiB of the file at most; returns the OR of the flags found. The
    // file is read only when it is a regular file of this user and not a link; given the
    // folder `base` above it (a bottle's), no folder between the two may be a link either.
    int parseFile(const QString &path, const QString &base = QString());
    // Parses the remaining lines of the stream; returns the OR of the flags found.
    int parse(QTextStream &stream);

    QSet<QString> missingComponents() const { return m_missingComponents; }
    QSet<QString> missingFonts() const { return m_missingFonts; }
    bool needMono() const { return m_needMono; }
    // Whether Wine started its debugger for an exception the program (or a process it
    // started) did not handle: the program crashed. Its debugger may have run too briefly
    // for anyone to see it.
    bool debuggerStarted() const { return m_debuggerStarted; }
    // The exception of that crash as Wine names it ("page fault on write access"), or
    // empty.
    QString exception() const { return m_exception; }
    // The DLLs Wine's loader did not find for a program (or a DLL) it loaded, as the log
    // names them ("kwbmissing.dll"), in the order found; a program that imports one of
    // them cannot start.
    QStringList missingDlls() const { return m_missingDlls; }
    QStringList matchedLines() const { return m_matchedLines; }
    QStringList otherErrors() const { return m_otherErrors; }

    static constexpr qint64 kMaxLogBytes = 10485760;

private:
    int beginParse();
    void classify(const QString &line, quint32 markers, int &result);

    QSet<QString> m_missingComponents;
    QSet<QString> m_missingFonts;
    bool m_needMono = false;
    bool m_debuggerStarted = false;
    QString m_exception;
    QStringList m_missingDlls;
    QStringList m_matchedLines;
    QSet<QString> m_matchedSeen;
    QStringList m_otherErrors;
    QSet<QString> m_otherSeen;
};
