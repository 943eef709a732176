/*
 * Plays the application catalogue over HTTP on 127.0.0.1. start() registers stored replies under
 * their paths; afterwards onRequest() runs for a request before its answer is picked and may
 * replace the reply for that path, with a refusal, an upload key, a page cut from the test's
 * records or a generated page. What a test has not switched on keeps its stored reply. The
 * fixture's request log feeds the signature check and the functions that tell a test what was
 * asked.
 */
#include "catalogueserver.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrlQuery>

#include <algorithm>

namespace {
// A 2 x 2 PNG picture.
const char iconPng[] = "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAYAAABytg0kAAAAEUlEQVR4nGP438DwH4QZYAwAWsoJ+e+uaqEAAAAASUVORK5CYII=";

// A missing or unreadable number gives the fallback: "pageSize=abc" with fallback 20 gives 20.
// Zero and negative numbers pass through, and generatedPage() copes with them.
int queryNumber(const QUrlQuery &query, const QString &key, int fallback)
{
    bool ok = false;
    const int value = query.queryItemValue(key).toInt(&ok);
    return ok ? value : fallback;
}
} // namespace

CatalogueServer::CatalogueServer(QObject *parent)
    : HttpFixture(parent)
{
    // Answers that depend on the request are picked after this signal.
    connect(this, &HttpFixture::requestReceived, this, &CatalogueServer::onRequest);
}

