#pragma once

#include <QString>

namespace Lyr {
namespace Core {

// What the operating system says about itself. Read from "/etc/os-version" (an INI file
// with the group "Version" and the keys "MajorVersion", "MinorVersion", "EditionName",
// "OsBuild") when the distribution ships one, otherwise from "/etc/os-release".
class DSysInfo
{
public:
    // The edition of the operating system, named by "EditionName" of os-version. The
    // numbers are fixed: callers and the catalogue server know editions by them.
    enum PelmEdition {
        PelmEditionUnknown = 0,
        PelmWorkstation = 1,
        PelmPersonal = 2,
        PelmOpen = 3,
        PelmSecure = 4,
        PelmBusiness = 5,
        PelmBusinessCore = 6,
        PelmServer = 7,
        PelmSecureCore = 8,
        PelmAppliance = 9,
        PelmCampus = 10
    };

    // "MajorVersion" of os-version, else the first number of VERSION_ID ("12" on Debian 12).
    static QString majorVersion();
    // "MinorVersion" of os-version, else the rest of VERSION_ID (may be empty).
    static QString minorVersion();
    // "OsBuild" of os-version, else empty.
    static QString buildVersion();
    // The edition named by "EditionName" of os-version; unknown without it or for a name
    // that is none of the editions.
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
