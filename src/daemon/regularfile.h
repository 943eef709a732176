#pragma once

#include <QByteArray>
#include <QString>

// Reads a file that a Windows program (or anyone) may have replaced: only a regular file
// of at most maxBytes is read, a link in its place is not followed, and a pipe or device
// is not waited on. False, with *content untouched, for anything else.
bool readRegularFile(const QString &path, qint64 maxBytes, QByteArray *content);
