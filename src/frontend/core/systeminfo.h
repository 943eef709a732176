#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>

// What the program knows about the machine it runs on. Nothing here fails: what cannot be
// read is left empty. The answers are cached for the life of the process (see each
// function); every function may be called from any thread.

// The Debian architecture name of the processor the program runs on: Qt's name of it with "x86_"
// turned into "amd" ("x86_64" gives "amd64") and "aarch" into "arm" ("aarch64" gives
// "arm64"); any other name unchanged.
QString machineArch();

// machineArch() is "amd64" (computed once).
bool isAmd64();

// "SystemName,EditionName,MajorVersion,MinorVersion" from the "Version" group of
// "/etc/os-version"; empty (with a warning) when that file cannot be read.
QString osVersionInfo();

// The machine id of "/etc/machine-id", or empty.
QString machineId();

// One MAC address ("00:1A:2B:3C:4D:5E"): the first wired interface's by name, else the
// first wireless one's; interfaces without a device (loopback, bridges) are skipped. A
// found address is cached; without one every call scans again.
QString macAddresses();

// {"cpu", "gpus": [{"gpu", "module"}], "nvidia", "mesa"}, each key only when it has a value,
// from "lscpu", "lspci -vv", "/sys/module/nvidia/version" and the version of the package
// "libglx-mesa0". Kept once it is not empty; the first call can take a while (each tool
// may take up to 30 s).
QJsonObject hardwareInfo();

// {"hardware": hardwareInfo(), "os": osVersionInfo(), "arch": machineArch(),
//  "machine_id": machineId()}, built once per process.
QJsonObject systemInfo();

// Calls visit with the folder ("/proc/<pid>") and the environment ("NAME=value" entries)
// of every process in the /proc folder that this user may read; processes of other users
// and ones that end meanwhile are left out. Not cached.
void forEachProcessEnvironment(
    const QString &procFolder,
    const std::function<void(const QString &pidFolder, const QList<QByteArray> &environment)> &visit);

// The pieces of the functions above, on given input, for tests.
namespace SystemInfoParts {
QString debianArchName(const QString &machine);
QString osVersionInfo(const QString &osVersionFile);
// The scan of macAddresses() over a folder laid out like "/sys/class/net".
QString firstMacAddress(const QString &netClassDir);
QJsonArray graphicsDevices(const QByteArray &lspciOutput);
QString cpuModel(const QByteArray &lscpuOutput);
// The upstream part of the "Version:" of "dpkg -s" output ("22.3.6-1" gives "22.3.6").
QString upstreamVersion(const QByteArray &dpkgStatusOutput);
} // namespace SystemInfoParts
