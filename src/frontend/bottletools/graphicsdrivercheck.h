#pragma once

#include <QJsonArray>
#include <QStringList>

// Whether the 32-bit (i386) Vulkan driver that fits the machine's graphics devices is
// installed, as a 32-bit program under a GE-Proton runner needs it. Each function runs
// the distribution's tools and waits for them (up to 30 s each): call them off the GUI
// thread. "False" also stands for every case the check cannot tell.

// "apt policy libvulkan1:i386" prints anything: the package sources offer the package.
bool hasI386VulkanInRepository();
// dpkg says every package is installed (status "ii"); a tool that did not start or did
// not end in time counts as not installed.
bool arePackagesInstalled(const QStringList &packages);
bool isI386VulkanDriverInstalled();

namespace GraphicsDriverRules {
const QStringList &nvidiaPackages();
const QStringList &mesaPackages();
// The package set to ask for, from the "gpus" array of the hardware information; empty
// when the devices alone answer "not installed" (nothing usable, an NVIDIA device
// without the nvidia module, a device on the radeon module).
QStringList driverPackagesFor(const QJsonArray &gpus);
} // namespace GraphicsDriverRules
