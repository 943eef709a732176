#pragma once

#include <QString>

// A short fingerprint of a file that stays cheap for very large installers: the MD5 digest
// (32 lower-case hexadecimal characters) of an 11 MiB sample made of the file's last MiB
// followed by its first 10 MiB, zero-filled. Files under 1 MiB are sampled whole. Not the
// MD5 of the whole file; stored keys depend on the exact sampling. Empty when the file
// cannot be opened. Callable from any thread.
QString fileMd5(const QString &path);
