/*
 * Turns the bytes of an install script into a YAML tree, judges whether it can be installed, and
 * merges it with the catalogue record into display texts. load() comes first, and its null node on
 * failure is accepted by the other functions. Validation and display read wine_cmd and wine_deps
 * through the same helpers, so the values checked are the values shown.
 */
#include "installmanifest.h"

#include <commonhelpers.h>
#include <debianpackagename.h>
#include <packagequeries.h>
#include <toluclientrecords.h>

namespace InstallManifest {

const char *const defaultWineCmd = "kavlin-wine10-stable";

namespace {

// The text of a plain scalar under key, or nothing when the key is missing, null, a list
// or a mapping. Never inserts into the node.
bool scalarText(const YAML::Node &map, const char *key, QString *text)
{
    if (!map.IsMap())
        return false;
    // The const operator[] gives an undefined node for a missing key instead of inserting one.
    // Asking such a node for its type throws, so IsDefined must be tested first.
    const YAML::Node value = map[key];
    if (!value.IsDefined() || !value.IsScalar())
        return false;
    *text = QString::fromStdString(value.Scalar());
    return true;
}

// Falls back to a null node, on which scalarText returns false, so callers need no check of their
// own.
YAML::Node debInfo(const YAML::Node &root)
{
    if (!root.IsMap())
        return YAML::Node();
    const YAML::Node info = root["DebInfo"];
    return info.IsDefined() && info.IsMap() ? info : YAML::Node();
}

QString wineCmdOf(const YAML::Node &root)
{
    QString text;
    // An empty scalar counts as present and does not bring in the default.
    return scalarText(debInfo(root), "wine_cmd", &text) ? text : QString::fromLatin1(defaultWineCmd);
}

QString wineDepsOf(const YAML::Node &root)
{
    QString text;
    return scalarText(debInfo(root), "wine_deps", &text) ? text : QString();
}

} // namespace

YAML::Node load(const QByteArray &bytes, QString *error)
{
    // Exactly 1048576 bytes are still accepted; one more is refused before any parsing.
    if (bytes.size() > maxBytes) {
        *error = QStringLiteral("the script is larger than %1 bytes").arg(maxBytes);
        return YAML::Node();
    }
    try {
        // A NUL-terminated text: anything after a NUL byte is not part of the script.
        return YAML::Load(std::string(bytes.constData()));
    } catch (const YAML::Exception &e) {
        *error = QString::fromStdString(e.what());
    }
    return YAML::Node();
}

bool hasScriptShape(const YAML::Node &root)
{
    return root.IsDefined() && root.IsMap() && root["Name"].IsDefined();
}

QString validationError(const YAML::Node &root)
{
    // The tests run from the root inwards, since keys may only be looked up once the root is known
    // to be a mapping. Empty input parses without an error and is caught here as a null root.
    if (!root.IsDefined() || root.IsNull())
        return QStringLiteral("the script is empty");
    if (!root.IsMap())
        return QStringLiteral("the script is not a mapping");
    if (!root["Name"].IsDefined())
        return QStringLiteral("the script has no Name");
    const QString wineCmd = wineCmdOf(root);
    if (!isValidDebianPackageName(wineCmd))
        return QStringLiteral("wine_cmd \"%1\" is not a package name").arg(wineCmd);
    const QStringList names = dependencyExpressionNames(wineDepsOf(root));
    for (const QString &name : names) {
        if (!isValidDebianPackageName(name))
            return QStringLiteral("wine_deps names \"%1\", which is not a package name").arg(name);
    }
    return QString();
}

SetupAppInfo setupAppInfo(const OpenAPI::ToluClientAppInfo &record, const YAML::Node &root)
{
    SetupAppInfo info;
    info.appName = record.getAppName();
    info.packageVersion = record.getPackageVersion();
    info.officialSite = record.getOfficialSite();
    info.downloadUrl = record.getDownloadUrl();
    if (info.downloadUrl.isEmpty())
        scalarText(root, "downloadUrl", &info.downloadUrl);
    // A negative size is raised to 0 first; cast directly, -1 would become 18446744073709551615.
    info.size = formatSize(quint64(qMax<qint64>(0, record.getPackageSize())));
    // The first non-empty source wins: the record's names, its single name, the script's devName,
    // then the fixed text.
    info.contributors = record.getDevNames();
    if (info.contributors.isEmpty())
        info.contributors = record.getDevName();
    if (info.contributors.isEmpty())
        scalarText(root, "devName", &info.contributors);
    if (info.contributors.isEmpty())
        info.contributors = QStringLiteral("kavlin-wine");
    info.contributorEmail = record.getDevEmail();
    info.wineCmd = wineCmdOf(root);
    info.wineDeps = wineDepsOf(root);
    return info;
}

} // namespace InstallManifest
