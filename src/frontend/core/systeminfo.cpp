/*
 * Answers questions about the local machine by reading small system files and running lspci, lscpu
 * and dpkg, then parsing their text. The public functions supply the real paths and tool output,
 * while the functions in SystemInfoParts do the parsing on whatever input they get. Two
 * mutex-guarded caches and two function-local statics hold results between calls. systemInfo()
 * gathers the other answers into one object, so its first call may wait for the tools behind
 * hardwareInfo(). Failures show up as empty strings, arrays or objects, which the callers leave
 * out or pass on.
 */
#include "systeminfo.h"

#include "logging.h"

#include <core/ddesktopentry.h>

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QRegularExpression>
#include <QSysInfo>

Q_LOGGING_CATEGORY(logCommon, "tolu.common")

namespace {

// Applied separately to the start and to the run of a tool.
constexpr int toolTimeoutMs = 30000;

// A tool's standard output; nothing when it is missing, and what it wrote so far when it
// does not end in time.
QByteArray toolOutput(const QString &program, const QStringList &args)
{
    QProcess process;
    process.start(program, args, QIODevice::ReadOnly);
    if (!process.waitForStarted(toolTimeoutMs))
        return {};
    // The result of this wait is not checked, so partial output still reaches the parsers. A tool
    // that is still running is killed when process is destroyed at the end of the function.
    process.waitForFinished(toolTimeoutMs);
    return process.readAllStandardOutput();
}

QString firstLineOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // readLine() keeps the line break, so trimmed() is needed before the value is compared or
    // stored.
    return QString::fromUtf8(file.readLine()).trimmed();
}

// Each mutex guards the cache declared right after it. They are separate so that a caller wanting
// a MAC address does not wait while hardwareInfo() runs its tools.
QMutex hardwareMutex;
QJsonObject hardwareCache;
QMutex macMutex;
QString macCache;

} // namespace

