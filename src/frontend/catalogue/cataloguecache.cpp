/*
 * Keeps two framed files in one folder, the catalogue's first page with its icons and a picture of
 * that page, and reads them back only when every check passes. Both writers build their content
 * with framed() and both readers take it apart with readFramed(), so the layout is kept in that
 * pair. The page must be read first: readPicture() compares the picture's address, language and
 * saved time with the FirstPage it is given. Results are built in a local value and copied out at
 * the end, so a refused file leaves the caller's page or picture untouched.
 */
#include "cataloguecache.h"

#include <safefiles.h>
#include <widgets/boundedimage.h>

#include <QBuffer>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QtEndian>

namespace CatalogueCache {

namespace {

// The file: this mark, the header's length (4 bytes, big-endian), the header (compact JSON:
// where the page came from, when, the answers, and each icon's address and length), then
// the icons' PNG bytes one after another in the header's order. The answers are read at
// once from the JSON; the icons are the few small pictures the first view shows.
const QByteArray mark = QByteArrayLiteral("KWB-CATALOGUE-1\n");
const QByteArray pngSignature = QByteArrayLiteral("\x89PNG\r\n\x1a\n");
// The picture's file: its own mark, then the same layout, its header followed by one PNG.
const QByteArray pictureMark = QByteArrayLiteral("KWB-CATALOGUE-PICTURE-1\n");

// The width and height a PNG's header gives (its IHDR chunk, which must come first), or an
// invalid size when the bytes do not start as a PNG does; (-2, -2) when a side is 0 or
// larger than maxSide.
QSize pngSize(const QByteArray &bytes, int maxSide = maxIconSide)
{
    // The 24 bytes are the 8 of the signature, 4 of the chunk's length, 4 of its type at offset
    // 12, then the width at 16 and the height at 20. With fewer, the reads below would run past
    // the end.
    if (bytes.size() < 24 || !bytes.startsWith(pngSignature) || bytes.mid(12, 4) != "IHDR")
        return {};
    const auto *data = reinterpret_cast<const uchar *>(bytes.constData());
    const quint32 width = qFromBigEndian<quint32>(data + 16);
    const quint32 height = qFromBigEndian<quint32>(data + 20);
    // Compared while still unsigned: a width above the int range would turn negative in the cast
    // below and slip under the limit.
    if (width == 0 || height == 0 || width > quint32(maxSide) || height > quint32(maxSide))
        return QSize(-2, -2);
    // Both refusals above are invalid sizes to QSize::isValid(), so a caller that only wants a
    // usable size need not tell them apart.
    return QSize(int(width), int(height));
}

// Always returns false, so that a bool function can refuse and give its reason in one statement.
// Callers that pass no why are served too.
bool refuse(QString *why, const QString &reason)
{
    if (why)
        *why = reason;
    return false;
}

// The file: the mark, the header's length (4 bytes, big-endian), the header, the rest.
QByteArray framed(const QByteArray &mark, const QJsonObject &header, const QByteArray &rest)
{
    // The length written is that of the encoded JSON in bytes, so it has to be taken after the
    // encoding. The mark here is the parameter, which hides the constant of the same name; the
    // picture's file passes pictureMark.
    const QByteArray json = QJsonDocument(header).toJson(QJsonDocument::Compact);
    QByteArray content = mark;
    uchar length[4];
    qToBigEndian<quint32>(quint32(json.size()), length);
    content.append(reinterpret_cast<const char *>(length), 4);
    content += json;
    content += rest;
    return content;
}

// Reads a file of that layout through SafeFiles within maxBytes: Done with the header and
// the offset of what follows it, Missing when there is no file, otherwise Failed with why.
SafeFiles::Outcome readFramed(const QString &path, const QByteArray &mark, qint64 maxBytes, QByteArray *content,
                              QJsonObject *header, qint64 *rest, QString *why)
{
    // The reason is gathered apart from why, so that a missing file leaves why as the caller set
    // it. read() and readPicture() clear it first, and an empty why then means that there was no
    // file.
    QString refused;
    const SafeFiles::Outcome outcome = SafeFiles::read(path, maxBytes, content, SafeFiles::NoOption, &refused);
    if (outcome == SafeFiles::Outcome::Missing)
        return outcome;
    if (outcome != SafeFiles::Outcome::Done) {
        refuse(why, refused);
        return SafeFiles::Outcome::Failed;
    }
    // Also makes sure that the 4 length bytes are there, and that the subtraction below cannot go
    // negative.
    if (!content->startsWith(mark) || content->size() < mark.size() + 4) {
        refuse(why, QStringLiteral("no catalogue cache file"));
        return SafeFiles::Outcome::Failed;
    }
    // With the 16-byte page mark the header starts at 20; a header of 300 bytes then puts *rest at
    // 320. *rest equals the content's size when nothing follows the header.
    const quint32 headerLength = qFromBigEndian<quint32>(reinterpret_cast<const uchar *>(content->constData()) + mark.size());
    const qint64 headerAt = mark.size() + 4;
    if (headerLength > quint32(content->size() - headerAt)) {
        refuse(why, QStringLiteral("the header is cut short"));
        return SafeFiles::Outcome::Failed;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(content->mid(int(headerAt), int(headerLength)), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        refuse(why, QStringLiteral("the header is no JSON object"));
        return SafeFiles::Outcome::Failed;
    }
    *header = document.object();
    *rest = headerAt + headerLength;
    return SafeFiles::Outcome::Done;
}

} // namespace

QString folder()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation)
        + QStringLiteral("/kavlin-wine-builder-catalogue");
}

