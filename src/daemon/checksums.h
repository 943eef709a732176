#pragma once

#include <QString>
#include <QtGlobal>

// SHA-256 of files the daemon is given or downloads, checked before they are used.
namespace Checksums {

// Lower-case hex SHA-256 of a file's content, empty (with the reason) when it cannot be
// read: it must be a regular file of this user with one name, not reached through a link
// at its own name (a pipe is never waited on), of at most maxHashedBytes.
QString sha256Of(const QString &path, QString *why = nullptr);
// More than any download or installer the daemon takes.
inline constexpr qint64 maxHashedBytes = qint64(16) * 1024 * 1024 * 1024;
// True for 64 hex digits (either case).
bool isSha256(const QString &text);

} // namespace Checksums
