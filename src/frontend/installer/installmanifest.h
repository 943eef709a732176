#pragma once

#include <QByteArray>
#include <QString>

#include <yaml-cpp/yaml.h>

namespace OpenAPI {
class ToluClientAppInfo;
}

// The nine texts the installation session shows in the setup information dialog.
struct SetupAppInfo {
    QString appName;
    QString packageVersion;
    QString officialSite;
    QString downloadUrl;
    QString size;
    QString contributors;
    QString contributorEmail;
    QString wineCmd;  // the runner component the script needs
    QString wineDeps; // Debian dependency expression of the system packages it needs
};

// What the desktop program reads of a catalogue application's YAML install script (the
// daemon reads the rest). Scripts come from the catalogue server: they are bounded in
// size, and every package or component name they carry is checked against Debian's
// package-name syntax before any package tool or daemon sees it.
namespace InstallManifest {

// Larger scripts are refused (the daemon refuses them too).
constexpr int maxBytes = 1024 * 1024;

// The runner component when the script names none.
extern const char *const defaultWineCmd;

// Parses the bytes (read up to the first NUL) as one YAML document. A parse error or an
// oversized script gives a null node and the reason in *error.
YAML::Node load(const QByteArray &bytes, QString *error);

// Why a parsed script cannot be installed, or an empty text: no root, a root that is not a
// mapping, no key Name, or a wine_cmd or wine_deps name that is no Debian package name.
QString validationError(const YAML::Node &root);
// Whether the parsed document is shaped as an install script at all: a mapping with the
// key Name. One that is not reads to the user as a failed download.
bool hasScriptShape(const YAML::Node &root);

// The texts of the record, with the script's keys where the record leaves a field empty
// (downloadUrl, devName) and always for wine_cmd and wine_deps. A key whose value is not a
// plain scalar counts as absent.
SetupAppInfo setupAppInfo(const OpenAPI::ToluClientAppInfo &record, const YAML::Node &root);

} // namespace InstallManifest
