#pragma once

#include <QByteArray>
#include <QString>

// Reading a file that a Windows program (or anyone) may have replaced: only a regular
// file is read. A link in its place is not followed, and a named pipe or a device is
// neither waited on nor read: the file is opened without blocking and checked on the
// opened descriptor, so what is read is what was checked. At most a bounded number of
// bytes is read; a larger file is refused, or only its start taken when asked for.
namespace RegularFile {

// What became of a read.
enum class Outcome {
    Read,       // the bytes are in *content
    Missing,    // nothing at the path
    Link,       // a link is at the path
    NotRegular, // a folder, pipe, device or socket
    TooLarge,   // more bytes than the bound (also when it grew while it was read)
    Failed,     // could not be opened or looked at for another reason
};

struct Options {
    // Take the first maxBytes of a larger file instead of refusing it.
    bool prefix = false;
    // Follow a link at the path; what it leads to is still checked the same way.
    bool followLink = false;
};

// Reads the file at `path`, at most maxBytes of it. *content is set only on Outcome::Read.
// *openError, when given, receives errno of a failed open (0 otherwise).
Outcome read(const QString &path, qint64 maxBytes, QByteArray *content, const Options &options = {},
             int *openError = nullptr);

// Up to maxBytes from the current position of an open file. With `more` given, one byte
// past the bound is tried too and *more tells whether it was there (it is not returned).
// `sizeHint` (the size the file had, or -1) only saves growing the buffer.
QByteArray readUpTo(int fd, qint64 maxBytes, bool *more = nullptr, qint64 sizeHint = -1);

} // namespace RegularFile

// The bytes of the regular file at `path` when it has at most maxBytes; false, with
// *content untouched, for anything else (RegularFile::read without options).
bool readRegularFile(const QString &path, qint64 maxBytes, QByteArray *content);
