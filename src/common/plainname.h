#pragma once

#include <QString>

// Names taken from a bottle (a shortcut's file name, a program's name in a bottle's
// configuration, a string of an executable's version resource, the name an install script
// gives) are written by a Windows program or a stranger: they must show as what they are.
// plainName is the one cleaning rule for every such name the daemon hands out (program
// lists, desktop entries and their file names, names in replies) and the program shows:
// every format character is removed (among them the characters that reorder text or mark
// its direction without being seen: U+202A..U+202E embeddings and overrides, U+2066..U+2069
// isolates, U+200E/U+200F and U+061C marks; and the zero-width characters, the byte order
// mark, the soft hyphen and the tag characters), so "x\u202Egnp.exe" cannot pass for
// "xexe.png"; every control character (line ends and tabs included), line or paragraph
// separator and space becomes a space; halves of a broken UTF-16 pair are removed; runs of
// spaces become one and the ends are trimmed. A name that holds nothing visible comes back
// empty.
QString plainName(const QString &name);

// A file name made of a name: plainName, with "/" and "\" made "_", a leading dot kept
// from hiding the file (an "_" before it), and at most maxBytes bytes in UTF-8 (cut between
// characters, never inside one).
QString plainFileName(const QString &name, int maxBytes);
