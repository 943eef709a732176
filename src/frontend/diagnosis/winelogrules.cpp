#include "winelogrules.h"

#include <QCoreApplication>

#include "appconstants.h"

#include <QDebug>
#include <QStringView>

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

// Every rule is linear in the line: a log line can be megabytes long (the +text channel
// writes whole dialog texts), and the parser runs on the GUI thread. So no pattern has an
// unbounded ".*" in front of more text to find; "A.*B.*C" is found as A, then B after
// it, then C after that, and a greedy capture up to the last B is cut at B's last
// occurrence.

// The index just after the end of the first occurrence of each part in turn, every part
// after the one before; -1 when a part is missing.
int endOfSequence(const QString &line, std::initializer_list<QLatin1String> parts,
                  Qt::CaseSensitivity cs = Qt::CaseSensitive, int from = 0)
{
    int at = from;
    for (const QLatin1String &part : parts) {
        const int found = line.indexOf(part, at, cs);
        if (found < 0)
            return -1;
        at = found + part.size();
    }
    return at;
}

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

MissingDLLRule::MissingDLLRule() = default;

bool MissingDLLRule::match(const QString &line)
{
    return line.contains(QLatin1String("err:module:import_dll"));
}

ParseResult MissingDLLRule::parse(const QString &line)
{
    QString name = importedDllName(line).toLower();
    if (name.isEmpty())
        return {};
    name.remove(QLatin1String(".dll"));
    qInfo() << "missing? " << name;
    const QString component = lookupDll(m_dlls, m_dllsTaken, name);
    if (component.isEmpty())
        return {};
    qInfo() << "fix: install components -->" << component;
    return result(MissingComponent, component);
}

QString MissingDLLRule::missingDllsReason(const QStringList &dlls)
{
    const QString names = dlls.join(QStringLiteral(", "));
    return dlls.size() == 1 ? QCoreApplication::translate("MissingDLLRule", "%1, which the program needs, is missing.").arg(names)
                            : QCoreApplication::translate("MissingDLLRule", "%1, which the program needs, are missing.").arg(names);
}

QString MissingDLLRule::importedDllName(const QString &line)
{
    // "err:module:import_dll" + (" loading")* + " library " + NAME + " (which is needed",
    // any case; the name runs from the last such start to the last " (which is needed".
    const QLatin1String import("err:module:import_dll");
    const QLatin1String loading(" loading");
    const QLatin1String library(" library ");
    const QLatin1String needed(" (which is needed");
    const int end = line.lastIndexOf(needed, -1, Qt::CaseInsensitive);
    if (end < 0)
        return {};
    int nameStart = -1;
    for (int at = line.lastIndexOf(import, end, Qt::CaseInsensitive); at >= 0 && nameStart < 0;
         at = at > 0 ? line.lastIndexOf(import, at - 1, Qt::CaseInsensitive) : -1) {
        int after = at + import.size();
        while (QStringView(line).mid(after).startsWith(loading, Qt::CaseInsensitive))
            after += loading.size();
        if (QStringView(line).mid(after).startsWith(library, Qt::CaseInsensitive) && after + library.size() <= end)
            nameStart = after + library.size();
    }
    if (nameStart < 0)
        return {};
    return line.mid(nameStart, end - nameStart);
}

// ---------------------------------------------------------------------------------------

MissingFontsRule::MissingFontsRule() = default;

