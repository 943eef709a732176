#include "winelogrules.h"

#include "appconstants.h"

#include <QDebug>

namespace {

ParseResult result(int type, const QString &text = QString())
{
    ParseResult r;
    r.type = type;
    r.text = text;
    return r;
}

const QString kOdbcFixme =
    QStringLiteral("fixme:msado15:recordset_supporterrorinfo_InterfaceSupportsErrorInfo");

// Looks a DLL up in the rule's own copy of the DLL table, taken on first use.
QString lookupDll(QJsonObject &dlls, bool &taken, const QString &name)
{
    if (!taken) {
        dlls = dllsSearch();
        taken = true;
    }
    return componentForDll(dlls, name);
}

} // namespace

// ---------------------------------------------------------------------------------------

CommonRule::CommonRule()
{
    // Tried in this order (ascending by UTF-16 code units); the first one found wins.
    m_table = {
        {QStringLiteral("Wine Mono is not installed"), result(MissingMono)},
        {QStringLiteral("dbghelp:elf_search_auxv can't find symbol in module"), result(DbgHelpError)},
        {QStringLiteral("err:combase:RoGetActivationFactory Failed to find library for L\"Windows."),
         result(MissingWindowsRuntime)},
        {QStringLiteral("err:mshtml:create_document_object Failed to init Gecko, returning "
                        "CLASS_E_CLASSNOTAVAILABLE"),
         result(MissingComponent, QStringLiteral("gecko"))},
        {QStringLiteral("err:setupapi:"), result(SetupApiError)},
        {kOdbcFixme, result(MissingComponent, QStringLiteral("jet40"))},
        {QStringLiteral("python3: error while loading shared libraries: "), result(SteamRuntimeError)},
        {QStringLiteral("seh:start_debugger Starting debugger"), result(ProgramCrash)},
    };
}

bool CommonRule::match(const QString &line)
{
    m_lastResult = ParseResult();
    for (const Entry &entry : qAsConst(m_table)) {
        if (line.contains(entry.substring)) {
            m_lastResult = entry.result;
            return true;
        }
    }
    return false;
}

ParseResult CommonRule::parse(const QString &)
{
    return m_lastResult;
}

// ---------------------------------------------------------------------------------------

MissingDLLRule::MissingDLLRule()
    : m_import(QStringLiteral(".*err:module:import_dll( loading)* library (.*) \\(which is needed.*"),
               QRegularExpression::CaseInsensitiveOption)
{
}

bool MissingDLLRule::match(const QString &line)
{
    return line.contains(QLatin1String("err:module:import_dll"));
}

ParseResult MissingDLLRule::parse(const QString &line)
{
    const QRegularExpressionMatch m = m_import.match(line);
    if (!m.hasMatch())
        return {};
    QString name = m.captured(2).toLower();
    name.remove(QLatin1String(".dll"));
    qInfo() << "missing? " << name;
    const QString component = lookupDll(m_dlls, m_dllsTaken, name);
    if (component.isEmpty())
        return {};
    qInfo() << "fix: install components -->" << component;
    return result(MissingComponent, component);
}

// ---------------------------------------------------------------------------------------

MissingFontsRule::MissingFontsRule()
    : m_fontPattern(QStringLiteral("windows\\\\\\\\Fonts\\\\\\\\(.*ttf|.*ttc)\" not found"),
                    QRegularExpression::CaseInsensitiveOption)
{
}

bool MissingFontsRule::match(const QString &line)
{
    m_font.clear();
    // Every match holds "not found" (in any case); most lines do not.
    if (!line.contains(QLatin1String("not found"), Qt::CaseInsensitive))
        return false;
    const QRegularExpressionMatch m = m_fontPattern.match(line);
    if (!m.hasMatch())
        return false;
    // The name becomes part of a path later: keep only the file name, whatever folders
    // the log put in front of it.
    QString font = m.captured(1);
    const int cut = qMax(font.lastIndexOf(QLatin1Char('\\')), font.lastIndexOf(QLatin1Char('/')));
    m_font = font.mid(cut + 1);
    qDebug() << line << "->" << "missing font:" << m_font;
    return true;
}

ParseResult MissingFontsRule::parse(const QString &)
{
    if (m_font.isEmpty())
        return {};
    return result(MissingFont, m_font);
}

