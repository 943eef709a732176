/*
 * Turns configuration values, runner names and machine answers into plain results that a window
 * can apply to its controls. Most functions work only on their arguments. The exceptions are the
 * check of dropped files, which looks at the disk, and two probes that start command-line tools
 * through one shared helper. For NTSync, the need is found from the runner's name, the machine is
 * asked, and the answers go into the row rules.
 */
#include "bottlesettingsrules.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>

namespace BottleSettingsRules {

const QMap<QString, QString> &rendererTable()
{
    static const QMap<QString, QString> table{{QStringLiteral("gl"), QStringLiteral("opengl")},
                                              {QStringLiteral("gdi"), QStringLiteral("gdi")},
                                              {QStringLiteral("vulkan"), QStringLiteral("vulkan")}};
    return table;
}

const QMap<QString, QString> &windowsVersionTable()
{
    static const QMap<QString, QString> table{{QStringLiteral("win11"), QStringLiteral("Windows 11")},
                                              {QStringLiteral("win10"), QStringLiteral("Windows 10")},
                                              {QStringLiteral("win81"), QStringLiteral("Windows 8.1")},
                                              {QStringLiteral("win7"), QStringLiteral("Windows 7")},
                                              {QStringLiteral("winxp"), QStringLiteral("Windows XP")}};
    return table;
}

// A separate list is needed because QMap sorts its keys as text: win10, win11, win7, win81, winxp.
// The texts must match the table's values exactly, or keyForText finds no key for a chosen item.
const QStringList &windowsVersionItems()
{
    static const QStringList items{QStringLiteral("Windows 11"), QStringLiteral("Windows 10"),
                                   QStringLiteral("Windows 8.1"), QStringLiteral("Windows 7"),
                                   QStringLiteral("Windows XP")};
    return items;
}

QString keyForText(const QMap<QString, QString> &table, const QString &text)
{
    for (auto it = table.begin(); it != table.end(); ++it) {
        if (it.value() == text)
            return it.key();
    }
    return {};
}

// A missing "Parameters" object reads as an empty one, so each value in it falls back to its
// default: discrete GPU and memory optimisation on, CPU rendering and NTSync off, DPI 0.
BasicConfig basicConfig(const QJsonObject &config)
{
    BasicConfig basic;
    const QJsonObject parameters = config.value(QStringLiteral("Parameters")).toObject();
    basic.dpi = parameters.value(QStringLiteral("custom_dpi")).toInt();
    basic.renderer = parameters.value(QStringLiteral("renderer")).toString();
    basic.windows = config.value(QStringLiteral("Windows")).toString();
    // The version table has no "winxp64" key, so without this step a lookup there would find no
    // text.
    if (basic.windows == QLatin1String("winxp64"))
        basic.windows = QStringLiteral("winxp");
    basic.cpuRendering = parameters.value(QStringLiteral("cpu_rendering")).toBool(false);
    basic.discreteGpu = parameters.value(QStringLiteral("discrete_gpu")).toBool(true);
    basic.memOptimized = parameters.value(QStringLiteral("mem_optimized")).toBool(true);
    basic.ntsync = parameters.value(QStringLiteral("ntsync")).toBool(false);
    basic.dxvk = config.value(QStringLiteral("DXVK")).toString();
    basic.vkd3d = config.value(QStringLiteral("VKD3D")).toString();
    basic.runner = config.value(QStringLiteral("Runner")).toString();
    return basic;
}

RendererRows rendererRows(const QString &rendererText)
{
    if (rendererText == QLatin1String("vulkan"))
        return {true, true, false};
    if (rendererText == QLatin1String("opengl"))
        return {true, false, true};
    if (rendererText == QLatin1String("gdi"))
        return {true, false, false};
    // An unlisted text leaves known false, so the two visibility flags carry no meaning.
    return {};
}

QString runnerVersionText(const QString &wineVersion)
{
    static const QRegularExpression wine(QStringLiteral("^wine-(\\S+)"));
    // Trimming comes first, so leading blank lines cannot become the chosen line. "wine-9.0-rc1"
    // followed by more lines gives "Wine 9.0-rc1", since the capture runs to the first white
    // space.
    const QString text = wineVersion.trimmed().section(QLatin1Char('\n'), 0, 0);
    const QRegularExpressionMatch match = wine.match(text);
    return match.hasMatch() ? QStringLiteral("Wine ") + match.captured(1) : text;
}

bool isGeProtonRunner(const QString &runner)
{
    return runner.startsWith(QLatin1String("ge-proton")) || runner.startsWith(QLatin1String("kavlin-ge-proton"));
}

// Names are compared whole, so "kavlin-ge-proton9" gets Never although isGeProtonRunner accepts
// it.
NtSyncNeed ntSyncNeed(const QString &runner)
{
    if (runner == QLatin1String("kavlin-ge-proton10"))
        return NtSyncNeed::KernelModule;
    if (runner == QLatin1String("kavlin-wine-staging"))
        return NtSyncNeed::KernelModuleAndStagingPackage;
    return NtSyncNeed::Never;
}

QString ntSyncStagingDependency()
{
    return QStringLiteral("kavlin-wine-staging (>= 11.0kavlin8)");
}

// The two machine answers matter only where ntSyncNeed asks for them. For "kavlin-wine-staging"
// with the module but no package, the memory row stays visible and the NTSync row is hidden.
RunnerRows runnerRows(const QString &runner, bool kernelModule, bool stagingPackage)
{
    RunnerRows rows;
    rows.memForcedOn = runner == QLatin1String("kavlin-wine6-stable");
    rows.memRowVisible = !runner.contains(QLatin1String("proton"));
    switch (ntSyncNeed(runner)) {
    case NtSyncNeed::Never:
        rows.ntsyncRowVisible = false;
        break;
    case NtSyncNeed::KernelModule:
        rows.ntsyncRowVisible = kernelModule;
        break;
    case NtSyncNeed::KernelModuleAndStagingPackage:
        rows.ntsyncRowVisible = kernelModule && stagingPackage;
        break;
    }
    return rows;
}

QStringList componentChoices(const QStringList &installed, const QStringList &supported)
{
    QStringList names = installed;
    for (const QString &name : supported) {
        if (!installed.contains(name))
            names << name;
    }
    return names;
}

QStringList dxvkVersionsFor(const QStringList &names, DxvkSupportResult support)
{
    if (support != DxvkSupportResult::Supportv1)
        return names;
    static const QRegularExpression letters(QStringLiteral("[a-z-]"));
    QStringList kept;
    for (const QString &name : names) {
        // The removal works on a copy, so the kept name stays whole. "dxvk-2.3" becomes "2.3" and
        // is dropped, while "dxvk-1.10.3" becomes "1.10.3" and stays.
        if (!QString(name).remove(letters).startsWith(QLatin1Char('2')))
            kept << name;
    }
    return kept;
}

QList<QJsonObject> orderedPrograms(const QJsonObject &externalPrograms, const QString &rememberedId)
{
    QList<QJsonObject> programs;
    for (auto it = externalPrograms.begin(); it != externalPrograms.end(); ++it)
        programs << it.value().toObject();
    if (!rememberedId.isEmpty()) {
        for (int i = 0; i < programs.size(); ++i) {
            if (programs.at(i).value(QStringLiteral("id")).toString() == rememberedId) {
                // This is a swap, not a move to the front: programs A, B, C with C remembered
                // become C, B, A. With no match the key order stands.
                programs.swapItemsAt(0, i);
                break;
            }
        }
    }
    return programs;
}

QStringList droppedExecutables(const QList<QUrl> &urls)
{
    QStringList files;
    for (const QUrl &url : urls) {
        if (!url.isValid() || !url.isLocalFile())
            continue;
        const QFileInfo info(url.toLocalFile());
        const QString suffix = info.suffix().toLower();
        if (info.isFile()
            && (suffix == QLatin1String("exe") || suffix == QLatin1String("msi") || suffix == QLatin1String("bat")))
            files << info.absoluteFilePath();
    }
    return files;
}

namespace {
struct ToolResult {
    bool finished = false;
    int exitCode = -1;
    QByteArray out;
};

// Blocks the calling thread. The timeout applies to starting and to finishing separately, so a
// call can last about twice that long, plus a second after a kill.
ToolResult runTool(const QString &program, const QStringList &args, int timeoutMs)
{
    ToolResult result;
    QProcess process;
    process.start(program, args);
    // A tool that is not installed ends here with finished still false, which both probes turn
    // into a "no".
    if (!process.waitForStarted(timeoutMs))
        return result;
    result.finished = process.waitForFinished(timeoutMs);
    if (!result.finished) {
        process.kill();
        process.waitForFinished(1000);
        return result;
    }
    result.out = process.readAllStandardOutput();
    // After a crash the exit code stays -1, so it cannot pass for the success code 0.
    if (process.exitStatus() == QProcess::NormalExit)
        result.exitCode = process.exitCode();
    return result;
}
} // namespace

bool ntSyncModuleAvailable()
{
    const ToolResult run = runTool(QStringLiteral("modinfo"), {QStringLiteral("-n"), QStringLiteral("ntsync")}, 10000);
    return run.finished && run.exitCode == 0;
}

bool is32BitPe(const QString &path)
{
    // The "--" ends the options, so a path that begins with a hyphen is still taken as a file
    // name.
    const ToolResult run = runTool(QStringLiteral("file"), {QStringLiteral("--brief"), QStringLiteral("--"), path}, 30000);
    QByteArray out = run.out;
    const int nul = out.indexOf('\0');
    if (nul >= 0)
        out.truncate(nul);
    // A 64-bit program is described as "PE32+ executable", which does not contain the searched
    // text because of the plus sign, so it gives false.
    return run.finished && QString::fromUtf8(out).contains(QLatin1String("PE32 executable"));
}

} // namespace BottleSettingsRules
