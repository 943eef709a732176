#pragma once

#include "winelogparser.h"

#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>
#include <QStringMatcher>

// The nine rules of the Wine log parser, in the order the parser tries them. Each match()
// first looks for a plain text the line must contain, so the regular expressions only run
// on the few lines that can match them.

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

private:
    QRegularExpression m_import;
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
    QRegularExpression m_fontPattern;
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
    QRegularExpression m_runtime;
    QRegularExpression m_dotnet;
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
    QRegularExpression m_abort;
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
    QRegularExpression m_process;
    QRegularExpression m_escape;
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
    QRegularExpression m_install;
    QRegularExpression m_coreVersion;
    QRegularExpression m_aspVersion;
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
    QRegularExpression m_classPattern;
};
