#pragma once

#include <QString>

// SHA-256 of files the daemon is given or downloads, checked before they are used.
namespace Checksums {

// Lower-case hex SHA-256 of a file's content, empty when it cannot be read.
QString sha256Of(const QString &path);
// True for 64 hex digits (either case).
bool isSha256(const QString &text);

} // namespace Checksums
