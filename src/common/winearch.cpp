#include "winearch.h"

#include "safefiles.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace WineArch {

namespace {

// Headers of hostile files are read with bounds: the PE header must start in the first
// 64 KiB, as every linker puts it there.
constexpr qint64 maxPeOffset = 64 * 1024;

quint16 le16(const char *p)
{
    return qFromLittleEndian<quint16>(reinterpret_cast<const uchar *>(p));
}

quint32 le32(const char *p)
{
    return qFromLittleEndian<quint32>(reinterpret_cast<const uchar *>(p));
}

PeMachine machineOf(quint16 machine)
{
    switch (machine) {
    case 0x014c:
        return PeMachine::X86;
    case 0x8664:
        return PeMachine::X64;
    case 0xaa64:
        return PeMachine::Arm64;
    default:
        return PeMachine::Other;
    }
}

} // namespace

PeMachine peMachineOf(const QByteArray &head)
{
    if (head.size() < 0x40 || head[0] != 'M' || head[1] != 'Z')
        return PeMachine::NotPe;
    const quint32 offset = le32(head.constData() + 0x3c);
    if (offset > maxPeOffset || qint64(offset) + 6 > head.size())
        return PeMachine::NotPe;
    const char *pe = head.constData() + offset;
    if (pe[0] != 'P' || pe[1] != 'E' || pe[2] != 0 || pe[3] != 0)
        return PeMachine::NotPe;
    return machineOf(le16(pe + 4));
}

bool peGuiProgramOf(const QByteArray &head)
{
    if (peMachineOf(head) == PeMachine::NotPe)
        return false;
    // The optional header follows the signature (4 bytes) and the file header (20 bytes);
    // its subsystem field is at the same place for 32- and 64-bit programs.
    const qint64 subsystemAt = qint64(le32(head.constData() + 0x3c)) + 24 + 68;
    if (subsystemAt + 2 > head.size())
        return false;
    const quint16 optionalHeaderSize = le16(head.constData() + le32(head.constData() + 0x3c) + 20);
    if (optionalHeaderSize < 70)
        return false;
    return le16(head.constData() + subsystemAt) == 2; // IMAGE_SUBSYSTEM_WINDOWS_GUI
}

bool peGuiProgram(const QString &path)
{
    QByteArray head;
    if (SafeFiles::read(path, maxPeOffset + 24 + 70, &head,
                        SafeFiles::FollowLink | SafeFiles::AnyOwner | SafeFiles::AnyLinkCount | SafeFiles::Head)
        != SafeFiles::Outcome::Done)
        return false;
    return peGuiProgramOf(head);
}

PeMachine peMachine(const QString &path)
{
    // A program the user chose may be a link, and a system file; only a regular file is
    // read, never a pipe (which would wait) or a device.
    QByteArray head;
    if (SafeFiles::read(path, maxPeOffset + 6, &head,
                        SafeFiles::FollowLink | SafeFiles::AnyOwner | SafeFiles::AnyLinkCount | SafeFiles::Head)
        != SafeFiles::Outcome::Done)
        return PeMachine::NotPe;
    return peMachineOf(head);
}

QString prefixArch(const QString &prefix)
{
    // The prefix's file, which its programs can replace: a link, a pipe or a device there
    // is not read. Wine writes the line right after the header; a few lines are enough.
    QByteArray head;
    if (SafeFiles::readBelow(prefix, QStringLiteral("system.reg"), 8 * 256, &head, SafeFiles::Head)
        != SafeFiles::Outcome::Done)
        return QString();
    const QList<QByteArray> lines = head.split('\n');
    for (int i = 0; i < 8 && i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).left(256).trimmed();
        if (line.startsWith("#arch=")) {
            const QByteArray arch = line.mid(6);
            if (arch == "win32" || arch == "win64")
                return QString::fromLatin1(arch);
            return QString();
        }
    }
    return QString();
}

QString debianWine32Loader()
{
    return QStringLiteral("/usr/lib/wine/wine");
}

QString debianWine64Loader()
{
    return QStringLiteral("/usr/lib/wine/wine64");
}

Support32 probeExecutable(const QString &path)
{
    const QByteArray file = QFile::encodeName(path);
    if (access(file.constData(), X_OK) != 0)
        return Support32::NoWine32;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    char *argv[] = {const_cast<char *>(file.constData()), const_cast<char *>("--version"), nullptr};
    pid_t pid = 0;
    // glibc's posix_spawn reports the error of the child's execve, so a kernel without
    // IA-32 emulation shows as ENOEXEC here and nothing runs.
    const int error = posix_spawn(&pid, file.constData(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error == ENOEXEC)
        return Support32::NoKernel;
    if (error != 0)
        return Support32::NoWine32;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A 32-bit loader that starts but ends by a signal is as unusable as one that does
    // not start; its own exit code ("--version" prints and exits 0) is not required.
    return WIFEXITED(status) ? Support32::Yes : Support32::NoWine32;
}

Support32 support32()
{
    // The override is read at every call (a test sets it for one case); the probe runs once.
    if (qEnvironmentVariable("KAVLIN_WINE_NO_32BIT") == QLatin1String("1"))
        return Support32::NoKernel;
    static const Support32 answer = [] {
        // Debian's 32-bit loader first; without wine32 the i386 dynamic loader still tells
        // whether the kernel would run 32-bit code at all.
        const Support32 wine = probeExecutable(debianWine32Loader());
        if (wine != Support32::NoWine32)
            return wine;
        for (const char *ld : {"/lib/ld-linux.so.2", "/usr/lib/i386-linux-gnu/ld-linux.so.2"}) {
            if (probeExecutable(QString::fromLatin1(ld)) == Support32::NoKernel)
                return Support32::NoKernel;
        }
        return Support32::NoWine32;
    }();
    return answer;
}

QString no32BitReason()
{
    switch (support32()) {
    case Support32::Yes:
        return QString();
    case Support32::NoKernel:
        return QCoreApplication::translate(
            "WineArch",
            "This is a 32-bit Windows program, and this computer's Linux kernel does not run 32-bit "
            "programs (IA-32 emulation is off). Only 64-bit Windows programs can run here. To run "
            "32-bit programs, start Linux with the boot option \"ia32_emulation=1\" (or use a kernel "
            "built with IA-32 emulation).");
    case Support32::NoWine32:
        return QCoreApplication::translate(
            "WineArch",
            "This is a 32-bit Windows program, and the 32-bit part of Wine is not installed. Install it "
            "with \"dpkg --add-architecture i386 && apt-get update && apt-get install wine32:i386\".");
    }
    return QString();
}

} // namespace WineArch
