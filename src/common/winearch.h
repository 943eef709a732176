#pragma once

#include <QString>

// What this machine can run of Windows code, and what a Windows executable needs.
//
// Bottles are 64-bit Wine prefixes; they run 64-bit programs everywhere and 32-bit ones
// through Wine's WoW64 only where the kernel runs 32-bit (i386) user code and Debian's
// 32-bit Wine (wine32:i386) is installed. Some kernels are built or booted without
// IA-32 emulation ("ia32_emulation=0"): there every 32-bit loader fails with "Exec format
// error", and a 32-bit program must be refused before anything starts.
namespace WineArch {

// The machine type in a PE file's header.
enum class PeMachine {
    NotPe,   // unreadable, too short, or no "MZ"/"PE\0\0" signature
    X86,     // IMAGE_FILE_MACHINE_I386
    X64,     // IMAGE_FILE_MACHINE_AMD64
    Arm64,   // IMAGE_FILE_MACHINE_ARM64
    Other,   // any other machine type
};

// Reads the machine type of a Windows executable or DLL (only its first headers).
PeMachine peMachine(const QString &path);
// The same for header bytes already in memory (at least up to the PE signature + 6).
PeMachine peMachineOf(const QByteArray &head);
// Whether a Windows executable is a graphical program: its optional header names the
// Windows GUI subsystem (not the console, a driver or anything unreadable).
bool peGuiProgram(const QString &path);
bool peGuiProgramOf(const QByteArray &head);

// Whether 32-bit Windows programs can run on this machine.
enum class Support32 {
    Yes,
    NoKernel, // the kernel refuses i386 executables (IA-32 emulation off)
    NoWine32, // the kernel would run them, but no 32-bit Wine loader is installed
};

// Probed once per process (the override is read at every call): a 32-bit executable of the installed Wine (or the i386 dynamic
// loader) is started with "--version"; ENOEXEC means the kernel runs no 32-bit code.
// "KAVLIN_WINE_NO_32BIT=1" makes the answer NoKernel without probing (the road of a
// machine without 32-bit, taken on one that has it).
Support32 support32();
inline bool runs32Bit() { return support32() == Support32::Yes; }

// Why a 32-bit Windows program cannot run here, in words for the user; empty when it can.
QString no32BitReason();

// The probe itself, on one 32-bit executable: Yes when it ran, NoKernel when the kernel
// refused its format, NoWine32 when it does not exist. Exposed for the tests.
Support32 probeExecutable(const QString &path);

// The architecture a Wine prefix was made for, from the "#arch=" line of its system.reg:
// "win32", "win64", or empty when it has no system.reg yet or no such line.
QString prefixArch(const QString &prefix);

// The Debian 32-bit Wine loader (wine32:i386) and the 64-bit one (wine64).
QString debianWine32Loader();
QString debianWine64Loader();

} // namespace WineArch