// The folder is a string literal fixed at build time. A missing file and an empty one both give an
// empty array, which start() takes as failure for the JSON replies.
QByteArray CatalogueServer::replyFile(const QString &name)
{
    QFile file(QStringLiteral(KWB_CATALOGUE_REPLIES "/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// False when the port cannot be opened or a JSON reply cannot be read, so a test stops here
// instead of meeting an empty answer later.
bool CatalogueServer::start()
{
    if (!listen())
        return false;
    // Lists and their searches share a file, so without records a search returns the same stored
    // page whatever the keyword.
    static const struct
    {
        const char *path;
        const char *file;
    } replies[] = {
        {"/tolu/client/appdeliversearch", "appdeliver-list.json"},
        {"/tolu/client/appdeliverlist", "appdeliver-list.json"},
        {"/tolu/client/appwish/check", "appwish-check.json"},
        {"/tolu/client/appDeliver/check", "appdeliver-check.json"},
        {"/tolu/client/appDeliver", "appdeliver.json"},
        {"/tolu/client/appInfo", "appinfo.json"},
        {"/tolu/client/categories", "categories.json"},
        {"/tolu/client/appwish/list", "appwish-list.json"},
        {"/tolu/client/appwish/search", "appwish-list.json"},
        {"/tolu/client/apps", "apps.json"},
        {"/tolu/client/search", "apps.json"},
        {"/tolu/client/appwish/like", "appwish-like.json"},
        {"/tolu/client/appwish", "appwish-post.json"},
        {"/tolu/client/upload", "upload.json"},
    };
    for (const auto &reply : replies) {
        const QByteArray body = replyFile(QString::fromLatin1(reply.file));
        if (body.isEmpty())
            return false;
        serve(QString::fromLatin1(reply.path), body, "application/json;charset=UTF-8");
    }
    const QString yml = QStringLiteral("/tolu/client/downloadYml/notepad-1");
    serve(yml, replyFile(QStringLiteral("notepad.yml")), "application/octet-stream");
    // The path ends in "notepad-1", so the header is where the client finds the file's name.
    setHeaders(yml, {{"Content-Disposition", "attachment; filename=notepad.yml"}});
    return true;
}

// Holds the port the server listens on, so it is of use after start().
QString CatalogueServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

namespace {

// onRequest() compares these paths exactly. They must stay equal to the ones in start(), or the
// stored reply would go out unchanged.
const QString deliveryList = QStringLiteral("/tolu/client/appdeliverlist");
const QString deliverySearch = QStringLiteral("/tolu/client/appdeliversearch");
const QString wishList = QStringLiteral("/tolu/client/appwish/list");
const QString wishSearch = QStringLiteral("/tolu/client/appwish/search");
const QString wishLike = QStringLiteral("/tolu/client/appwish/like");
const QString wishPost = QStringLiteral("/tolu/client/appwish");
const QString deliverPost = QStringLiteral("/tolu/client/appDeliver");
const QString upload = QStringLiteral("/tolu/client/upload");
const QString appsList = QStringLiteral("/tolu/client/apps");
const QString appSearch = QStringLiteral("/tolu/client/search");

// "create_time" -> "createTime"
QString camelKey(const QString &snake)
{
    // Just the letter after an underscore changes. An empty name stays empty, which page() takes
    // as "do not sort".
    QString key;
    bool upper = false;
    for (const QChar c : snake) {
        if (c == QLatin1Char('_')) {
            upper = true;
            continue;
        }
        key += upper ? c.toUpper() : c;
        upper = false;
    }
    return key;
}

bool lessThan(const QJsonValue &a, const QJsonValue &b)
{
    // One number is enough to compare both as numbers, so 9 sorts before 10, while the texts "9"
    // and "10" sort the other way. A missing field counts as 0 or as empty text.
    if (a.isDouble() || b.isDouble())
        return a.toDouble() < b.toDouble();
    return a.toString() < b.toString();
}

} // namespace

// The flag covers both kinds of record: once deliveries are set, the wish lists are computed too,
// and are empty until setWishes() is called.
void CatalogueServer::setDeliveries(const QList<QJsonObject> &records)
{
    m_deliveries = records;
    m_recordLists = true;
}

// These records are also what a "like" request changes, so a test sees its effect in the next
// list.
void CatalogueServer::setWishes(const QList<QJsonObject> &records)
{
    m_wishes = records;
    m_recordLists = true;
}

// Joins key and value in key order, adds the secret and takes the SHA-256 as lower-case hex. With
// a = "x", b = 2 and the secret "k" the hashed text is "axb2k". The "sign" entry is skipped, since
// it carries the result.
QString CatalogueServer::expectedSign(const QJsonObject &params, const QString &secret)
{
    QStringList keys = params.keys();
    std::sort(keys.begin(), keys.end());
    QString text;
    for (const QString &key : qAsConst(keys)) {
        if (key == QLatin1String("sign"))
            continue;
        const QJsonValue value = params.value(key);
        QString piece;
        if (value.isString())
            piece = value.toString();
        else if (value.isDouble())
            piece = QString::asprintf("%.16g", value.toDouble());
        else if (value.isArray())
            piece = QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
        // Empty text leaves out the key as well, and so do booleans, nulls and objects, for which
        // no piece is made. An empty array still counts, as "[]".
        if (!piece.isEmpty())
            text += key + piece;
    }
    return QString::fromLatin1(
        QCryptographicHash::hash((text + secret).toUtf8(), QCryptographicHash::Sha256).toHex());
}

// Searches from the newest request back. The result is empty both when the path was never asked
// for and when the body was no JSON object; requestsTo() tells these apart.
QJsonObject CatalogueServer::lastJson(const QString &path) const
{
    // Kept in a local so that both iterators belong to the same list.
    const QList<Request> all = requests();
    for (auto it = all.crbegin(); it != all.crend(); ++it) {
        if (it->path == path)
            return QJsonDocument::fromJson(it->body).object();
    }
    return {};
}

QUrlQuery CatalogueServer::lastQuery(const QString &path) const
{
    const QList<Request> all = requests();
    for (auto it = all.crbegin(); it != all.crend(); ++it) {
        if (it->path == path)
            return QUrlQuery(it->query);
    }
    return {};
}

// Oldest first, in the order of the log.
QList<HttpFixture::Request> CatalogueServer::requestsTo(const QString &path) const
{
    QList<Request> result;
    for (const Request &request : requests()) {
        if (request.path == path)
            result << request;
    }
    return result;
}

void CatalogueServer::serveUploadKeysByType(bool on)
{
    // While this is on, onRequest() replaces the upload reply. Switching it off must put the
    // stored one back, or the last generated key would be served again. The upload counter is not
    // reset.
    m_uploadKeysByType = on;
    if (!on)
        serve(upload, replyFile(QStringLiteral("upload.json")), "application/json;charset=UTF-8");
}

bool CatalogueServer::checkSign(const Request &request)
{
    QJsonObject params;
    // An upload is signed over its query parameters, the other requests over their JSON body. All
    // query values are text, but a size of "12" joins to the same signed text as the number 12.
    if (request.path == upload) {
        const QUrlQuery query(request.query);
        // The signature covers the plain name, so "a%20b.png" has to become "a b.png" before it is
        // hashed.
        params.insert(QStringLiteral("file_name"), query.queryItemValue(QStringLiteral("file_name"), QUrl::FullyDecoded));
        params.insert(QStringLiteral("file_size"), query.queryItemValue(QStringLiteral("file_size"), QUrl::FullyDecoded));
        params.insert(QStringLiteral("sign"), query.queryItemValue(QStringLiteral("sign"), QUrl::FullyDecoded));
    } else {
        params = QJsonDocument::fromJson(request.body).object();
    }
    const QString sign = params.value(QStringLiteral("sign")).toString();
    // A request without a signature fails here, whatever its other parameters.
    return !sign.isEmpty() && sign == expectedSign(params, m_secret);
}

// Filters, sorts, then cuts out one page. Of 25 rows with pageSize 10, pageIndex 2 gives rows 10
// to 19 counted from 0, pageIndex 3 gives the last five, and pageIndex 4 an empty list. The total
// stays 25, as it counts the filtered rows and not those on the page.
QByteArray CatalogueServer::page(const QList<QJsonObject> &records, const QUrlQuery &query, const QString &keywordKey,
                                 bool search) const
{
    QList<QJsonObject> rows;
    const QString keyword = query.queryItemValue(keywordKey, QUrl::FullyDecoded);
    for (const QJsonObject &record : records) {
        // An empty keyword is contained in any name, so such a search returns all records.
        if (!search || record.value(QStringLiteral("appName")).toString().contains(keyword, Qt::CaseInsensitive))
            rows << record;
    }
    const QString field = camelKey(query.queryItemValue(QStringLiteral("field")));
    if (!field.isEmpty()) {
        const bool descending = query.queryItemValue(QStringLiteral("sort")) == QLatin1String("desc");
        // Descending order swaps the two sides instead of reversing the result, so records with
        // equal values keep the order the test gave them in both directions.
        std::stable_sort(rows.begin(), rows.end(), [&](const QJsonObject &a, const QJsonObject &b) {
            return descending ? lessThan(b.value(field), a.value(field)) : lessThan(a.value(field), b.value(field));
        });
    }
    // A missing or unreadable number turns into 0 and is raised to 1, so a request without
    // pageSize gets one row.
    const int index = qMax(1, query.queryItemValue(QStringLiteral("pageIndex")).toInt());
    const int size = qMax(1, query.queryItemValue(QStringLiteral("pageSize")).toInt());
    QJsonArray list;
    for (int i = (index - 1) * size; i < rows.size() && i < index * size; ++i)
        list.append(rows.at(i));
    const QJsonObject reply{
        {QStringLiteral("result"), true},
        {QStringLiteral("code"), 200},
        {QStringLiteral("data"),
         QJsonObject{{QStringLiteral("list"), list},
                     {QStringLiteral("pagination"),
                      QJsonObject{{QStringLiteral("total"), rows.size()},
                                  {QStringLiteral("pageIndex"), index},
                                  {QStringLiteral("pageSize"), size}}}}},
    };
    return QJsonDocument(reply).toJson(QJsonDocument::Compact);
}

void CatalogueServer::onRequest(const QString &path)
{
    // Relies on the fixture logging a request before it emits the signal: the newest entry is then
    // the one being answered.
    const Request request = requests().constLast();
    // Signatures are checked when a secret is set, and before anything else, so a refused upload
    // uses up no key and a refused post changes nothing.
    if (!m_secret.isEmpty() && (path == upload || path == wishPost || path == deliverPost)) {
        if (!checkSign(request)) {
            ++m_badSignatures;
            // The refusal is for one answer; the reply registered for the path is still there for
            // the next, correctly signed request.
            serveStatusOnce(path, 403);
            return;
        }
    }
    if (path == upload && m_uploadKeysByType) {
        const QString name = QUrlQuery(request.query).queryItemValue(QStringLiteral("file_name"), QUrl::FullyDecoded);
        static const QStringList images{QStringLiteral("png"), QStringLiteral("svg"), QStringLiteral("jpg"),
                                        QStringLiteral("ico"), QStringLiteral("bmp"), QStringLiteral("xpm")};
        // The last suffix decides, whatever its case: as the third upload, "Logo.PNG" gets the key
        // "icon/3-Logo.PNG" and "notepad.yml" gets "yml/3-notepad.yml". The counter keeps keys
        // apart when a name is sent twice.
        const bool image = images.contains(name.section(QLatin1Char('.'), -1).toLower());
        const QString key = QStringLiteral("%1/%2-%3")
                                .arg(image ? QStringLiteral("icon") : QStringLiteral("yml"))
                                .arg(++m_uploads)
                                .arg(name);
        const QJsonObject reply{{QStringLiteral("result"), true}, {QStringLiteral("code"), 200},
                                {QStringLiteral("data"), QJsonObject{{QStringLiteral("key"), key}}}};
        serve(path, QJsonDocument(reply).toJson(QJsonDocument::Compact), "application/json;charset=UTF-8");
    }
    const QUrlQuery query(request.query);
    const char *json = "application/json;charset=UTF-8";
    // The generated catalogue takes over the application list and search, whether or not records
    // are set. A plain list request has no keyword, which matches all applications.
    if (m_generatedCount > 0 && (path == appsList || path == appSearch)) {
        serve(path,
              generatedPage(queryNumber(query, QStringLiteral("pageIndex"), 1),
                            queryNumber(query, QStringLiteral("pageSize"), 20),
                            query.queryItemValue(QStringLiteral("keyword"), QUrl::FullyDecoded)),
              json);
        return;
    }
    if (!m_recordLists)
        return;
    // Plain lists pass no keyword key and ignore any filter. The two searches differ in the
    // parameter they read: "keyword" for deliveries, "appName" for wishes.
    if (path == deliveryList)
        serve(path, page(m_deliveries, query, QString(), false), json);
    else if (path == deliverySearch)
        serve(path, page(m_deliveries, query, QStringLiteral("keyword"), true), json);
    else if (path == wishList)
        serve(path, page(m_wishes, query, QString(), false), json);
    else if (path == wishSearch)
        serve(path, page(m_wishes, query, QStringLiteral("appName"), true), json);
    else if (path == wishLike) {
        // The answer to a like stays the stored one; the change shows in the records. Status 1
        // takes "hot" from 5 to 6 and sets isLike to 1, status 2 takes it from 5 to 4 and sets
        // isLike to 0. Other values and unknown ids change nothing.
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        const QString id = body.value(QStringLiteral("wishAppId")).toString();
        const int status = body.value(QStringLiteral("likeStatus")).toInt();
        for (QJsonObject &wish : m_wishes) {
            if (wish.value(QStringLiteral("wishAppId")).toString() != id || (status != 1 && status != 2))
                continue;
            wish.insert(QStringLiteral("hot"), wish.value(QStringLiteral("hot")).toInt() + (status == 1 ? 1 : -1));
            wish.insert(QStringLiteral("isLike"), status == 1 ? 1 : 0);
        }
    }
}

void CatalogueServer::serveGeneratedCatalogue(int count)
{
    // A count of 0 switches the generated pages off again, and the lists fall back to records or
    // stored replies.
    m_generatedCount = count;
    const QByteArray png = QByteArray::fromBase64(iconPng);
    // Numbered from 1 like the applications, so the icon address in a generated entry leads to a
    // picture.
    for (int n = 1; n <= count; ++n)
        serve(QStringLiteral("/icon/%1.png").arg(n), png, "image/png");
}

// Builds the entries from their number alone, so a test can work out what it should get. With
// pageIndex 2 and pageSize 20 the page starts at match 20, counted from 0, and holds App 21 to App
// 40.
QByteArray CatalogueServer::generatedPage(int pageIndex, int pageSize, const QString &keyword) const
{
    QJsonArray list;
    int matched = 0;
    const int first = (qMax(1, pageIndex) - 1) * qMax(0, pageSize);
    for (int n = 1; n <= m_generatedCount; ++n) {
        const QString name = QStringLiteral("App %1").arg(n);
        // The keyword matches anywhere in the name: of 25 applications "App 1" finds 1 and 10 to
        // 19, a total of 11.
        if (!keyword.isEmpty() && !name.contains(keyword, Qt::CaseInsensitive))
            continue;
        if (matched >= first && matched < first + pageSize) {
            list.append(QJsonObject{
                {QStringLiteral("appId"), 1000 + n},
                {QStringLiteral("appInfoId"), QStringLiteral("gen-%1").arg(n)},
                {QStringLiteral("appName"), name},
                {QStringLiteral("iconSaveKey"), baseUrl() + QStringLiteral("/icon/%1.png").arg(n)
                                                     + (m_iconTag.isEmpty() ? QString() : QStringLiteral("?tag=") + m_iconTag)},
                {QStringLiteral("packageSize"), 1048576},
                {QStringLiteral("packageVersion"), QStringLiteral("1.%1").arg(n)},
                {QStringLiteral("briefInfo"), QStringLiteral("Application number %1").arg(n)},
                {QStringLiteral("descInfo"), QStringLiteral("The made-up application number %1.").arg(n)},
                {QStringLiteral("score"), n % 6},
                {QStringLiteral("recommend"), n % 2},
                {QStringLiteral("devName"), QStringLiteral("Maker")},
                {QStringLiteral("devEmail"), QStringLiteral("maker@example.com")},
                {QStringLiteral("officialSite"), QStringLiteral("https://example.com")},
                {QStringLiteral("downloadUrl"), QStringLiteral("https://example.com/setup.exe")},
            });
        }
        // Counts on past the end of the page, because the pagination reports all matches.
        ++matched;
    }
    const QJsonObject pagination{{QStringLiteral("total"), matched},
                                 {QStringLiteral("pageIndex"), pageIndex},
                                 {QStringLiteral("pageSize"), pageSize}};
    const QJsonObject reply{{QStringLiteral("result"), true},
                            {QStringLiteral("code"), 200},
                            {QStringLiteral("data"), QJsonObject{{QStringLiteral("list"), list},
                                                                 {QStringLiteral("pagination"), pagination}}}};
    return QJsonDocument(reply).toJson(QJsonDocument::Compact);
}

// With an icon tag set, counts just the requests whose whole query is that tag, so those made
// under an earlier tag are left out. Without one, all icon requests count.
int CatalogueServer::iconRequestCount() const
{
    int n = 0;
    for (const Request &request : requests())
        if (request.path.startsWith(QLatin1String("/icon/"))
            && (m_iconTag.isEmpty() || request.query == QStringLiteral("tag=") + m_iconTag))
            ++n;
    return n;
}
