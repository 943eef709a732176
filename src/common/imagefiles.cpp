#include "imagefiles.h"

#include "safefiles.h"

#include <QHash>
#include <QSet>
#include <QVector>
#include <QXmlStreamReader>

#include <algorithm>

namespace ImageFiles {

namespace {

quint32 bigEndian32(const QByteArray &bytes, int at)
{
    const auto *p = reinterpret_cast<const uchar *>(bytes.constData()) + at;
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

quint32 littleEndian32(const QByteArray &bytes, int at)
{
    const auto *p = reinterpret_cast<const uchar *>(bytes.constData()) + at;
    return (quint32(p[3]) << 24) | (quint32(p[2]) << 16) | (quint32(p[1]) << 8) | quint32(p[0]);
}

quint16 littleEndian16(const QByteArray &bytes, int at)
{
    const auto *p = reinterpret_cast<const uchar *>(bytes.constData()) + at;
    return quint16((p[1] << 8) | p[0]);
}

const char pngSignature[] = "\x89PNG\r\n\x1a\n";

// A dash pattern that draws no dashes.
bool undashed(const QString &value)
{
    const QString plain = value.trimmed().toLower();
    return plain.isEmpty() || plain == QLatin1String("none") || plain == QLatin1String("inherit");
}

// Whether style text (a style attribute, or a style sheet) sets no dash pattern and
// neither imports nor escapes anything. An escape could spell a property name the search
// below does not see; anything the search cannot read plainly is refused.
bool plainStyle(const QString &css)
{
    if (css.contains(QLatin1Char('\\')) || css.contains(QLatin1String("@import"), Qt::CaseInsensitive))
        return false;
    const QLatin1String dash("dasharray");
    int at = 0;
    while ((at = css.indexOf(dash, at, Qt::CaseInsensitive)) >= 0) {
        int i = at + dash.size();
        while (i < css.size() && css.at(i).isSpace())
            ++i;
        if (i >= css.size() || css.at(i) != QLatin1Char(':'))
            return false;
        int end = ++i;
        while (end < css.size() && css.at(end) != QLatin1Char(';') && css.at(end) != QLatin1Char('}')
               && css.at(end) != QLatin1Char('!'))
            ++end;
        if (!undashed(css.mid(i, end - i)))
            return false;
        at = end;
    }
    return true;
}

// An element of a drawing, with what it costs to draw by itself.
struct SvgNode {
    int firstChild = -1;
    int lastChild = -1;
    int nextSibling = -1;
    QString useOf; // a <use>: the id of what it draws again
    int useTarget = -1;
    qint64 pathData = 0;
    qint64 text = 0;
};

// What drawing an element costs with everything it holds or draws again.
struct SvgCost {
    qint64 elements = 0;
    qint64 pathData = 0;
    qint64 text = 0;
    int height = 0;
};

// Adds up the cost of each element once (a drawing reused a thousand times is counted a
// thousand times, but worked out once); refuses a cycle of <use> and anything past a bound.
class SvgCostWalk
{
public:
    explicit SvgCostWalk(const QVector<SvgNode> &nodes)
        : nodes(nodes)
        , state(nodes.size(), 0)
        , costs(nodes.size())
    {
    }

    // The cost of node `n` drawn at nesting `depth` (the root at 0); false past a bound.
    bool cost(int n, int depth, SvgCost *out)
    {
        if (state.at(n) == done) {
            *out = costs.at(n);
            return depth + out->height <= maxSvgDepth;
        }
        if (state.at(n) == open || depth >= maxSvgDepth)
            return false; // draws itself again, or nests too deep
        state[n] = open;
        const SvgNode &node = nodes.at(n);
        SvgCost total;
        total.elements = 1;
        total.pathData = node.pathData;
        total.text = node.text;
        total.height = 1;
        const auto add = [&](int part) {
            SvgCost inner;
            if (!cost(part, depth + 1, &inner))
                return false;
            total.elements += inner.elements;
            total.pathData += inner.pathData;
            total.text += inner.text;
            total.height = std::max(total.height, inner.height + 1);
            return total.elements <= maxSvgElements && total.pathData <= maxSvgPathData && total.text <= maxSvgText;
        };
        for (int child = node.firstChild; child >= 0; child = nodes.at(child).nextSibling) {
            if (!add(child))
                return false;
        }
        if (node.useTarget >= 0 && !add(node.useTarget))
            return false;
        state[n] = done;
        costs[n] = total;
        *out = total;
        return true;
    }

private:
    enum : char { unseen = 0, open = 1, done = 2 };
    const QVector<SvgNode> &nodes;
    QVector<char> state;
    QVector<SvgCost> costs;
};

} // namespace

bool svgWithin(const QByteArray &bytes)
{
    if (bytes.isEmpty() || bytes.size() > maxSvgBytes)
        return false;
    // Elements the renderer fetches or lays out beyond what their bytes say: pictures by file
    // name or embedded (no pixel bound), and SVG fonts (each character draws a glyph's path).
    static const QSet<QString> refused = {
        QStringLiteral("image"),     QStringLiteral("font"),          QStringLiteral("font-face"),
        QStringLiteral("font-face-src"), QStringLiteral("font-face-uri"), QStringLiteral("font-face-name"),
        QStringLiteral("glyph"),     QStringLiteral("missing-glyph")};
    static const QSet<QString> textElements = {QStringLiteral("text"), QStringLiteral("tspan"),
                                               QStringLiteral("textArea"), QStringLiteral("tref"),
                                               QStringLiteral("textPath")};
    // Read as the renderer reads it: names without their namespace prefix.
    QXmlStreamReader xml(bytes);
    xml.setNamespaceProcessing(false);
    QVector<SvgNode> nodes;
    QVector<int> open; // the elements now open, innermost last
    QHash<QString, int> ids;
    int textOpen = 0;   // text elements among the open ones
    int styleOpen = 0;  // style sheets among them
    QString styleSheet; // the text of the style sheet now open
    int styleRules = 0;
    qint64 styleBytes = 0;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::DTD:
            // A document type may name its public identifiers; declarations of its own
            // (entities that expand) are refused.
            if (xml.text().contains(QLatin1Char('[')) || !xml.entityDeclarations().isEmpty())
                return false;
            break;
        case QXmlStreamReader::ProcessingInstruction:
        case QXmlStreamReader::EntityReference:
            return false; // a style sheet by file name; an entity left unexpanded
        case QXmlStreamReader::StartElement: {
            const QString name = xml.name().toString();
            if ((nodes.isEmpty() && name != QLatin1String("svg")) || refused.contains(name)
                || nodes.size() >= maxSvgElements || open.size() >= maxSvgDepth)
                return false;
            const int index = nodes.size();
            nodes.append(SvgNode());
            SvgNode &node = nodes.last();
            if (!open.isEmpty()) {
                SvgNode &parent = nodes[open.last()];
                if (parent.lastChild >= 0)
                    nodes[parent.lastChild].nextSibling = index;
                else
                    parent.firstChild = index;
                parent.lastChild = index;
            }
            const bool use = name == QLatin1String("use");
            for (const QXmlStreamAttribute &attribute : xml.attributes()) {
                const QStringRef key = attribute.name();
                const QString value = attribute.value().toString();
                if (key == QLatin1String("id")) {
                    if (ids.contains(value))
                        return false; // which one a <use> draws would be a guess
                    ids.insert(value, index);
                } else if (key == QLatin1String("href")) {
                    // Only references inside the drawing (a link of <a> is never followed).
                    if (name != QLatin1String("a") && !value.startsWith(QLatin1Char('#')))
                        return false;
                    if (use)
                        node.useOf = value.mid(1);
                } else if (key == QLatin1String("d") || key == QLatin1String("points")) {
                    node.pathData += value.size();
                } else if (key == QLatin1String("stroke-dasharray")) {
                    if (!undashed(value))
                        return false;
                } else if (key == QLatin1String("style")) {
                    if (!plainStyle(value))
                        return false;
                } else if (key == QLatin1String("attributeName")) {
                    if (value.contains(QLatin1String("dasharray"), Qt::CaseInsensitive))
                        return false; // a dash pattern set by an animation
                }
            }
            if (textElements.contains(name))
                ++textOpen;
            if (name == QLatin1String("style"))
                ++styleOpen;
            open.append(index);
            break;
        }
        case QXmlStreamReader::EndElement: {
            const QString name = xml.name().toString();
            if (textElements.contains(name))
                --textOpen;
            if (name == QLatin1String("style") && --styleOpen == 0) {
                if (!plainStyle(styleSheet))
                    return false;
                styleSheet.clear();
            }
            open.removeLast();
            break;
        }
        case QXmlStreamReader::Characters:
            if (styleOpen > 0) {
                styleSheet += xml.text();
                styleBytes += xml.text().size();
                styleRules += xml.text().count(QLatin1Char('{'));
                if (styleBytes > maxSvgStyleBytes || styleRules > maxSvgStyleRules)
                    return false;
            } else if (textOpen > 0 && !xml.isWhitespace() && !open.isEmpty()) {
                nodes[open.last()].text += xml.text().size();
            }
            break;
        default:
            break;
        }
    }
    if (xml.hasError() || nodes.isEmpty())
        return false;
    for (SvgNode &node : nodes) {
        if (!node.useOf.isEmpty())
            node.useTarget = ids.value(node.useOf, -1);
    }
    SvgCost total;
    return SvgCostWalk(nodes).cost(0, 0, &total);
}

