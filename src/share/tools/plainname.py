"""The one cleaning rule for names taken from a bottle (a program's name in a bottle's
configuration, an application name the user typed over one), the same as the program's
own: every format character is removed (among them the characters that reorder text or
mark its direction without being seen, the zero-width characters, the byte order mark,
the soft hyphen and the tag characters), so "x\\u202egnp.exe" cannot pass for
"xexe.png"; every control character (line ends and tabs included), line or paragraph
separator and space becomes a space; halves of a broken UTF-16 pair are removed; runs of
spaces become one and the ends are trimmed. A name that holds nothing visible comes back
empty.
"""

import unicodedata

# Removed: format characters and halves of surrogate pairs. Made a space: controls,
# line and paragraph separators, spaces.
_REMOVED = ("Cf", "Cs")
_BLANK = ("Cc", "Zl", "Zp", "Zs")


def plain_name(name):
    out = []
    space = False
    for char in name:
        category = unicodedata.category(char)
        if category in _REMOVED:
            continue
        if category in _BLANK:
            space = bool(out)
            continue
        if space:
            out.append(" ")
        space = False
        out.append(char)
    return "".join(out)
