#pragma once

#include <dxchecker.h>

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>

// What the bottle settings window decides without any widget: the value tables of its
// combo boxes, the reading of a bottle configuration, and the rules that show, hide or
// force controls.
namespace BottleSettingsRules {

// Configuration value -> combo text ("gl" -> "opengl", "gdi", "vulkan"), in key order.
const QMap<QString, QString> &rendererTable();
// "win11" -> "Windows 11", ...; and the combo items in their shown order.
const QMap<QString, QString> &windowsVersionTable();
const QStringList &windowsVersionItems();
// The configuration value of a combo text; empty when none has that text.
QString keyForText(const QMap<QString, QString> &table, const QString &text);

// The values of the basic configuration page, as the bottle configuration holds them.
struct BasicConfig {
    int dpi = 0;
    QString renderer;
    QString windows; // "winxp64" read as "winxp"
    bool cpuRendering = false;
    bool discreteGpu = true;
    bool memOptimized = true;
    bool ntsync = false;
    QString dxvk;
    QString vkd3d;
    QString runner;
};
BasicConfig basicConfig(const QJsonObject &config);

// Rows of the renderer group for a renderer combo text; known is false for a text the
// rule does not know (the rows stay as they are).
struct RendererRows {
    bool known = false;
    bool discreteGpuVisible = false;
    bool cpuRenderingVisible = false;
};
RendererRows rendererRows(const QString &rendererText);

// A GE-Proton runner: the name starts with "ge-proton" or "kavlin-ge-proton".
bool isGeProtonRunner(const QString &runner);
// What is shown beside the runner's name: the Wine version its "wine --version" printed
// ("wine-8.0 (Debian 8.0~repack-4)" gives "Wine 8.0"), the text itself when it is of
// another form, empty for none.
QString runnerVersionText(const QString &wineVersion);

// What the NTSync row needs to be shown for a runner.
enum class NtSyncNeed { Never, KernelModule, KernelModuleAndStagingPackage };
NtSyncNeed ntSyncNeed(const QString &runner);
// The package the staging runner needs for NTSync.
QString ntSyncStagingDependency();

// Rows of the runner group for a runner and the machine's answers to ntSyncNeed.
struct RunnerRows {
    bool memRowVisible = true;
    bool memForcedOn = false; // checked and disabled
    bool ntsyncRowVisible = false;
};
RunnerRows runnerRows(const QString &runner, bool kernelModule, bool stagingPackage);

// Installed names first, then the supported names that are not installed.
QStringList componentChoices(const QStringList &installed, const QStringList &supported);
// The DXVK versions a driver can carry: with Supportv1, names whose version part
// (lower-case letters and hyphens removed) starts with "2" are dropped.
QStringList dxvkVersionsFor(const QStringList &names, DxvkSupportResult support);

// The program objects of "External_Programs" in key order, the remembered one (when found)
// swapped with the first.
QList<QJsonObject> orderedPrograms(const QJsonObject &externalPrograms, const QString &rememberedId);

// The local files among dropped URLs that a bottle takes as programs (".exe", ".msi",
// ".bat", any case), existing ones only.
QStringList droppedExecutables(const QList<QUrl> &urls);

// Blocking probes (run them off the GUI thread): the ntsync kernel module exists
// ("modinfo -n ntsync" exits with 0 within 10 s); the file is a 32-bit PE ("file --brief"
// says "PE32 executable" within 30 s).
bool ntSyncModuleAvailable();
bool is32BitPe(const QString &path);

} // namespace BottleSettingsRules