QByteArray readRegularFile(const QString &path, qint64 limit)
{
    // A picture may be the system's (an icon of a theme); what is shown never leaves the
    // program, so a file with more names than one is shown too.
    QByteArray bytes;
    SafeFiles::read(path, limit, &bytes, SafeFiles::AnyOwner | SafeFiles::AnyLinkCount);
    return bytes;
}

QSize pngSize(const QByteArray &bytes)
{
    // Signature, then the IHDR chunk: length, type, width, height.
    if (bytes.size() < 24 || !bytes.startsWith(QByteArray::fromRawData(pngSignature, 8))
        || bytes.mid(12, 4) != "IHDR")
        return {};
    const quint32 width = bigEndian32(bytes, 16);
    const quint32 height = bigEndian32(bytes, 20);
    if (width == 0 || height == 0 || width > 0x7fffffff || height > 0x7fffffff)
        return {};
    return QSize(int(width), int(height));
}

bool isIconFile(const QByteArray &bytes)
{
    if (bytes.size() < 6 || littleEndian16(bytes, 0) != 0)
        return false;
    const quint16 type = littleEndian16(bytes, 2);
    return (type == 1 || type == 2) && littleEndian16(bytes, 4) > 0;
}

QSize largestIconEntry(const QByteArray &bytes)
{
    if (!isIconFile(bytes))
        return {};
    const int count = littleEndian16(bytes, 4);
    if (6 + 16 * count > bytes.size())
        return {};
    QSize largest(0, 0);
    for (int i = 0; i < count; ++i) {
        const int entry = 6 + 16 * i;
        const quint32 size = littleEndian32(bytes, entry + 8);
        const quint32 offset = littleEndian32(bytes, entry + 12);
        if (offset >= quint32(bytes.size()) || size > quint32(bytes.size()) - offset)
            return {};
        const QByteArray data = QByteArray::fromRawData(bytes.constData() + offset, int(size));
        QSize picture;
        if (data.startsWith(QByteArray::fromRawData(pngSignature, 8))) {
            picture = pngSize(data);
        } else if (data.size() >= 12) {
            // A bitmap header: its height counts the picture and its mask.
            const qint64 width = qint32(littleEndian32(data, 4));
            const qint64 height = qAbs(qint64(qint32(littleEndian32(data, 8))));
            if (width > 0 && height > 0)
                picture = QSize(int(width), int((height + 1) / 2));
        }
        if (!picture.isValid())
            return {};
        largest = largest.expandedTo(picture);
    }
    return largest;
}