QString fileName()
{
    return QStringLiteral("first-page");
}

bool read(const QString &folder, const QString &baseUrl, const QString &language, const QSize &iconSize, int maxRows,
          FirstPage *page, QString *why)
{
    if (why)
        why->clear();
    QByteArray content;
    QJsonObject header;
    qint64 at = 0;
    if (readFramed(folder + QLatin1Char('/') + fileName(), mark, maxBytes, &content, &header, &at, why)
        != SafeFiles::Outcome::Done)
        return false;

    FirstPage read;
    read.baseUrl = header.value(QLatin1String("base_url")).toString();
    read.language = header.value(QLatin1String("language")).toString();
    read.iconSize = QSize(header.value(QLatin1String("icon_width")).toInt(), header.value(QLatin1String("icon_height")).toInt());
    read.savedAt = QDateTime::fromMSecsSinceEpoch(qint64(header.value(QLatin1String("saved_at")).toDouble()), Qt::UTC);
    read.category = header.value(QLatin1String("category")).toInt(-1);
    read.categories = header.value(QLatin1String("categories")).toObject();
    read.page = header.value(QLatin1String("page")).toObject();
    // Fields missing from the header come out as empty strings or zeros, so they fail here unless
    // the caller asked for just those values.
    if (read.baseUrl != baseUrl || read.language != language || read.iconSize != iconSize)
        return refuse(why, QStringLiteral("it is of another catalogue, language or icon size"));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The day of slack ahead allows for a clock that was set back a little after the file was
    // written. A time further ahead is refused, as it would otherwise keep the file in use beyond
    // maxAgeDays.
    if (!read.savedAt.isValid() || read.savedAt < now.addDays(-maxAgeDays) || read.savedAt > now.addDays(1))
        return refuse(why, QStringLiteral("it is too old"));
    const QJsonArray categories = read.categories.value(QLatin1String("data")).toObject().value(QLatin1String("list")).toArray();
    const QJsonArray rows = read.page.value(QLatin1String("data")).toObject().value(QLatin1String("list")).toArray();
    // The stored page must belong to the first category in the stored list. If both the id and the
    // category are missing, both read as -1 and match, which is why a negative category is refused
    // as well. An empty list of rows is accepted.
    if (categories.isEmpty() || categories.size() > maxCategories || rows.size() > maxRows
        || categories.first().toObject().value(QLatin1String("id")).toInt(-1) != read.category || read.category < 0)
        return refuse(why, QStringLiteral("its answers break a bound"));

    const QJsonArray icons = header.value(QLatin1String("icons")).toArray();
    if (icons.size() > maxRows)
        return refuse(why, QStringLiteral("it has too many icons"));
    for (const QJsonValue &value : icons) {
        const QJsonObject icon = value.toObject();
        const QUrl url(icon.value(QLatin1String("url")).toString(), QUrl::StrictMode);
        const qint64 length = qint64(icon.value(QLatin1String("length")).toDouble(-1));
        // Keeps each slice inside the content. With 1000 bytes and at = 320, an icon of 400 moves
        // at to 720; a next one of 300 is refused, as only 280 are left. A missing length reads as
        // -1 and is refused too.
        if (!url.isValid() || length <= 0 || length > content.size() - at)
            return refuse(why, QStringLiteral("an icon is cut short"));
        const QByteArray bytes = content.mid(int(at), int(length));
        at += length;
        // PNG only, never larger than the tiles draw: the size is read from the header
        // before anything is decoded.
        const QSize size = pngSize(bytes);
        // One bad icon refuses the whole page, not just that icon. The limit here is the tiles'
        // size, on top of maxIconSide inside pngSize().
        if (!size.isValid() || size.width() > iconSize.width() || size.height() > iconSize.height())
            return refuse(why, QStringLiteral("an icon is no PNG of the tiles' size"));
        const QImage image = BoundedImage::decode(bytes, iconSize);
        if (image.isNull())
            return refuse(why, QStringLiteral("an icon does not decode"));
        read.icons.append({url, image});
    }
    *page = read;
    return true;
}

