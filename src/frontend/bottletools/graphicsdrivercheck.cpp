/*
 * Decides whether the 32-bit Vulkan driver for this machine is installed, by combining answers
 * from apt, the hardware information and dpkg-query. The last function chains the steps: apt must
 * know the i386 loader, the device list is turned into a package set, and dpkg must report that
 * whole set as installed. An empty package set means "no" and ends the chain before dpkg is
 * started. The package lists are constants, so calls share no changing state.
 */
#include "graphicsdrivercheck.h"

#include <core/packagequeries.h>
#include <core/systeminfo.h>

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace GraphicsDriverRules {

const QStringList &nvidiaPackages()
{
    static const QStringList packages{
        QStringLiteral("nvidia-vulkan-common:amd64"), QStringLiteral("nvidia-vulkan-icd:amd64"),
        QStringLiteral("nvidia-vulkan-icd:i386"), QStringLiteral("nvidia-driver-full")};
    return packages;
}

const QStringList &mesaPackages()
{
    static const QStringList packages{
        QStringLiteral("mesa-vulkan-drivers:amd64"), QStringLiteral("libvulkan1:amd64"),
        QStringLiteral("libglx-mesa0:amd64"),        QStringLiteral("libgl1-mesa-dri:amd64"),
        QStringLiteral("mesa-vulkan-drivers:i386"),  QStringLiteral("libvulkan1:i386"),
        QStringLiteral("libglx-mesa0:i386"),         QStringLiteral("libgl1-mesa-dri:i386")};
    return packages;
}

QStringList driverPackagesFor(const QJsonArray &gpus)
{
    if (gpus.isEmpty()) {
        qWarning() << "No GPU info found";
        return {};
    }
    int count = 0;
    bool nvidia = false;
    // One unsuitable device settles the answer for the whole machine, whatever else is listed. An
    // "NVIDIA ..." device on module "nvidia" followed by an Intel one on "i915" gives the NVIDIA
    // set; the same NVIDIA device on "nouveau" returns the empty list at once.
    for (const QJsonValue &entry : gpus) {
        if (!entry.isObject()) {
            qWarning().noquote() << QJsonDocument(QJsonArray{entry}).toJson(QJsonDocument::Compact) << ": not a object?";
            continue;
        }
        // Counts the usable entries, so an array holding no objects is caught after the loop and
        // does not fall through to the Mesa set.
        ++count;
        const QString name = entry.toObject().value(QStringLiteral("gpu")).toString().toLower();
        const QString module = entry.toObject().value(QStringLiteral("module")).toString();
        qInfo().noquote() << "GPU " << count << ": " << name << " -> " << module;
        if (name.contains(QLatin1String("nvidia"))) {
            if (module.contains(QLatin1String("nvidia"))) {
                nvidia = true;
                continue;
            }
            qInfo().noquote() << "No nvidia module found, using module: " << module;
            return {};
        }
        if (module == QLatin1String("radeon")) {
            qInfo() << "Don't support because using radeon module for AMD GPU";
            return {};
        }
    }
    if (count == 0) {
        qWarning() << "No GPU info found?";
        return {};
    }
    return nvidia ? nvidiaPackages() : mesaPackages();
}

} // namespace GraphicsDriverRules

bool hasI386VulkanInRepository()
{
    QProcess apt;
    apt.start(QStringLiteral("apt"), {QStringLiteral("policy"), QStringLiteral("libvulkan1:i386")});
    if (!apt.waitForStarted(30000))
        return false;
    // The output is read before the kill, so a slow apt that has already named the package still
    // gives a "yes".
    if (!apt.waitForFinished(30000)) {
        // What arrived in time still counts.
        const QByteArray early = apt.readAllStandardOutput();
        apt.kill();
        apt.waitForFinished(1000);
        return !early.trimmed().isEmpty();
    }
    return !apt.readAllStandardOutput().trimmed().isEmpty();
}

bool arePackagesInstalled(const QStringList &packages)
{
    // Nothing asked for counts as installed. A caller for whom an empty list means "unsupported"
    // has to test for that itself, as isI386VulkanDriverInstalled() does.
    if (packages.isEmpty())
        return true;
    QStringList args;
    if (!dpkgAdminDir().isEmpty())
        args << QStringLiteral("--admindir=") + dpkgAdminDir();
    // One line per package: its name and dpkg's status abbreviation: the wanted action, the
    // state and the error flag ("ii " when installed, "hi " when installed and held).
    args << QStringLiteral("-W") << QStringLiteral("-f=${binary:Package} ${db:Status-Abbrev}\\n")
         << QStringLiteral("--") << packages;
    QProcess dpkg;
    dpkg.start(QStringLiteral("dpkg-query"), args);
    const bool finished = dpkg.waitForStarted(30000) && dpkg.waitForFinished(30000);
    if (!finished) {
        dpkg.kill();
        dpkg.waitForFinished(1000);
        qWarning() << "dpkg -s failed";
        qWarning() << "dpkg-query did not run to its end";
        return false;
    }
    int installed = 0;
    const QList<QByteArray> lines = dpkg.readAllStandardOutput().split('\n');
    for (const QByteArray &line : lines) {
        // Package names hold no blank: the abbreviation follows the first one.
        const int blank = line.indexOf(' ');
        // Skips the empty piece that split() leaves after the last newline.
        if (blank < 0)
            continue;
        // For "libvulkan1:i386 ii " the blank is at 15 and the rest is "ii ": wanted, installed,
        // no error, so it counts. "rc " (removed, configuration left) fails the first two tests.
        const QByteArray abbrev = line.mid(blank + 1);
        const bool kept = abbrev.startsWith('i') || abbrev.startsWith('h');
        const bool unpackedAndConfigured = abbrev.size() >= 2 && abbrev.at(1) == 'i';
        const bool noError = abbrev.size() < 3 || abbrev.at(2) == ' ';
        if (kept && unpackedAndConfigured && noError)
            ++installed;
    }
    // The exit code alone does not prove installation, since dpkg-query also lists removed
    // packages whose configuration remains; hence the count.
    if (dpkg.exitStatus() == QProcess::NormalExit && dpkg.exitCode() == 0 && installed == packages.size())
        return true;
    qWarning() << "dpkg -s failed";
    qWarning().noquote() << QString::fromUtf8(dpkg.readAllStandardError());
    return false;
}

bool isI386VulkanDriverInstalled()
{
    if (!hasI386VulkanInRepository()) {
        qWarning() << "No i386 version of vulkan driver in the repository";
        return false;
    }
    const QStringList packages =
        GraphicsDriverRules::driverPackagesFor(hardwareInfo().value(QStringLiteral("gpus")).toArray());
    return !packages.isEmpty() && arePackagesInstalled(packages);
}
