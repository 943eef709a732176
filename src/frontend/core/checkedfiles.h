#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class QFile;

// Reading files that a Windows program of a bottle may have planted or replaced: the
// bottle's configuration and logs and the program's own logs, collected for reports,
// ratings and diagnoses. A file is read only when it is a regular file of this user that
// lies below the folder it was asked for, reached without following a link: every folder
// on the way is opened from the one before it without following links, the file itself
// too, and without blocking (a named pipe is never waited on), and the checks are made on
// what was opened. A link, a folder, a pipe, a device, a socket or a file of another user
// is refused.
namespace CheckedFiles {

// Opens `relative` below the folder `base` for reading. `relative` is one name or names
// joined by "/" (no empty, "." or ".." part); `base` must itself be a folder of this user
// that is not a link (the folders above it are the user's own). Returns a descriptor
// (close-on-exec) or -1, with the reason in *why.
int openBelow(const QString &base, const QString &relative, QString *why = nullptr);

// openBelow into `file`, which then owns the descriptor. A full path is split at its
// last "/" when `base` is empty: only the file itself is then checked.
bool openBelow(QFile &file, const QString &base, const QString &relative, QString *why = nullptr);
bool openChecked(QFile &file, const QString &path, QString *why = nullptr);

// At most the last maxBytes of a file openBelow accepts; false when it was refused.
bool readTail(const QString &base, const QString &relative, qint64 maxBytes, QByteArray *out,
              QString *why = nullptr);

// Puts `data` in the file `name` of the folder `base` (checked as openBelow checks it):
// written to a new file beside it that then takes its place, so that a link, pipe or
// device planted under that name is replaced, never written through. False on failure.
bool replaceFile(const QString &base, const QString &name, const QByteArray &data, QString *why = nullptr);

// The names of the regular files of this user in the folder `relativeFolder` below `base`
// (empty: base itself) that match the wildcard `pattern` (letter case ignored), ordered by
// name without regard to case; at most maxCount of them. Links, folders, pipes, devices
// and files of other users are left out; a folder that is a link on the way gives none.
QStringList regularFiles(const QString &base, const QString &relativeFolder, const QString &pattern,
                         int maxCount);

} // namespace CheckedFiles