bool write(const QString &folder, const FirstPage &page, QString *why)
{
    QJsonArray icons;
    QByteArray pictures;
    for (const auto &icon : page.icons) {
        // An icon that is null, too large or does not encode is left out, and the page is still
        // written without it.
        if (icon.second.isNull() || icon.second.width() > maxIconSide || icon.second.height() > maxIconSide)
            continue;
        QByteArray png;
        QBuffer buffer(&png);
        if (!buffer.open(QIODevice::WriteOnly) || !icon.second.save(&buffer, "PNG"))
            continue;
        // The entry and the bytes are added together and only after the encoding worked: read()
        // finds an icon solely by adding up the lengths before it. The address is fully encoded
        // because read() parses it in strict mode.
        icons.append(QJsonObject{{QStringLiteral("url"), icon.first.toString(QUrl::FullyEncoded)},
                                 {QStringLiteral("length"), png.size()}});
        pictures += png;
    }
    const QJsonObject header{
        {QStringLiteral("base_url"), page.baseUrl},
        {QStringLiteral("language"), page.language},
        {QStringLiteral("icon_width"), page.iconSize.width()},
        {QStringLiteral("icon_height"), page.iconSize.height()},
        {QStringLiteral("saved_at"), double(page.savedAt.toMSecsSinceEpoch())},
        {QStringLiteral("category"), page.category},
        {QStringLiteral("categories"), page.categories},
        {QStringLiteral("page"), page.page},
        {QStringLiteral("icons"), icons},
    };
    const QByteArray content = framed(mark, header, pictures);
    // The same bound that read() passes to readFramed(), so no file is written that would be
    // refused for its size.
    if (content.size() > maxBytes)
        return refuse(why, QStringLiteral("the catalogue's first page is larger than its cache may be"));
    // The folder is the program's own (as the picture cache's): made when missing.
    QDir().mkpath(folder);
    // Mode 0600 lets only the file's owner read and write it.
    return SafeFiles::writeFile(folder, fileName(), content, 0600, why);
}

