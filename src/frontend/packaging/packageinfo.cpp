/*
 * Converts a bottle's package information to and from JSON and holds the rules for its fields. The
 * validators return a translated reason, or an empty string when the value is fine, and isComplete
 * combines them with the checks for blank texts. load and save move the same structure between
 * memory and a file, without validating it. The functions keep no state apart from constant tables
 * and patterns.
 */
#include "packageinfo.h"

#include <safefiles.h>

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

// Absent keys give empty fields, so an incomplete file still loads; checking the values is left to
// the validators.
PackageInfo PackageInfo::fromJson(const QJsonObject &object)
{
    PackageInfo info;
    info.appName = object.value(QStringLiteral("appname")).toString();
    info.packageName = object.value(QStringLiteral("pkgname")).toString();
    info.version = object.value(QStringLiteral("pkgversion")).toString();
    info.description = object.value(QStringLiteral("pkgdesc")).toString();
    info.category = object.value(QStringLiteral("category")).toString();
    for (const QJsonValue &value : object.value(QStringLiteral("arch")).toArray())
        info.arch << value.toString();
    return info;
}

QJsonObject PackageInfo::toJson() const
{
    return {{QStringLiteral("appname"), appName},       {QStringLiteral("pkgname"), packageName},
            {QStringLiteral("pkgversion"), version},    {QStringLiteral("pkgdesc"), description},
            {QStringLiteral("category"), category},     {QStringLiteral("arch"), QJsonArray::fromStringList(arch)}};
}

namespace PackageRules {

// The list is built on the first call and lives until the program ends, so the returned reference
// may be kept.
const QStringList &appTypes()
{
    static const QStringList types{
        QStringLiteral("Internet"), QStringLiteral("Chat"),     QStringLiteral("Music"),
        QStringLiteral("Video"),    QStringLiteral("Graphics"), QStringLiteral("Game"),
        QStringLiteral("Office"),   QStringLiteral("Reading"),  QStringLiteral("Development"),
        QStringLiteral("System"),   QStringLiteral("Other")};
    return types;
}

QString limitAppName(const QString &name)
{
    int width = 0;
    for (int i = 0; i < name.size(); ++i) {
        const ushort code = name.at(i).unicode();
        // One letter followed by fifteen characters of U+4E00 to U+9FA5 reaches 31 at index 15, so
        // the first 15 characters are kept, with a width of 29. Exactly 30 is still allowed.
        width += code >= 0x4E00 && code <= 0x9FA5 ? 2 : 1;
        if (width > 30)
            return name.left(i);
    }
    return name;
}

// The length is tested before the pattern, so "a" is reported as too short, while "a..b", ".ab"
// and "Ab" are reported as invalid. Trimming also removes a final line break, which "$" alone
// would let through.
QString packageNameProblem(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^[a-z0-9]+(\\.[a-z0-9]+)*$"));
    const QString trimmed = name.trimmed();
    if (trimmed.size() < 2)
        return QCoreApplication::translate("AppConfigDialog", "At least 2 characters");
    if (!pattern.match(trimmed).hasMatch())
        return QCoreApplication::translate("AppConfigDialog", "Your input is not a valid package name");
    return {};
}

QString programPathProblem(const QString &path)
{
    if (path.contains(QLatin1Char('"')))
        return QCoreApplication::translate("AppConfigDialog",
                                           "The application path contains \", which a Windows path cannot hold, so "
                                           "the packaged application could not start: %1")
            .arg(path);
    return {};
}

// The first character must be a digit and no dot-separated part may be empty: "1.0.2b" passes,
// "v1.0", "1..0" and "1.0-2" do not.
QString versionProblem(const QString &version)
{
    static const QRegularExpression pattern(QStringLiteral("^\\d[a-zA-Z0-9]*(\\.[a-zA-Z0-9]+)*$"));
    if (!pattern.match(version.trimmed()).hasMatch())
        return QCoreApplication::translate("AppConfigDialog", "Your input is not a valid package version");
    return {};
}

// Carries no "^" or "$", unlike the pattern in packageNameProblem, so whoever applies it must
// match it against the whole text.
QString packageNameTypingPattern()
{
    return QStringLiteral("[a-z0-9]+(\\.[a-z0-9]+)*");
}

QString versionTypingPattern()
{
    return QStringLiteral("\\d[a-z0-9]*(\\.[a-z0-9]+)*");
}

// Category and architectures are not required here. Description and application name need only
// contain something other than white space.
bool isComplete(const PackageInfo &info, int shortcutCount)
{
    return packageNameProblem(info.packageName).isEmpty() && versionProblem(info.version).isEmpty()
        && !info.description.trimmed().isEmpty() && !info.appName.trimmed().isEmpty() && shortcutCount > 0;
}

bool load(const QString &path, PackageInfo *info)
{
    // A file of the bottle: read only as a regular file of this user, through no link, and
    // within a bound (it holds a few texts).
    QByteArray text;
    QString why;
    if (SafeFiles::read(path, 1024 * 1024, &text, SafeFiles::NoOption, &why) != SafeFiles::Outcome::Done) {
        qWarning().noquote() << QStringLiteral("Failed to open config file: ") + why;
        return false;
    }
    const QJsonObject object = QJsonDocument::fromJson(text).object();
    // Text that does not parse, or whose top level is not an object, also ends up here as an empty
    // object. *info is written only after this point, so a failed load leaves the caller's values
    // alone.
    if (object.isEmpty())
        return false;
    *info = PackageInfo::fromJson(object);
    return true;
}

// Any value other than "arm64", an empty one included, gives amd64.
QStringList defaultArches(const QString &machineArch)
{
    if (machineArch == QLatin1String("arm64"))
        return {QStringLiteral("arm64")};
    return {QStringLiteral("amd64")};
}

bool save(const QString &path, const PackageInfo &info)
{
    // Without a path there is no file name to write to, so this returns before any folder is
    // created.
    if (path.isEmpty())
        return false;
    // Replaced whole, never written through a link planted at its name.
    const QFileInfo file(path);
    QDir().mkpath(file.absolutePath());
    QString why;
    if (!SafeFiles::writeFile(file.absolutePath(), file.fileName(),
                              QJsonDocument(info.toJson()).toJson(QJsonDocument::Indented), &why)) {
        qWarning().noquote() << QStringLiteral("Failed to write config file: ") + why;
        return false;
    }
    return true;
}

} // namespace PackageRules
