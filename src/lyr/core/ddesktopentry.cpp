/*
 * Parses a desktop entry file once, in the constructor, into an ordered list of groups with their
 * key and value pairs; the lookups then scan that list. Values are stored with their escapes and
 * unescaped when asked for, because stringListValue must see "\;" before it splits. A malformed
 * line sets FormatError and is skipped, so the rest of the file can still be looked up.
 */
#include "ddesktopentry.h"

#include <safefiles.h>

#include <QLocale>

namespace Lyr {
namespace Core {

DDesktopEntry::DDesktopEntry(const QString &filePath)
    : m_path(filePath)
{
    // An entry may be one a program wrote (in the user's applications folder): read as a
    // regular file of a bounded size, never waiting on a pipe or reading a device.
    QByteArray content;
    if (SafeFiles::read(filePath, maxFileBytes, &content,
                        SafeFiles::FollowLink | SafeFiles::AnyOwner | SafeFiles::AnyLinkCount)
        != SafeFiles::Outcome::Done) {
        // No group has been stored at this point, so the lookups on such an object return their
        // defaults or empty lists.
        m_status = AccessError;
        return;
    }
    for (const QByteArray &raw : content.split('\n')) {
        // Trimming also removes the "\r" that a file with CRLF line ends leaves after the split.
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            if (!line.endsWith(QLatin1Char(']'))) {
                m_status = FormatError;
                continue;
            }
            m_groups.append(Group { line.mid(1, line.size() - 2), {} });
            continue;
        }
        // The first "=" separates key and value, so "Exec=env A=1 app" gives the key "Exec" and
        // the value "env A=1 app". A line with nothing before the "=", or one ahead of the first
        // group, is an error.
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0 || m_groups.isEmpty()) {
            m_status = FormatError;
            continue;
        }
        m_groups.last().entries.append({ line.left(eq).trimmed(), line.mid(eq + 1).trimmed() });
    }
}

const DDesktopEntry::Group *DDesktopEntry::group(const QString &name) const
{
    // Of several groups with the same name the first is found. The pointer refers into m_groups,
    // which the constructor alone fills.
    for (const Group &g : m_groups) {
        if (g.name == name)
            return &g;
    }
    return nullptr;
}

bool DDesktopEntry::rawValue(const QString &section, const QString &key, QString *value) const
{
    const Group *g = group(section);
    if (!g)
        return false;
    // The first of duplicate keys wins; *value is left untouched when the key is not found.
    for (const auto &entry : g->entries) {
        if (entry.first == key) {
            *value = entry.second;
            return true;
        }
    }
    return false;
}

QStringList DDesktopEntry::allGroups() const
{
    QStringList names;
    for (const Group &g : m_groups)
        names << g.name;
    return names;
}

QStringList DDesktopEntry::keys(const QString &section) const
{
    QStringList names;
    if (const Group *g = group(section)) {
        for (const auto &entry : g->entries)
            names << entry.first;
    }
    return names;
}

bool DDesktopEntry::contains(const QString &key, const QString &section) const
{
    QString ignored;
    // The key is compared as written: an entry "Name[de]" does not make "Name" present.
    return rawValue(section, key, &ignored);
}

QString DDesktopEntry::unescape(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (int i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        // A backslash that ends the value has nothing to escape and is kept.
        if (c != QLatin1Char('\\') || i + 1 >= value.size()) {
            out += c;
            continue;
        }
        // Stepping over the escaped character keeps it from starting another escape: two
        // backslashes and an "n" give one backslash and "n", not a line break.
        const QChar n = value.at(++i);
        switch (n.unicode()) {
        case 's':
            out += QLatin1Char(' ');
            break;
        case 'n':
            out += QLatin1Char('\n');
            break;
        case 't':
            out += QLatin1Char('\t');
            break;
        case 'r':
            out += QLatin1Char('\r');
            break;
        case '\\':
            out += QLatin1Char('\\');
            break;
        default:
            // An unknown escape stays whole, backslash included.
            out += QLatin1Char('\\');
            out += n;
            break;
        }
    }
    return out;
}

QString DDesktopEntry::stringValue(
    const QString &key, const QString &section, const QString &defaultValue) const
{
    QString value;
    return rawValue(section, key, &value) ? unescape(value) : defaultValue;
}

QString DDesktopEntry::localizedValue(
    const QString &key, const QString &localeKey, const QString &section, const QString &defaultValue) const
{
    const QString locale = localeKey == QLatin1String("default") ? QLocale::system().name() : localeKey;
    QString value;
    if (!locale.isEmpty()) {
        if (rawValue(section, key + QLatin1Char('[') + locale + QLatin1Char(']'), &value))
            return unescape(value);
        // The part before "_" is the language: for "de_AT" the keys tried are "Name[de_AT]",
        // "Name[de]" and then "Name".
        const QString lang = locale.section(QLatin1Char('_'), 0, 0);
        if (rawValue(section, key + QLatin1Char('[') + lang + QLatin1Char(']'), &value))
            return unescape(value);
    }
    return stringValue(key, section, defaultValue);
}

QStringList DDesktopEntry::stringListValue(const QString &key, const QString &section) const
{
    QString value;
    if (!rawValue(section, key, &value))
        return {};
    QStringList items;
    QString current;
    for (int i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        // An escaped separator belongs to the item: "a\;b;c" gives "a;b" and "c".
        if (c == QLatin1Char('\\') && i + 1 < value.size() && value.at(i + 1) == QLatin1Char(';')) {
            current += QLatin1Char(';');
            ++i;
        } else if (c == QLatin1Char(';')) {
            items << unescape(current);
            current.clear();
        } else {
            current += c;
        }
    }
    // The last item needs no ";" after it, and a closing ";" adds no empty item: "a;b;" and "a;b"
    // both give two items. An empty item in between, as in "a;;b", is kept.
    if (!current.isEmpty())
        items << unescape(current);
    return items;
}

} // namespace Core
} // namespace Lyr
