#pragma once

#include <QLoggingCategory>
#include <QString>
#include <QStringList>

// "deliver.submit": the delivery form and its run.
Q_DECLARE_LOGGING_CATEGORY(deliverLog)

// Which files of a dumped install manifest go to the catalogue's upload storage: only the
// files the dump wrote, found by name: the manifest `manifestFile` (the backend's answer,
// "<name>.yml", a file of the dump folder itself) and the program's icon beside it,
// "<name>.png", "<name>.ico" or "<name>.xpm" (the backend writes it only for a raster
// picture that lies inside the bottle). Whatever else is in the folder is never looked
// at. Each is read as a regular file of this user, never through a link, and taken when
// it has 1 to 204800 bytes and a MIME type (from name and content) that is an image, a
// YAML type, or another text type that reads as a YAML mapping at the top; what is skipped
// gets a debug line.
QStringList deliveryUploadCandidates(const QString &dumpFolder, const QString &manifestFile);

// Whether the bytes read as YAML with a mapping at the top.
bool isYamlMapping(const QByteArray &content);

inline constexpr qint64 deliveryUploadMaxBytes = 204800;