// ---------------------------------------------------------------------------------------

DialogTextRule::DialogTextRule()
    : m_trace(QStringLiteral("trace:text:DrawTextExW L\""))
    , m_runtime(QStringLiteral("The following component.*required.*Microsoft Visual C\\+\\+ Runtime.*|"
                               "\\\\5b89\\\\88c5.*Visual C\\+\\+.*Redistributable.*"))
    , m_dotnet(QStringLiteral("\\\\5fc5\\\\987b|\\\\9700\\\\8981.*\\\\8fd0\\\\884c|\\\\4e0b\\\\8f7d|"
                              "\\\\5b89\\\\88c5|\\.NET Framework "))
{
    // The first label found wins, so longer versions come before their prefixes.
    m_dotnetLabels = {
        {QStringLiteral(".NET Framework 3.5"), monoComponentName},
        {QStringLiteral(".NET Framework 4.0"), QStringLiteral("dotnet40")},
        {QStringLiteral(".NET Framework 4.5.2"), QStringLiteral("dotnet452")},
        {QStringLiteral(".NET Framework 4.5"), QStringLiteral("dotnet45")},
        {QStringLiteral(".NET Framework 4.6.2"), QStringLiteral("dotnet462")},
        {QStringLiteral(".NET Framework 4.6.1"), QStringLiteral("dotnet461")},
        {QStringLiteral(".NET Framework 4.6"), QStringLiteral("dotnet46")},
        {QStringLiteral(".NET Framework"), QStringLiteral("dotnet48")},
    };
}

bool DialogTextRule::match(const QString &line)
{
    m_dialogText.clear();
    if (m_trace.indexIn(line) < 0)
        return false;
    m_dialogText = line;
    return !m_dialogText.isEmpty();
}

ParseResult DialogTextRule::parse(const QString &)
{
    const QString &text = m_dialogText;
    if (text.isEmpty())
        return {};
    if (m_runtime.match(text).hasMatch())
        return result(MissingComponent, QStringLiteral("vcredist2022"));
    if (text.contains(QLatin1String("was not found")) || text.contains(QLatin1String("Please install"))
        || m_dotnet.match(text).hasMatch()) {
        for (const auto &label : qAsConst(m_dotnetLabels)) {
            if (text.contains(label.first, Qt::CaseInsensitive))
                return result(MissingComponent, label.second);
        }
    }
    return {};
}

// ---------------------------------------------------------------------------------------

UnimplementedFunctionRule::UnimplementedFunctionRule()
    : m_abort(QStringLiteral("wine:\\s+Call\\s+from.*unimplemented\\s+function.*aborting"),
              QRegularExpression::CaseInsensitiveOption)
    , m_dll(QStringLiteral("unimplemented\\s+function\\s+(\\w+)\\.dll"))
{
}

bool UnimplementedFunctionRule::match(const QString &line)
{
    if (!line.contains(QLatin1String("unimplemented"), Qt::CaseInsensitive))
        return false;
    return m_abort.match(line).hasMatch();
}

ParseResult UnimplementedFunctionRule::parse(const QString &line)
{
    const QRegularExpressionMatch m = m_dll.match(line);
    if (!m.hasMatch())
        return {};
    const QString name = m.captured(1).toLower();
    qInfo() << "missing? " << name;
    const QString component = lookupDll(m_dlls, m_dllsTaken, name);
    if (!component.isEmpty()) {
        qInfo() << "fix: install components -->" << component;
        return result(MissingComponent, component);
    }
    // One of Wine's own DLLs lacks the function and no component provides that DLL.
    return result(UnimplementedFunction);
}

// ---------------------------------------------------------------------------------------

FindCrashProcessRule::FindCrashProcessRule()
    : m_prefix(QStringLiteral("trace:process:NtCreateUserProcess "))
    , m_process(QStringLiteral("trace:process:NtCreateUserProcess .* image L\"(.*)\" cmdline L\""))
    , m_escape(QStringLiteral("(\\\\[0-9a-fA-F]{4})"))
    , m_crashName(QStringLiteral("bugreport|crash|winedbg"), QRegularExpression::CaseInsensitiveOption)
{
}

