#pragma once

#include <QString>

namespace Lyr {
namespace Core {

// What the operating system says about itself. Read from "/etc/os-version" (an INI file
// with the group "Version" and the keys "MajorVersion", "MinorVersion", "EditionType",
// "OsBuild") when the system ships one, otherwise from "/etc/os-release".
class DSysInfo
{
public:
    // The edition type of the operating system: the number "EditionType" of os-version.
    // The numbers are fixed (callers and the catalogue server know editions by them); the
    // named ones are those callers tell apart, any other number is passed on as it is.
    enum PelmEdition : int {
        PelmEditionUnknown = 0,
        PelmStudio = 1,
        PelmSolo = 2,
        PelmCommons = 3,
        PelmClassroom = 10
    };

    // "MajorVersion" of os-version, else the first number of VERSION_ID ("12" on Debian 12).
    static QString majorVersion();
    // "MinorVersion" of os-version, else the rest of VERSION_ID (may be empty).
    static QString minorVersion();
    // "OsBuild" of os-version, else empty.
    static QString buildVersion();
    // The edition type given by "EditionType" of os-version (a whole number from 0 to
    // 999); unknown without it or for any other value.
    static PelmEdition pelmEditionType();
    // PRETTY_NAME of os-release (or the distribution id when that is missing).
    static QString prettyName();
    // A value of os-release ("ID", "VERSION_ID", ...); empty when missing.
    static QString osReleaseValue(const QString &key);

    // Tests point these at their own files; empty restores the system files.
    static void setOsVersionFile(const QString &path);
    static void setOsReleaseFile(const QString &path);
};

} // namespace Core
} // namespace Lyr