namespace SystemInfoParts {

// Replaces the prefix and keeps whatever follows it, so "aarch64_be" becomes "arm64_be" and "i386"
// passes through as it is.
QString debianArchName(const QString &machine)
{
    if (machine.startsWith(QLatin1String("x86_")))
        return QStringLiteral("amd") + machine.mid(4);
    if (machine.startsWith(QLatin1String("aarch")))
        return QStringLiteral("arm") + machine.mid(5);
    return machine;
}

QString osVersionInfo(const QString &osVersionFile)
{
    using Lyr::Core::DDesktopEntry;
    const DDesktopEntry entry(osVersionFile);
    switch (entry.status()) {
    case DDesktopEntry::NoError:
        break;
    case DDesktopEntry::AccessError:
        qWarning().noquote() << "DDesktopEntry" << osVersionFile << "Status Error:" << "AccessError";
        return {};
    case DDesktopEntry::FormatError:
        qWarning().noquote() << "DDesktopEntry" << osVersionFile << "Status Error:" << "FormatError";
        return {};
    }
    const QString group = QStringLiteral("Version");
    // The four values go into one arg() call, which fills all places in a single pass. Chained
    // calls would also replace a "%2" that happened to be part of an earlier value.
    return QStringLiteral("%1,%2,%3,%4")
        .arg(entry.stringValue(QStringLiteral("SystemName"), group),
             entry.stringValue(QStringLiteral("EditionName"), group),
             entry.stringValue(QStringLiteral("MajorVersion"), group),
             entry.stringValue(QStringLiteral("MinorVersion"), group));
}

QString firstMacAddress(const QString &netClassDir)
{
    const QDir dir(netClassDir);
    // Sorting by name makes the choice among several interfaces repeatable, since the first
    // address of each list wins.
    const QStringList interfaces =
        dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    QStringList wired;
    QStringList wireless;
    for (const QString &name : interfaces) {
        const QString folder = dir.filePath(name);
        if (!QFileInfo::exists(folder + QStringLiteral("/device"))) {
            qCDebug(logCommon).noquote() << "Skipping interface: " + name;
            continue;
        }
        const QString address = firstLineOf(folder + QStringLiteral("/address"));
        // Six pairs of hexadecimal digits and five colons make 17 characters. This drops the empty
        // string of an unreadable file as well as longer hardware addresses, such as the 20-byte
        // ones of InfiniBand.
        if (address.size() != 17 || !address.contains(QLatin1Char(':')))
            continue;
        if (QFileInfo::exists(folder + QStringLiteral("/wireless")))
            wireless << address.toUpper();
        else
            wired << address.toUpper();
    }
    qCDebug(logCommon) << "Wired MACs: " << wired;
    qCDebug(logCommon) << "Wireless MACs: " << wireless;
    // The lists are filled completely before choosing, so a wired interface wins even when a
    // wireless one sorts before it.
    if (!wired.isEmpty())
        return wired.first();
    return wireless.isEmpty() ? QString() : wireless.first();
}

// Walks the output line by line, holding the current device in name and driver until a blank line
// or the end of the output completes it. Devices of other kinds never set name and so leave no
// entry.
QJsonArray graphicsDevices(const QByteArray &lspciOutput)
{
    // Matches the unindented first line of a device, for example "00:02.0 VGA compatible
    // controller: ...". The indented detail lines cannot match, because the pattern wants a word
    // character at the start.
    static const QRegularExpression header(QStringLiteral("^\\w+:\\w+.*((Display controller)|VGA|3D).*"));
    static const QString driverTag = QStringLiteral("Kernel driver in use: ");
    QJsonArray devices;
    QString name;
    QString driver;
    // Clears both values even when nothing was added, so a driver cannot carry over to the next
    // device. A graphics device without a driver line is kept with an empty "module".
    const auto flush = [&]() {
        if (!name.isEmpty())
            devices.append(QJsonObject{{QStringLiteral("gpu"), name}, {QStringLiteral("module"), driver}});
        name.clear();
        driver.clear();
    };
    const QStringList lines = QString::fromUtf8(lspciOutput).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        if (line.trimmed().isEmpty()) {
            flush();
        } else if (header.match(line).hasMatch()) {
            // Cuts off the slot before the first space: "00:02.0 VGA compatible controller: X"
            // leaves "VGA compatible controller: X".
            name = line.mid(line.indexOf(QLatin1Char(' ')) + 1).trimmed();
        } else if (!name.isEmpty() && line.contains(driverTag)) {
            // Reached only inside a graphics device. The first ": " of the line is the one in the
            // tag, so "Kernel driver in use: i915" gives "i915".
            driver = line.mid(line.indexOf(QStringLiteral(": ")) + 2);
        }
    }
    // Adds the last device when the output does not end in a blank line; otherwise name is already
    // empty and this does nothing.
    flush();
    return devices;
}

// Takes the text after the first colon of a line that begins with "Model name:". If several lines
// do, the last one wins; with none the result is empty.
QString cpuModel(const QByteArray &lscpuOutput)
{
    QString model;
    const QStringList lines = QString::fromUtf8(lscpuOutput).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        if (line.startsWith(QLatin1String("Model name:")))
            model = line.mid(line.indexOf(QLatin1Char(':')) + 1).trimmed();
    }
    return model;
}

QString upstreamVersion(const QByteArray &dpkgStatusOutput)
{
    QString version;
    const QStringList lines = QString::fromUtf8(dpkgStatusOutput).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        if (line.startsWith(QLatin1String("Version:")))
            version = line.mid(line.indexOf(QLatin1Char(':')) + 1).trimmed();
    }
    // Cuts at the first hyphen and keeps an epoch: "1:22.3.6-1" gives "1:22.3.6". An empty
    // version, as when the package is unknown, stays empty.
    return version.section(QLatin1Char('-'), 0, 0);
}

} // namespace SystemInfoParts

QString machineArch()
{
    return SystemInfoParts::debianArchName(QSysInfo::currentCpuArchitecture());
}

