#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>

class QDomElement;
class QWidget;

// Small helpers shared across the program. They keep no state.

// "<a style=\"text-decoration: none;\" href=\"URL\">TEXT</a>". The URL is HTML-escaped, so
// a quote in it cannot end the attribute early; the text is used as given.
QString htmlLink(const QString &text, const QString &url);

// A byte count as "512B", "2KB", "3GB", ...: divided by 1024 while it is at least 1024,
// then rounded to a whole number (1048575 gives "1024KB").
QString formatSize(quint64 bytes);

// The text with line breaks so that every line fits width pixels in the widget's font. A
// line that ends inside a word (the next character is an ASCII letter) gets a "-". A text
// that fits is returned unchanged.
QString wrapText(const QString &text, const QWidget *widget, int width);
// The same with the advance of each character given by advance (the widget version uses
// the widget's font metrics).
QString wrapText(const QString &text, const std::function<int(QChar)> &advance, int width);

// True when path is folder itself or lies inside it. Both are made absolute and, where
// they exist, canonical (links resolved), then compared by whole path components: the
// folder /a/b contains /a/b/c but not /a/bc.
bool isSubPath(const QString &folder, const QString &path);

// The Windows path of an executable in a bottle that is packaged from folder: with
// atDriveRoot "C:\" + the file name; otherwise "C:\" + the folder's name + "\" + the path
// inside the folder (/pkg/app/bin/x.exe in /pkg/app gives C:\app\bin\x.exe). Empty, with
// the warning "<exe> is not in <folder>", for an executable outside the folder.
QString packagedExeWinPath(const QString &exePath, const QString &folder, bool atDriveRoot);

// Sets attribute to value on element when its tag name is tagName and (when id is not
// empty) its "id" is id; then on every descendant element with that tag name, whatever
// its id. Used to recolour SVG icons.
void setSvgAttributeRecursive(QDomElement &element, const QString &tagName, const QString &attribute,
                              const QString &value, const QString &id = QString());

// Links each missing font name in the bottle's "drive_c/windows/Fonts" folder to the
// fallback font "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc". Names that already
// exist are left alone; a name that is not a plain file name (empty, ".", "..", or with a
// "/") is skipped, so no link is made outside the fonts folder. A bottle without the fonts
// folder only gets the warning "where is fonts dir? <folder>".
void linkFallbackFonts(const QString &prefix, const QStringList &fontNames);

// The process environment with LC_ALL and LANG "en_US.UTF-8" and LANGUAGE "en_US", for
// tools whose output is parsed.
QProcessEnvironment cLocaleEnvironment();
