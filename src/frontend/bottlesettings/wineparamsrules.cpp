/*
 * Holds the text rules for environment variables and log channels as plain functions without
 * shared state, so they can run on each keystroke. parseEnvironmentVariables scans the text once,
 * switching between reading a name and reading a value. The channel functions treat their text as
 * a comma-separated set and compare it with the presets, whose list order ties a mark or a chosen
 * row to its preset.
 */
#include "wineparamsrules.h"

#include <QObject>
#include <QSet>

namespace WineParamsRules {

namespace {

bool isSpace(QChar c)
{
    return c.isSpace();
}

bool isValidName(const QString &name)
{
    // isNumber also refuses numeric characters that are not decimal digits, such as Roman numeral
    // signs. Letters of any script are accepted below.
    if (name.isEmpty() || name.at(0).isDigit() || name.at(0).isNumber() || name.at(0) == QLatin1Char('-'))
        return false;
    for (const QChar c : name) {
        // "-" is accepted after the first character: programs' stored environments have
        // such names, and the window must not drop them when it saves.
        if (!(c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('-')))
            return false;
    }
    return true;
}

} // namespace

QMap<QString, QString> parseEnvironmentVariables(const QString &text, bool *error)
{
    QMap<QString, QString> result;
    bool failed = false;
    QString name;
    QString value;
    bool inValue = false;
    // Closes the current pair and resets the scanner for the next one. A repeated name replaces
    // the earlier value, and a bad name sets the error without stopping the scan.
    auto finish = [&] {
        if (isValidName(name))
            result.insert(name, value);
        else
            failed = true;
        name.clear();
        value.clear();
        inValue = false;
    };
    const int n = text.size();
    int i = 0;
    while (i < n) {
        const QChar c = text.at(i);
        if (!inValue) {
            if (name.isEmpty() && isSpace(c)) { // between pairs
                ++i;
                continue;
            }
            // The first "=" ends the name and later ones belong to the value: "A=b=c" stores "b=c"
            // under A.
            if (c == QLatin1Char('=')) {
                inValue = true;
                ++i;
                continue;
            }
            // Spaces and "=" inside the quotes stay part of the name, so "A B"=1 is taken as one
            // pair. The kept quote then makes isValidName refuse it as a whole.
            if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
                // A quoted part of a name: kept with its opening quote.
                name += c;
                int j = i + 1;
                while (j < n && text.at(j) != c) {
                    if (c == QLatin1Char('"') && text.at(j) == QLatin1Char('\\') && j + 1 < n)
                        ++j;
                    name += text.at(j);
                    ++j;
                }
                i = j + 1;
                continue;
            }
            // A space after the name has begun is kept too, so "A B=1" yields the name "A B",
            // which is refused, instead of a pair for B.
            name += c;
            ++i;
            continue;
        }
        // In a value.
        if (isSpace(c)) {
            finish();
            ++i;
            continue;
        }
        if (c == QLatin1Char('\\')) {
            // Outside quotes a backslash is dropped and the next character taken literally, except
            // before a space, another backslash or the end, where it is kept. Two backslashes
            // before x therefore give one backslash and x, and a space still ends the value after
            // a backslash.
            if (i + 1 < n && !isSpace(text.at(i + 1)) && text.at(i + 1) != QLatin1Char('\\')) {
                value += text.at(i + 1);
                i += 2;
            } else {
                value += c;
                ++i;
            }
            continue;
        }
        // Between single quotes a backslash has no special meaning. If the closing quote is
        // absent, the rest of the text goes into the value and the loop ends.
        if (c == QLatin1Char('\'')) {
            int j = i + 1;
            while (j < n && text.at(j) != QLatin1Char('\''))
                value += text.at(j++);
            i = j + 1;
            continue;
        }
        if (c == QLatin1Char('"')) {
            int j = i + 1;
            // Here a backslash makes the next character literal, so an escaped double quote does
            // not close the part. Text may follow directly: x"y z"w gives xy zw.
            while (j < n && text.at(j) != QLatin1Char('"')) {
                if (text.at(j) == QLatin1Char('\\') && j + 1 < n)
                    ++j;
                value += text.at(j++);
            }
            i = j + 1;
            continue;
        }
        value += c;
        ++i;
    }
    // The last pair has no space after it to close it. A lone name without "=" also ends up here
    // and is stored with an empty value.
    if (!name.isEmpty())
        finish();
    if (error)
        *error = failed;
    return result;
}

// The row order is a contract: the combo box fills its list from it and finds the chosen preset by
// index. The titles are translated, so they cannot serve as keys.
QList<QPair<QString, QString>> wineChannelPresets()
{
    return {{QObject::tr("Basic Logs"), QStringLiteral("+tid,+pid,+process,+timestamp,+module,+loaddll,+seh,+text")},
            {QObject::tr("Window Logs"), QStringLiteral("+win,+x11drv,+event")},
            {QObject::tr("File Logs"), QStringLiteral("+file,+ntdll")},
            {QObject::tr("Font Logs"), QStringLiteral("+font,+dwrite")},
            {QObject::tr("Game Controls"), QStringLiteral("+dinput,+joystick,+winmm,+xinput")},
            {QObject::tr("Game Graphics"), QStringLiteral("+d3d")},
            {QObject::tr("Keyboard Input"), QStringLiteral("+event,+key,+keyboard")},
            {QObject::tr("Mouse Logs"), QStringLiteral("+cursor,+event")},
            {QObject::tr("Network Logs"), QStringLiteral("+iphlpapi,+winhttp,+winsock,+wininet")},
            {QObject::tr("Sound Logs"), QStringLiteral("+mmdevapi,+winmm,+driver,+msacm,+midi,+dsound,+dsound3d,"
                                                       "+xaudio2,+xapofx,+dmusic,+mci,+pulse,+oss,+alsa,+coreaudio")}};
}

// Parts are compared exactly, with case and spaces. "+cursor,+event" marks the mouse preset but
// not the keyboard one, which also needs +key and +keyboard.
QList<bool> markedPresets(const QString &channels)
{
    QSet<QString> present;
    for (const QString &part : channels.split(QLatin1Char(',')))
        present.insert(part);
    QList<bool> marks;
    for (const auto &preset : wineChannelPresets()) {
        bool all = !channels.isEmpty();
        for (const QString &part : preset.second.split(QLatin1Char(',')))
            all = all && present.contains(part);
        marks << all;
    }
    return marks;
}

// Channels are added and none is taken away, so merging a preset that is already complete just
// tidies the text. " +win,,+file" merged with "+file,+ntdll" becomes "+file,+ntdll,+win".
QString mergePreset(const QString &channels, const QString &presetChannels)
{
    QStringList parts;
    for (const QString &part : channels.split(QLatin1Char(',')))
        parts << part.trimmed();
    for (const QString &part : presetChannels.split(QLatin1Char(','))) {
        if (!parts.contains(part))
            parts << part;
    }
    parts.removeAll(QString());
    parts.removeDuplicates();
    parts.sort(Qt::CaseSensitive);
    return parts.join(QLatin1Char(','));
}

} // namespace WineParamsRules