bool MissingFontsRule::match(const QString &line)
{
    m_font.clear();
    // Every match holds "not found" (in any case); most lines do not.
    if (!line.contains(QLatin1String("not found"), Qt::CaseInsensitive))
        return false;
    // "windows\\Fonts\\" (backslashes doubled by the log), then the name up to the last
    // "ttf\" not found" (or, without one, the last "ttc\" not found"), any case.
    const QLatin1String folder("windows\\\\fonts\\\\");
    const int start = line.indexOf(folder, 0, Qt::CaseInsensitive);
    if (start < 0)
        return false;
    const int nameStart = start + folder.size();
    int end = line.lastIndexOf(QLatin1String("ttf\" not found"), -1, Qt::CaseInsensitive);
    if (end < nameStart)
        end = line.lastIndexOf(QLatin1String("ttc\" not found"), -1, Qt::CaseInsensitive);
    if (end < nameStart)
        return false;
    // The name becomes part of a path later: keep only the file name, whatever folders
    // the log put in front of it.
    QString font = line.mid(nameStart, end + 3 - nameStart);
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
    // Wine writes characters outside ASCII as a backslash and four hexadecimal digits:
    // "\\5b89\\88c5" is "install", "\\5fc5\\987b" "must", "\\9700\\8981" "need",
    // "\\8fd0\\884c" "run", "\\4e0b\\8f7d" "download".
    const bool runtime =
        endOfSequence(text, {QLatin1String("The following component"), QLatin1String("required"),
                             QLatin1String("Microsoft Visual C++ Runtime")}) >= 0
        || endOfSequence(text, {QLatin1String("\\5b89\\88c5"), QLatin1String("Visual C++"), QLatin1String("Redistributable")}) >= 0;
    if (runtime)
        return result(MissingComponent, QStringLiteral("vcredist2022"));
    const bool asksForDotnet = text.contains(QLatin1String("\\5fc5\\987b"))
                               || endOfSequence(text, {QLatin1String("\\9700\\8981"), QLatin1String("\\8fd0\\884c")}) >= 0
                               || text.contains(QLatin1String("\\4e0b\\8f7d")) || text.contains(QLatin1String("\\5b89\\88c5"))
                               || text.contains(QLatin1String(".NET Framework "));
    if (text.contains(QLatin1String("was not found")) || text.contains(QLatin1String("Please install")) || asksForDotnet) {
        for (const auto &label : qAsConst(m_dotnetLabels)) {
            if (text.contains(label.first, Qt::CaseInsensitive))
                return result(MissingComponent, label.second);
        }
    }
    return {};
}

// ---------------------------------------------------------------------------------------

UnimplementedFunctionRule::UnimplementedFunctionRule()
    : m_call(QStringLiteral("wine:\\s+Call\\s+from"), QRegularExpression::CaseInsensitiveOption)
    , m_function(QStringLiteral("unimplemented\\s+function"), QRegularExpression::CaseInsensitiveOption)
    , m_dll(QStringLiteral("unimplemented\\s+function\\s+(\\w+)\\.dll"))
{
}

