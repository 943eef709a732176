#pragma once

#include <QByteArray>
#include <QString>

// The contributor's nickname and e-mail are kept in the backend's submission bookkeeping
// only in scrambled form: UTF-8, XORed with a repeating key, Base64 (standard alphabet,
// padded), then lower-case hexadecimal, so the stored value is plain ASCII. This hides
// the details from a casual look at the file; it is reversible by anyone holding the key
// and is not encryption.
//
// The key is the setting "community.submission.contact_key" (its schema default when the
// stored value is empty), read once per process. Values scrambled with another key do not
// read back. Neither the key nor the details are ever logged.

// The keys the contributor's details are stored under in the submission bookkeeping.
inline const QString contributorKey = QStringLiteral("contributor");
inline const QString contributorEmailKey = QStringLiteral("contributorEmail");

// Byte i of data XOR byte (i mod key length) of the key; the same call undoes itself.
QByteArray contactScrambleXor(const QByteArray &data);

// The scrambled value of a text; empty for an empty text.
QString scrambleContact(const QString &text);

// The text back from a scrambled value. Characters that are not hexadecimal digits and
// Base64 characters outside the alphabet are skipped; the text ends before a zero byte.
// A damaged value gives whatever text its bytes form.
QString unscrambleContact(const QString &scrambled);

namespace ContactScramblingParts {
// contactScrambleXor with a given non-empty key.
QByteArray xorWithKey(const QByteArray &data, const QByteArray &key);
// The key in use.
QByteArray key();
} // namespace ContactScramblingParts
