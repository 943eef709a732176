#include "shelllink.h"

#include <QtEndian>

#include <cstring>

namespace {

// Little-endian reads at offsets checked against the buffer: every offset and size of a
// shortcut is an unsigned 32-bit number from the file, so sums are done in 64 bits and
// compared with the size before anything is read.
class LinkBytes
{
public:
    explicit LinkBytes(const QByteArray &data)
        : m_data(reinterpret_cast<const uchar *>(data.constData()))
        , m_size(quint64(data.size()))
    {
    }

    quint64 size() const { return m_size; }
    bool has(quint64 at, quint64 count) const { return at <= m_size && count <= m_size - at; }
    bool u16(quint64 at, quint32 *value) const
    {
        if (!has(at, 2))
            return false;
        *value = qFromLittleEndian<quint16>(m_data + at);
        return true;
    }
    bool u32(quint64 at, quint32 *value) const
    {
        if (!has(at, 4))
            return false;
        *value = qFromLittleEndian<quint32>(m_data + at);
        return true;
    }
    // A NUL-terminated 8-bit text from `at`, ending at `end` at the latest.
    QString cString(quint64 at, quint64 end) const
    {
        end = qMin(end, m_size);
        if (at >= end)
            return QString();
        const uchar *from = m_data + at;
        const void *nul = memchr(from, 0, size_t(end - at));
        const quint64 length = nul ? quint64(static_cast<const uchar *>(nul) - from) : end - at;
        return QString::fromLocal8Bit(reinterpret_cast<const char *>(from), int(length));
    }
    // A NUL-terminated UTF-16 text from `at`, ending at `end` at the latest.
    QString wString(quint64 at, quint64 end) const
    {
        end = qMin(end, m_size);
        QString text;
        for (quint64 i = at; i < end && end - i >= 2; i += 2) {
            const quint16 c = qFromLittleEndian<quint16>(m_data + i);
            if (!c)
                break;
            text += QChar(c);
        }
        return text;
    }
    QString counted(quint64 at, quint32 count, bool unicode) const
    {
        if (unicode) {
            QString text(int(count), Qt::Uninitialized);
            for (quint32 i = 0; i < count; ++i)
                text[int(i)] = QChar(qFromLittleEndian<quint16>(m_data + at + 2 * quint64(i)));
            return text;
        }
        return QString::fromLocal8Bit(reinterpret_cast<const char *>(m_data + at), int(count));
    }

private:
    const uchar *m_data;
    quint64 m_size;
};

} // namespace

ShellLink parseShellLink(const QByteArray &data)
{
    ShellLink link;
    const LinkBytes bytes(data);
    auto broken = [&link](const char *why) {
        link.valid = false;
        link.error = QLatin1String(why);
        return link;
    };
    quint32 headerSize = 0;
    quint32 flags = 0;
    if (!bytes.u32(0, &headerSize) || headerSize != 0x4c || !bytes.has(0, 0x4c) || !bytes.u32(0x14, &flags))
        return broken("no shell link header");
    quint64 pos = 0x4c;
    if (flags & 0x1) { // link target id list
        quint32 listSize = 0;
        if (!bytes.u16(pos, &listSize) || !bytes.has(pos + 2, listSize))
            return broken("the item id list runs past the end");
        pos += 2 + quint64(listSize);
    }
    if (flags & 0x2) { // link info
        const quint64 start = pos;
        quint32 size = 0;
        quint32 infoHeaderSize = 0;
        quint32 infoFlags = 0;
        if (!bytes.u32(start, &size) || !bytes.u32(start + 4, &infoHeaderSize) || !bytes.u32(start + 8, &infoFlags))
            return broken("the link info runs past the end");
        if (size < 0x1c || !bytes.has(start, size) || infoHeaderSize > size)
            return broken("the link info has an impossible size");
        const quint64 end = start + size;
        // Offsets are relative to the link info and must point into it.
        auto field = [&](quint64 at, quint64 *offset) {
            quint32 value = 0;
            if (at + 4 > start + infoHeaderSize || !bytes.u32(at, &value) || value == 0 || value >= size)
                return false;
            *offset = start + value;
            return true;
        };
        if (infoFlags & 0x1) {
            quint64 at = 0;
            QString base = field(start + 0x1c, &at) ? bytes.wString(at, end) : QString();
            if (base.isEmpty() && field(start + 0x10, &at))
                base = bytes.cString(at, end);
            QString suffix = field(start + 0x20, &at) ? bytes.wString(at, end) : QString();
            if (suffix.isEmpty() && field(start + 0x18, &at))
                suffix = bytes.cString(at, end);
            link.target = base + suffix;
        }
        pos = end;
    }
    const bool unicode = flags & 0x80;
    auto readString = [&](QString *out) {
        quint32 count = 0;
        if (!bytes.u16(pos, &count))
            return false;
        pos += 2;
        const quint64 length = unicode ? quint64(count) * 2 : quint64(count);
        if (!bytes.has(pos, length))
            return false;
        // A text ends at a NUL: Wine writes an empty argument list as one NUL character,
        // which must not reach a command line.
        if (out)
            *out = bytes.counted(pos, count, unicode).section(QChar(0), 0, 0);
        pos += length;
        return true;
    };
    QString relative;
    if (((flags & 0x4) && !readString(nullptr)) || ((flags & 0x8) && !readString(&relative))
        || ((flags & 0x10) && !readString(&link.workingDir)) || ((flags & 0x20) && !readString(&link.arguments))
        || ((flags & 0x40) && !readString(&link.iconLocation)))
        return broken("a text runs past the end");
    if (link.target.isEmpty() && !relative.isEmpty() && !link.workingDir.isEmpty())
        link.target = link.workingDir + QLatin1Char('\\') + relative;
    link.valid = !link.target.isEmpty();
    return link;
}

