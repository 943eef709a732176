#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

// The package information of a bottle, "pkgcfg/pkginfo.json", and the rules its form
// checks. No widgets: the form only shows what these say.
struct PackageInfo
{
    QString appName;
    QString packageName;
    QString version;
    QString description;
    QString category;  // key of the app type, empty when none
    QStringList arch;  // "amd64" and/or "arm64"

    static PackageInfo fromJson(const QJsonObject &object);
    QJsonObject toJson() const;
};

namespace PackageRules {

// The app type keys, in the order the form lists them.
const QStringList &appTypes();

// The longest prefix of the application name that is at most 30 wide, where characters
// from U+4E00 to U+9FA5 count 2 and others 1.
QString limitAppName(const QString &name);

// Why the (trimmed) package name or version is not valid, or empty when it is. A valid
// package name is lower-case letters and digits in dot-separated parts, at least two
// characters, so it never holds "/" or "..".
QString packageNameProblem(const QString &name);
QString versionProblem(const QString &version);

// Why a program cannot be packaged from this executable path, or empty when it can: a
// path with a character no Windows path may hold (") cannot be started in the package.
QString programPathProblem(const QString &path);

// The typing patterns of the two fields (text that can never match is refused).
QString packageNameTypingPattern();
QString versionTypingPattern();

// The architectures the form ticks when none is saved: the machine's own (the one the
// bottle's programs ran on here, "amd64" or "arm64"), else "amd64".
QStringList defaultArches(const QString &machineArch);

// Whether OK may be enabled.
bool isComplete(const PackageInfo &info, int shortcutCount);

// Reads and writes the information file; false with a warning when it cannot.
bool load(const QString &path, PackageInfo *info);
bool save(const QString &path, const PackageInfo &info);

} // namespace PackageRules