bool FindCrashProcessRule::match(const QString &line)
{
    m_image.clear();
    if (m_prefix.indexIn(line) < 0)
        return false;
    const QRegularExpressionMatch m = m_process.match(line);
    if (!m.hasMatch())
        return false;
    m_image = m.captured(1);
    return true;
}

ParseResult FindCrashProcessRule::parse(const QString &)
{
    const QString image = m_image;
    // Wine writes characters outside ASCII as a backslash and four hexadecimal digits.
    const QRegularExpression &escape = m_escape;
    const QRegularExpression &crashName = m_crashName;
    QString decoded = image;
    QRegularExpressionMatchIterator it = escape.globalMatch(image);
    while (it.hasNext()) {
        const QString code = it.next().captured(1);
        decoded.replace(code, QString(QChar(code.midRef(1).toUShort(nullptr, 16))));
    }
    if (decoded.isEmpty())
        return {};
    const QString fileName = decoded.split(QLatin1Char('\\')).constLast();
    if (crashName.match(fileName).hasMatch()
        && !fileName.contains(QLatin1String("crashpad"), Qt::CaseInsensitive))
        return result(ProgramCrash);
    return {};
}

// ---------------------------------------------------------------------------------------

DotNetCoreDesktopRule::DotNetCoreDesktopRule()
    : m_eventLog(QStringLiteral("err:eventlog:ReportEventW"))
    , m_install(QStringLiteral("err:eventlog:ReportEventW.*You must install.*\\.NET.*to run this application"))
    , m_coreVersion(QStringLiteral("err:eventlog:ReportEventW.*(?:App host version: |"
                                   "Framework: 'Microsoft\\.NETCore\\.App', version ')(\\d+)\\.*"))
    , m_aspVersion(QStringLiteral("err:eventlog:ReportEventW.*?Framework: 'Microsoft\\.AspNetCore\\.App', "
                                  "version '(\\d+)\\.*"))
{
}

bool DotNetCoreDesktopRule::match(const QString &line)
{
    // All three patterns start with the event-log channel.
    if (m_eventLog.indexIn(line) < 0)
        return false;
    if (m_install.match(line).hasMatch()) {
        qInfo() << "match dotnet runtime install message: " << line;
        m_installMessageSeen = true;
    }
    if (m_installMessageSeen
        && (m_coreVersion.match(line).hasMatch() || m_aspVersion.match(line).hasMatch())) {
        qInfo() << "match dotnet runtime version message: " << line;
        m_installMessageSeen = false;
        return true;
    }
    return false;
}

ParseResult DotNetCoreDesktopRule::parse(const QString &line)
{
    const QString core = m_coreVersion.match(line).captured(1);
    if (!core.isEmpty())
        return result(MissingComponent, QStringLiteral("dotnetcoredesktop") + core);
    const QString asp = m_aspVersion.match(line).captured(1);
    if (!asp.isEmpty())
        return result(MissingComponent, QStringLiteral("dotnetaspnetcore") + asp);
    return {};
}

// ---------------------------------------------------------------------------------------

bool MissingODBCRule::match(const QString &line)
{
    return line.contains(kOdbcFixme);
}

ParseResult MissingODBCRule::parse(const QString &line)
{
    if (line.contains(kOdbcFixme))
        return result(MissingComponent, QStringLiteral("mdac28"));
    return {};
}

// ---------------------------------------------------------------------------------------

MissingCOMRules::MissingCOMRules()
    : m_classPattern(QStringLiteral("err:ole:com_get_class_object no class object (.*) could be created for context"),
                     QRegularExpression::CaseInsensitiveOption)
{
    m_clsidComponents.insert(QStringLiteral("{d27cdb6e-ae6d-11cf-96b8-444553540000}"),
                             QStringLiteral("flashplayer11"));
    m_clsidComponents.insert(QStringLiteral("{8e3867a3-8586-11d1-b16a-00c0f0283628}"),
                             QStringLiteral("vb6ctl"));
}

bool MissingCOMRules::match(const QString &line)
{
    return line.contains(QLatin1String("ole:com_get_class_object no class object"));
}

ParseResult MissingCOMRules::parse(const QString &line)
{
    const QString clsid = m_classPattern.match(line).captured(1);
    const QString component = clsid.isEmpty() ? QString() : m_clsidComponents.value(clsid);
    if (component.isEmpty())
        return {};
    return result(MissingComponent, component);
}
