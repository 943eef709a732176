#pragma once

#include <QLoggingCategory>
#include <QString>
#include <QStringList>

// "deliver.submit": the delivery form and its run.
Q_DECLARE_LOGGING_CATEGORY(deliverLog)

// Which files of a dumped install manifest go to the catalogue's upload storage: the
// plain files of the dump folder, in listing order, of 1 to 204800 bytes whose MIME type
// (from name and content) is an image, a YAML type, or another text type that reads as a
// YAML mapping at the top. Folders, empty and larger files, lists, broken YAML and other
// types are skipped (each with a debug line).
QStringList deliveryUploadCandidates(const QString &dumpFolder);

// Whether the bytes read as YAML with a mapping at the top.
bool isYamlMapping(const QByteArray &content);

inline constexpr qint64 deliveryUploadMaxBytes = 204800;
