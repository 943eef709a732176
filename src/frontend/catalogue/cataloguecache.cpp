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

// The width and height a PNG's header gives (its IHDR chunk, which must come first), or an
// invalid size when the bytes do not start as a PNG does.
QSize pngSize(const QByteArray &bytes)
{
    if (bytes.size() < 24 || !bytes.startsWith(pngSignature) || bytes.mid(12, 4) != "IHDR")
        return {};
    const auto *data = reinterpret_cast<const uchar *>(bytes.constData());
    const quint32 width = qFromBigEndian<quint32>(data + 16);
    const quint32 height = qFromBigEndian<quint32>(data + 20);
    if (width == 0 || height == 0 || width > quint32(maxIconSide) || height > quint32(maxIconSide))
        return QSize(-2, -2);
    return QSize(int(width), int(height));
}

bool refuse(QString *why, const QString &reason)
{
    if (why)
        *why = reason;
    return false;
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
    QString refused;
    const SafeFiles::Outcome outcome =
        SafeFiles::read(folder + QLatin1Char('/') + fileName(), maxBytes, &content, SafeFiles::NoOption, &refused);
    if (outcome == SafeFiles::Outcome::Missing)
        return false;
    if (outcome != SafeFiles::Outcome::Done)
        return refuse(why, refused);
    if (!content.startsWith(mark) || content.size() < mark.size() + 4)
        return refuse(why, QStringLiteral("no catalogue cache file"));
    const quint32 headerLength = qFromBigEndian<quint32>(reinterpret_cast<const uchar *>(content.constData()) + mark.size());
    const qint64 headerAt = mark.size() + 4;
    if (headerLength > quint32(content.size() - headerAt))
        return refuse(why, QStringLiteral("the header is cut short"));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(content.mid(int(headerAt), int(headerLength)), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return refuse(why, QStringLiteral("the header is no JSON object"));
    const QJsonObject header = document.object();

    FirstPage read;
    read.baseUrl = header.value(QLatin1String("base_url")).toString();
    read.language = header.value(QLatin1String("language")).toString();
    read.iconSize = QSize(header.value(QLatin1String("icon_width")).toInt(), header.value(QLatin1String("icon_height")).toInt());
    read.savedAt = QDateTime::fromMSecsSinceEpoch(qint64(header.value(QLatin1String("saved_at")).toDouble()), Qt::UTC);
    read.category = header.value(QLatin1String("category")).toInt(-1);
    read.categories = header.value(QLatin1String("categories")).toObject();
    read.page = header.value(QLatin1String("page")).toObject();
    if (read.baseUrl != baseUrl || read.language != language || read.iconSize != iconSize)
        return refuse(why, QStringLiteral("it is of another catalogue, language or icon size"));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (!read.savedAt.isValid() || read.savedAt < now.addDays(-maxAgeDays) || read.savedAt > now.addDays(1))
        return refuse(why, QStringLiteral("it is too old"));
    const QJsonArray categories = read.categories.value(QLatin1String("data")).toObject().value(QLatin1String("list")).toArray();
    const QJsonArray rows = read.page.value(QLatin1String("data")).toObject().value(QLatin1String("list")).toArray();
    if (categories.isEmpty() || categories.size() > maxCategories || rows.size() > maxRows
        || categories.first().toObject().value(QLatin1String("id")).toInt(-1) != read.category || read.category < 0)
        return refuse(why, QStringLiteral("its answers break a bound"));

    const QJsonArray icons = header.value(QLatin1String("icons")).toArray();
    if (icons.size() > maxRows)
        return refuse(why, QStringLiteral("it has too many icons"));
    qint64 at = headerAt + headerLength;
    for (const QJsonValue &value : icons) {
        const QJsonObject icon = value.toObject();
        const QUrl url(icon.value(QLatin1String("url")).toString(), QUrl::StrictMode);
        const qint64 length = qint64(icon.value(QLatin1String("length")).toDouble(-1));
        if (!url.isValid() || length <= 0 || length > content.size() - at)
            return refuse(why, QStringLiteral("an icon is cut short"));
        const QByteArray bytes = content.mid(int(at), int(length));
        at += length;
        // PNG only, never larger than the tiles draw: the size is read from the header
        // before anything is decoded.
        const QSize size = pngSize(bytes);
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
        if (icon.second.isNull() || icon.second.width() > maxIconSide || icon.second.height() > maxIconSide)
            continue;
        QByteArray png;
        QBuffer buffer(&png);
        if (!buffer.open(QIODevice::WriteOnly) || !icon.second.save(&buffer, "PNG"))
            continue;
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
    const QByteArray json = QJsonDocument(header).toJson(QJsonDocument::Compact);
    QByteArray content = mark;
    uchar length[4];
    qToBigEndian<quint32>(quint32(json.size()), length);
    content.append(reinterpret_cast<const char *>(length), 4);
    content += json;
    content += pictures;
    if (content.size() > maxBytes)
        return refuse(why, QStringLiteral("the catalogue's first page is larger than its cache may be"));
    // The folder is the program's own (as the picture cache's): made when missing.
    QDir().mkpath(folder);
    return SafeFiles::writeFile(folder, fileName(), content, 0600, why);
}

} // namespace CatalogueCache