QSize xpmSize(const QByteArray &bytes)
{
    // "/* XPM */", then C text up to the first string of the array: its values line,
    // "<width> <height> <colours> <characters a pixel> [<hot spot x> <hot spot y>]".
    int at = 0;
    const auto skipBlanksAndComments = [&bytes, &at] {
        while (at < bytes.size()) {
            if (QChar::isSpace(uchar(bytes.at(at)))) {
                ++at;
            } else if (bytes.mid(at, 2) == "/*") {
                const int end = bytes.indexOf("*/", at + 2);
                if (end < 0)
                    return false;
                at = end + 2;
            } else {
                return true;
            }
        }
        return false;
    };
    while (at < bytes.size() && QChar::isSpace(uchar(bytes.at(at))))
        ++at;
    if (bytes.mid(at, 9) != "/* XPM */")
        return {};
    at += 9;
    // The declaration up to the array's opening brace holds no string.
    const int brace = bytes.indexOf('{', at);
    if (brace < 0 || bytes.mid(at, brace - at).contains('"'))
        return {};
    at = brace + 1;
    if (!skipBlanksAndComments() || bytes.at(at) != '"')
        return {};
    const int end = bytes.indexOf('"', at + 1);
    if (end < 0 || end - at > 128)
        return {};
    const QList<QByteArray> values = bytes.mid(at + 1, end - at - 1).simplified().split(' ');
    if (values.size() != 4 && values.size() != 6)
        return {};
    qint64 numbers[4] = {};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        numbers[i] = values.at(i).toLongLong(&ok);
        if (!ok || numbers[i] <= 0 || numbers[i] > 0x7fffffff)
            return {};
    }
    if (numbers[2] > maxXpmColours || numbers[3] > 8)
        return {};
    return QSize(int(numbers[0]), int(numbers[1]));
}

QString rasterFormat(const QByteArray &bytes, int maxSide)
{
    if (bytes.isEmpty() || bytes.size() > maxBytes)
        return QString();
    QString format = QStringLiteral("png");
    QSize size = pngSize(bytes);
    if (!size.isValid() && isIconFile(bytes)) {
        format = QStringLiteral("ico");
        size = largestIconEntry(bytes);
    }
    if (!size.isValid()) {
        format = QStringLiteral("xpm");
        size = xpmSize(bytes);
    }
    return size.isValid() && size.width() <= maxSide && size.height() <= maxSide ? format : QString();
}

bool rasterWithin(const QByteArray &bytes, int maxSide)
{
    return !rasterFormat(bytes, maxSide).isEmpty();
}

bool isThemeName(const QString &name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')) || name.toUtf8().size() > 255)
        return false;
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control
            || c.category() == QChar::Other_Format || c.isSpace())
            return false;
    }
    return true;
}

} // namespace ImageFiles
