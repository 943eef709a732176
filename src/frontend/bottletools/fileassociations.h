#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// Reading a bottle's file associations. The backend collects the associations that
// programs registered in the prefix into "assosiate.json" in the bottle's folder
// (extension -> {"mime", "comment", "friendly_name", "icon", "progid", "executable"}) and
// records what it exported to the desktop in "exported_associations.json" (extension ->
// array of bottle folders). The desktop program only reads both.

// The associations of a bottle; none when the bottle has no folder, the file cannot be
// read, or nothing is left after filtering. On OS major versions above 22 URL-scheme
// handlers ("mime" starting with "x-scheme-handler/") are left out.
std::optional<QJsonObject> readBottleFileAssociations(const QString &bottleName);
bool bottleHasFileAssociations(const QString &bottleName);
// The same for a bottle whose folder the caller has already read from its configuration.
std::optional<QJsonObject> readBottleFolderFileAssociations(const QString &bottleFolder);

// The association object of the file's text (empty when it is no JSON object), filtered
// for an OS major version as above.
QJsonObject parseFileAssociations(const QByteArray &text, int osMajorVersion);

// The export record ("exported_associations.json" under the home folder's
// ".local/share/kavlin-wine-bottles"); empty when missing or unreadable.
QJsonObject readExportedAssociations();
// Whether the record lists the bottle's folder under the extension.
bool isAssociationExported(const QJsonObject &record, const QString &extension, const QString &bottleFolder);

// The application text of an association: "comment", or "friendly_name" when that is empty.
// A friendly name that is only the name of the registry class (the program registered no
// description for it, as Wine's WordPad for ".wri": "wrifile") gives way to the desktop's
// description of the file type with that extension, or, for a type the desktop does not
// know, to the file name of the program that opens it.
QString associationApplicationText(const QJsonObject &association, const QString &extension = QString());