QString pictureFileName()
{
    return QStringLiteral("first-page-picture");
}

bool readPicture(const QString &folder, const FirstPage &page, PagePicture *picture, QString *why)
{
    if (why)
        why->clear();
    QByteArray content;
    QJsonObject header;
    qint64 at = 0;
    if (readFramed(folder + QLatin1Char('/') + pictureFileName(), pictureMark, maxPictureBytes, &content, &header, &at,
                   why)
        != SafeFiles::Outcome::Done)
        return false;
    PagePicture read;
    read.pageSavedAt =
        QDateTime::fromMSecsSinceEpoch(qint64(header.value(QLatin1String("page_saved_at")).toDouble()), Qt::UTC);
    read.look = header.value(QLatin1String("look")).toString();
    // The saved time ties the two files together: once a newer page is written, the old picture no
    // longer matches. The times survive the JSON numbers exactly, since milliseconds since the
    // epoch fit a double without rounding. The look is not judged here but handed to the caller.
    if (header.value(QLatin1String("base_url")).toString() != page.baseUrl
        || header.value(QLatin1String("language")).toString() != page.language || read.pageSavedAt != page.savedAt)
        return refuse(why, QStringLiteral("it was not taken of the cached page"));
    const QSize size(header.value(QLatin1String("width")).toInt(), header.value(QLatin1String("height")).toInt());
    const qreal ratio = header.value(QLatin1String("device_pixel_ratio")).toDouble();
    // The size is read from the PNG's header before anything is decoded: only the size the
    // header names, within the bound.
    const QByteArray bytes = content.mid(int(at));
    // A header without a width or height gives 0, which pngSize() never returns, and one without a
    // ratio gives 0, which is below 1; both are refused.
    if (!size.isValid() || pngSize(bytes, maxPictureSide) != size || ratio < 1 || ratio > 4)
        return refuse(why, QStringLiteral("the picture is no PNG of its size"));
    read.image = BoundedImage::decode(bytes, size);
    // Covers a failed decode too, as a null image has the size 0 by 0.
    if (read.image.size() != size)
        return refuse(why, QStringLiteral("the picture does not decode"));
    // The sizes above are in device pixels; the ratio says how large they are drawn. A picture
    // 1600 pixels wide with a ratio of 2 takes up 800 logical pixels.
    read.image.setDevicePixelRatio(ratio);
    *picture = read;
    return true;
}

// CatalogueFirstLoad::keepPicture() runs this on a pool thread with its own copies of the
// arguments, so it must not touch widgets or other GUI state.
bool writePicture(const QString &folder, const QString &baseUrl, const QString &language, const PagePicture &picture,
                  QString *why)
{
    const QImage &image = picture.image;
    if (image.isNull() || image.width() > maxPictureSide || image.height() > maxPictureSide)
        return refuse(why, QStringLiteral("the picture is larger than its cache may hold"));
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
        return refuse(why, QStringLiteral("the picture could not be encoded"));
    // These fields are what readPicture() checks against the cached page and the PNG itself, so a
    // key renamed here has to be renamed there.
    const QJsonObject header{
        {QStringLiteral("base_url"), baseUrl},
        {QStringLiteral("language"), language},
        {QStringLiteral("page_saved_at"), double(picture.pageSavedAt.toMSecsSinceEpoch())},
        {QStringLiteral("look"), picture.look},
        {QStringLiteral("width"), image.width()},
        {QStringLiteral("height"), image.height()},
        {QStringLiteral("device_pixel_ratio"), image.devicePixelRatio()},
    };
    const QByteArray content = framed(pictureMark, header, png);
    if (content.size() > maxPictureBytes)
        return refuse(why, QStringLiteral("the picture is larger than its cache may hold"));
    QDir().mkpath(folder);
    return SafeFiles::writeFile(folder, pictureFileName(), content, 0600, why);
}

} // namespace CatalogueCache