bool UnimplementedFunctionRule::match(const QString &line)
{
    if (!line.contains(QLatin1String("unimplemented"), Qt::CaseInsensitive))
        return false;
    // "wine: Call from", then "unimplemented function", then "aborting", each after the
    // one before (the patterns have no unbounded part besides runs of white space).
    const QRegularExpressionMatch call = m_call.match(line);
    if (!call.hasMatch())
        return false;
    const QRegularExpressionMatch function = m_function.match(line, call.capturedEnd());
    return function.hasMatch() && line.indexOf(QLatin1String("aborting"), function.capturedEnd(), Qt::CaseInsensitive) >= 0;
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
    , m_crashName(QStringLiteral("bugreport|crash|winedbg"), QRegularExpression::CaseInsensitiveOption)
{
}

bool FindCrashProcessRule::match(const QString &line)
{
    m_image.clear();
    const int start = m_prefix.indexIn(line);
    if (start < 0)
        return false;
    // The image runs from the last " image L\"" after the prefix to the last
    // "\" cmdline L\"" after it.
    const QLatin1String image(" image L\"");
    const QLatin1String cmdline("\" cmdline L\"");
    const int end = line.lastIndexOf(cmdline);
    if (end < 0)
        return false;
    const int from = end >= image.size() ? line.lastIndexOf(image, end - image.size()) : -1;
    if (from < start + m_prefix.pattern().size())
        return false;
    m_image = line.mid(from + image.size(), end - from - image.size());
    return true;
}

ParseResult FindCrashProcessRule::parse(const QString &)
{
    const QString &image = m_image;
    const QRegularExpression &crashName = m_crashName;
    // Wine writes characters outside ASCII as a backslash and four hexadecimal digits:
    // decoded in one pass.
    auto hex = [](QChar c) {
        const ushort u = c.unicode();
        return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
    };
    QString decoded;
    decoded.reserve(image.size());
    for (int i = 0; i < image.size(); ++i) {
        if (image.at(i) == QLatin1Char('\\') && i + 4 < image.size() && hex(image.at(i + 1)) && hex(image.at(i + 2))
            && hex(image.at(i + 3)) && hex(image.at(i + 4))) {
            decoded += QChar(image.midRef(i + 1, 4).toUShort(nullptr, 16));
            i += 4;
        } else {
            decoded += image.at(i);
        }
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
{
}

namespace {

// The digits right after `at`, or empty.
QString digitsAt(const QString &line, int at)
{
    int end = at;
    while (end < line.size() && line.at(end).isDigit() && line.at(end).unicode() < 0x80)
        ++end;
    return line.mid(at, end - at);
}

// The version number after the last "App host version: " or "Framework:
// 'Microsoft.NETCore.App', version '" (after `from`) that is followed by a digit.
QString coreVersion(const QString &line, int from)
{
    int best = -1;
    QString digits;
    for (const QLatin1String marker : {QLatin1String("App host version: "),
                                       QLatin1String("Framework: 'Microsoft.NETCore.App', version '")}) {
        for (int at = line.lastIndexOf(marker); at >= from; at = at > 0 ? line.lastIndexOf(marker, at - 1) : -1) {
            const QString found = digitsAt(line, at + marker.size());
            if (!found.isEmpty()) {
                if (at > best) {
                    best = at;
                    digits = found;
                }
                break;
            }
        }
    }
    return digits;
}

// The version number after the first "Framework: 'Microsoft.AspNetCore.App', version '"
// (after `from`) that is followed by a digit.
QString aspVersion(const QString &line, int from)
{
    const QLatin1String marker("Framework: 'Microsoft.AspNetCore.App', version '");
    for (int at = line.indexOf(marker, from); at >= 0; at = line.indexOf(marker, at + 1)) {
        const QString found = digitsAt(line, at + marker.size());
        if (!found.isEmpty())
            return found;
    }
    return QString();
}

} // namespace

bool DotNetCoreDesktopRule::match(const QString &line)
{
    // All three texts follow the event-log channel.
    const int channel = m_eventLog.indexIn(line);
    if (channel < 0)
        return false;
    const int from = channel + m_eventLog.pattern().size();
    if (endOfSequence(line, {QLatin1String("You must install"), QLatin1String(".NET"), QLatin1String("to run this application")},
                      Qt::CaseSensitive, from) >= 0) {
        qInfo() << "match dotnet runtime install message: " << line;
        m_installMessageSeen = true;
    }
    if (m_installMessageSeen && (!coreVersion(line, from).isEmpty() || !aspVersion(line, from).isEmpty())) {
        qInfo() << "match dotnet runtime version message: " << line;
        m_installMessageSeen = false;
        return true;
    }
    return false;
}

ParseResult DotNetCoreDesktopRule::parse(const QString &line)
{
    const int channel = m_eventLog.indexIn(line);
    if (channel < 0)
        return {};
    const int from = channel + m_eventLog.pattern().size();
    const QString core = coreVersion(line, from);
    if (!core.isEmpty())
        return result(MissingComponent, QStringLiteral("dotnetcoredesktop") + core);
    const QString asp = aspVersion(line, from);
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
    // The class id runs from the first "...no class object " to the last " could be
    // created for context" after it, any case.
    const QLatin1String head("err:ole:com_get_class_object no class object ");
    const QLatin1String tail(" could be created for context");
    const int start = line.indexOf(head, 0, Qt::CaseInsensitive);
    const int end = line.lastIndexOf(tail, -1, Qt::CaseInsensitive);
    const QString clsid = start >= 0 && end >= start + head.size() ? line.mid(start + head.size(), end - start - head.size())
                                                                   : QString();
    const QString component = clsid.isEmpty() ? QString() : m_clsidComponents.value(clsid);
    if (component.isEmpty())
        return {};
    return result(MissingComponent, component);
}
