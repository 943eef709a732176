#pragma once

#include "winelogparser.h"

#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>
#include <QStringMatcher>

// The nine rules of the Wine log parser, in the order the parser tries them. Each match()
// first looks for a plain text the line must contain. Every rule takes time linear in the
// length of the line, however the line was crafted (plain string searches in order, and
// regular expressions only without an unbounded part before more text to find).

// Fixed substrings with their problem: Mono, dbghelp, Windows runtime, Gecko, setup API,
// msado15, Steam runtime, debugger start.
class CommonRule : public LogParseRule
{
public:
    CommonRule();
    bool match(const QString &line) override;
    ParseResult parse(const QString &line) override;

private:
    struct Entry {
        QString substring;
        ParseResult result;
    };
    QList<Entry> m_table;
    ParseResult m_lastResult;
};

// "err:module:import_dll ... library X (which is needed ...": the component providing X.
class MissingDLLRule : public LogParseRule
{
public:
    MissingDLLRule();
    bool match(const QString &line) override;
    ParseResult parse(const QString &line) override;
    // The DLL such a line names, as written ("kwbmissing.dll"); empty for another line.
    static QString importedDllName(const QString &line);
    // What the user is told of a program that could not start for want of these DLLs,
    // however it was started: "kwbmissing.dll, which the program needs, is missing."
    static QString missingDllsReason(const QStringList &dlls);

private:
    QJsonObject m_dlls;
    bool m_dllsTaken = false;
};

// A font file under windows\Fonts that was not found.
class MissingFontsRule : public LogParseRule
{
public:
    MissingFontsRule();
    bool match(const QString &line) override;
    ParseResult parse(const QString &line) override;

private:
    QString m_font;
};

// Text drawn into dialogs (+text channel) that asks for a runtime or a .NET Framework.
class DialogTextRule : public LogParseRule
{
public:
    DialogTextRule();
    bool match(const QString &line) override;
    ParseResult parse(const QString &line) override;

private:
    QStringMatcher m_trace;
    QList<QPair<QString, QString>> m_dotnetLabels;
    QString m_dialogText;
};

// A call to an unimplemented function that aborted the program.
class UnimplementedFunctionRule : public LogParseRule
{
public:
    UnimplementedFunctionRule();
    bool match(const QString &line) override;
    ParseResult parse(const QString &line) override;

private:
    QRegularExpression m_call;
    QRegularExpression m_function;
    QRegularExpression m_dll;
    QJsonObject m_dlls;
    bool m_dllsTaken = false;
};

// A crash reporter or debugger process being created (trace+process channel).
class FindCrashProcessRule : public LogParseRule
{
public:
    FindCrashProcessRule();
    bool match(const QString &line) override;
    ParseResult parse(const QString &line) override;

private:
    QStringMatcher m_prefix;
    QRegularExpression m_crashName;
    QString m_image;
};

// The .NET host's "You must install .NET" report followed by the framework version.
class DotNetCoreDesktopRule : public LogParseRule
{
public:
    DotNetCoreDesktopRule();
    bool match(const QString &line) override;
    ParseResult parse(const QString &line) override;
    void reset() override { m_installMessageSeen = false; }

private:
    QStringMatcher m_eventLog;
    bool m_installMessageSeen = false;
};

// The msado15 fixme that shows missing data access components.
class MissingODBCRule : public LogParseRule
{
public:
    bool match(const QString &line) override;
    ParseResult parse(const QString &line) override;
};

// A COM class that could not be created, for the class ids of known components.
class MissingCOMRules : public LogParseRule
{
public:
    MissingCOMRules();
    bool match(const QString &line) override;
    ParseResult parse(const QString &line) override;

private:
    QMap<QString, QString> m_clsidComponents;
};
