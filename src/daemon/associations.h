#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

// File associations of a bottle. The prefix's registry (the "Software\Classes" keys of
// user.reg and system.reg) is read into the bottle's "assosiate.json": extension ->
// {"mime", "comment", "friendly_name", "icon", "progid", "executable"}; Wine's own
// associations (programs under C:\windows) are left out. An export installs, for each
// chosen extension, a desktop entry that opens the document with the program's
// "--open <bottle> <extension>" road, a shared-mime-info package for the types, and the
// entry as the user's default for the type (mimeapps.list); "exported_associations.json"
// in the home folder's ".local/share/kavlin-wine-bottles" records extension -> bottle
// folders exported. Exporting a list replaces the bottle's earlier export.
namespace Associations {

// Reads the registry and writes the association file; returns the associations. When the
// file cannot be written, *error says why.
QJsonObject refresh(const QString &bottle, QString *error = nullptr);
// Blocking; empty on success, else why not.
QString exportAssociations(const QString &bottle, const QStringList &extensions);
// Takes back the bottle's export (its desktop entries, MIME package, default applications
// and record), when it has one; for a bottle that goes. Blocking.
void removeExport(const QString &bottle);
// Reads the associations of registry text (a user.reg or system.reg).
QJsonObject fromRegistry(const QByteArray &registry, const QString &prefix);

QString recordPath();
// Whether an association key may be exported (".abc", a URL scheme is not exported).
bool isExportableExtension(const QString &extension);

} // namespace Associations
