#pragma once

#include <QJsonObject>
#include <QString>

// Install manifests: the install script of a bottle's program (docs/install-scripts.md),
// written from the bottle's configuration and the script that made it, with the details
// of the request ("introduction", "downloadUrl", "packageSize", "category", "arch", and
// the contributor as "devName" and "devEmail"), and the program's icon beside it. The
// request's contributor goes only into that file. The files are "<name>.yml" and, when
// the icon is a raster picture inside the bottle (DesktopIcons::readBottleIcon),
// "<name>.png", "<name>.ico" or "<name>.xpm" by its format: a delivery uploads these two,
// found by the manifest's name, and nothing else.
namespace Manifests {

// Writes the manifest for a "dumpManifest" request; returns its path, or empty with the
// reason in *error.
QString dump(const QJsonObject &request, QString *error);

inline constexpr int maxRequestChars = 64 * 1024;

} // namespace Manifests