bool isAmd64()
{
    // Initialising a local static is thread-safe, so concurrent first calls need no mutex here.
    static const bool amd64 = machineArch() == QLatin1String("amd64");
    return amd64;
}

QString osVersionInfo()
{
    return SystemInfoParts::osVersionInfo(QStringLiteral("/etc/os-version"));
}

QString machineId()
{
    QFile file(QStringLiteral("/etc/machine-id"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).trimmed();
}

QString macAddresses()
{
    QMutexLocker lock(&macMutex);
    // The lock is held during the scan, so a second caller waits and then finds the address in the
    // cache.
    if (macCache.isEmpty())
        macCache = SystemInfoParts::firstMacAddress(QStringLiteral("/sys/class/net"));
    return macCache;
}

QJsonObject hardwareInfo()
{
    // Locked, so that two first calls on different threads run the tools once.
    QMutexLocker lock(&hardwareMutex);
    // An empty object means "not known yet", so a run that found nothing is repeated by the next
    // call.
    if (!hardwareCache.isEmpty())
        return hardwareCache;

    QJsonObject hardware;
    // The three tools run one after another while the lock is held, so other callers wait until
    // all of them are done.
    const QJsonArray gpus = SystemInfoParts::graphicsDevices(toolOutput(QStringLiteral("lspci"), {QStringLiteral("-vv")}));
    const QString cpu = SystemInfoParts::cpuModel(toolOutput(QStringLiteral("lscpu"), {}));
    QString nvidia;
    if (QFileInfo(QStringLiteral("/sys/module/nvidia/version")).isFile())
        nvidia = firstLineOf(QStringLiteral("/sys/module/nvidia/version"));
    const QString mesa = SystemInfoParts::upstreamVersion(
        toolOutput(QStringLiteral("dpkg"), {QStringLiteral("-s"), QStringLiteral("libglx-mesa0")}));

    // Empty values are left out instead of being stored as empty strings. When everything failed,
    // the object therefore stays empty and does not count as cached.
    if (!nvidia.isEmpty())
        hardware.insert(QStringLiteral("nvidia"), nvidia);
    if (!mesa.isEmpty())
        hardware.insert(QStringLiteral("mesa"), mesa);
    if (!cpu.isEmpty())
        hardware.insert(QStringLiteral("cpu"), cpu);
    if (!gpus.isEmpty())
        hardware.insert(QStringLiteral("gpus"), gpus);
    qDebug().noquote() << "hardware:" << QJsonDocument(hardware).toJson(QJsonDocument::Compact);
    hardwareCache = hardware;
    return hardware;
}

QJsonObject systemInfo()
{
    // Keeps what the first call found, including empty parts: a hardwareInfo() that was empty then
    // is not asked again through this function.
    static const QJsonObject info{
        {QStringLiteral("hardware"), hardwareInfo()},
        {QStringLiteral("os"), osVersionInfo()},
        {QStringLiteral("arch"), machineArch()},
        {QStringLiteral("machine_id"), machineId()},
    };
    return info;
}

void forEachProcessEnvironment(
    const QString &procFolder,
    const std::function<void(const QString &pidFolder, const QList<QByteArray> &environment)> &visit)
{
    const QStringList names = QDir(procFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        // Accepts names made of the digits 0 to 9 alone, so "1234" is visited while "self" and
        // "sys" are passed over.
        bool isPid = !name.isEmpty();
        for (const QChar c : name)
            isPid = isPid && c >= QLatin1Char('0') && c <= QLatin1Char('9');
        if (!isPid)
            continue;
        const QString folder = procFolder + QLatin1Char('/') + name;
        // Gone meanwhile, or another user's process: nothing to read.
        QFile environ(folder + QStringLiteral("/environ"));
        if (!environ.open(QIODevice::ReadOnly))
            continue;
        // Every entry in environ normally ends with a zero byte, so "A=1\0B=2\0" gives "A=1",
        // "B=2" and an empty last item. The visitor must cope with empty entries.
        visit(folder, environ.readAll().split('\0'));
    }
}
