#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

// Turning executable files into programs of a bottle, and reading the backend's list of
// the programs it found in a bottle.

// The paths of a bottle's programs ("External_Programs" of its configuration), each
// Windows drive path mapped to the Unix path it names through the bottle's "dosdevices".
QStringList existingProgramPaths(const QString &bottleFolder, const QJsonObject &programs);

// The name of a new program made from a file: the "ProductName" of its version
// information (the PE version script), else the file's name with its extension.
QString programNameForFile(const QString &filePath);

// Adds each file as a program of the bottle unless the bottle has a program with exactly
// that path already. Returns the files added.
QStringList addExternalPrograms(const QString &bottleName, const QStringList &filePaths);

// The entries of a "listBottlesAllPrograms" reply value that the backend discovered and
// that are no program of the bottle yet ("auto_discovered" true), in reply order. A reply
// that is not a JSON array gives none.
QList<QJsonObject> discoveredPrograms(const QVariant &replyValue);
