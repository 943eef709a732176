#pragma once

#include <QString>

// Names taken from a bottle (a shortcut's file name, a string of an executable's version
// resource, the name an install script gives) are written by a Windows program or a
// stranger: they must show as what they are. plainName keeps the visible text of such a
// name: every control character (line ends and tabs included) and line or paragraph
// separator becomes a space; the characters that reorder text or mark its direction
// without being seen (U+202A..U+202E embeddings and overrides, U+2066..U+2069 isolates,
// U+200E/U+200F and U+061C marks) are removed, so "x\u202Egnp.exe" cannot pass for
// "xexe.png"; runs of spaces become one and the ends are trimmed. A name that holds
// nothing visible comes back empty.
QString plainName(const QString &name);
