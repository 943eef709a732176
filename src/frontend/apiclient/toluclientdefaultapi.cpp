/*
 * Turns calls on one object into HTTP requests and reports their outcomes through signals. An
 * operation copies the stored API keys into the default headers, builds its URL from the server
 * chosen for that operation and a fixed path, and passes the request to send(), which starts a
 * separate worker for it. When the worker finishes, the operation's callback emits the success or
 * the error signals, with the reply parsed into a result record where the operation has one.
 * Servers, keys, headers and time-out are shared state read while a request is being made, so they
 * must be set before the operation is called.
 */
#include "toluclientdefaultapi.h"

#include <QNetworkAccessManager>

#include <QDateTime>
#include <QDebug>
#include <QJsonObject>
#include <QUrl>

namespace OpenAPI {

namespace {

// The keys of both server maps. An operation whose id is absent here gets no server from
// setNewServerForAllOperations(), and addServerConfiguration() answers -1 for it, so a new
// operation must be added to this list too.
const QStringList operationIds = {
    QStringLiteral("appDeliverSearch"), QStringLiteral("checkAppCanWish"), QStringLiteral("checkAppDeliver"),
    QStringLiteral("deliverApp"), QStringLiteral("downloadYml"), QStringLiteral("getAppInfo"),
    QStringLiteral("getCategories"), QStringLiteral("listAppDeliverInfos"), QStringLiteral("listAppWish"),
    QStringLiteral("listApps"), QStringLiteral("postAppLike"), QStringLiteral("postAppWish"),
    QStringLiteral("search"), QStringLiteral("searchAppWish"), QStringLiteral("uploadFile")};

// The API keys that travel as request headers, in the order they are copied.
const QStringList headerKeys = {
    QStringLiteral("X-TOLU-Language"), QStringLiteral("X-TOLU-Region"), QStringLiteral("X-TOLU-OSBuild"),
    QStringLiteral("X-TOLU-IsWayland"), QStringLiteral("X-TOLU-BaselineMainVersion"),
    QStringLiteral("X-TOLU-ClientVersion"), QStringLiteral("X-TOLU-BaselineVersion"), QStringLiteral("X-TOLU-Mac"),
    QStringLiteral("X-TOLU-Arch"), QStringLiteral("X-TOLU-Platform")};

// Encodes the text's UTF-8 bytes, leaving only letters, digits and "-._~" as they are: "a b&c"
// becomes "a%20b%26c", so no value can end its parameter or start another. The result is plain
// ASCII, which is why reading it as Latin-1 loses nothing.
QString encode(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// The query text of a member of a record-valued parameter: a string as it is, a whole
// number in full digits, another number with six significant digits, a boolean as
// "true"/"false". Arrays, objects and null have no text.
bool memberText(const QJsonValue &value, QString *text)
{
    if (value.isString()) {
        *text = value.toString();
    } else if (value.isBool()) {
        *text = value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    } else if (value.isDouble()) {
        const double d = value.toDouble();
        // Below 2^53 a double holds every whole number exactly, so such values are printed as
        // integers: 1234567 gives "1234567", where six significant digits would give
        // "1.23457e+06". A fraction such as 0.5 takes the other way and gives "0.5".
        const bool whole = d == static_cast<double>(static_cast<qint64>(d)) && qAbs(d) < 9007199254740992.0;
        *text = whole ? QString::number(static_cast<qint64>(d)) : QString::number(d, 'g', 6);
    } else {
        // The text is left untouched here, so the caller must look at the return value before
        // using it; addRecord() skips such a member.
        return false;
    }
    return true;
}

// Decodes the bytes before the first NUL, or all of them when there is none, so a binary reply
// adds only its leading part to an error message.
QString textUpToNul(const QByteArray &bytes)
{
    const int nul = bytes.indexOf('\0');
    return QString::fromUtf8(nul < 0 ? bytes : bytes.left(nul));
}

} // namespace

// Query parameters of style "form" with explode on, every name and value percent-encoded.
class ToluClientQuery
{
public:
    // The URL may already hold a query; separate() looks for one before each addition. For the
    // "form" style the prefix is "&" and the suffix "=".
    ToluClientQuery(const QString &url, const QString &prefix, const QString &suffix)
        : m_url(url)
        , m_prefix(prefix)
        , m_suffix(suffix)
    {
    }

    // An empty text is still sent, as "name=" with nothing behind it. Leaving a parameter out is
    // possible only through the overload for optional parameters.
    void add(const QString &name, const QString &text)
    {
        separate();
        m_url += encode(name) + m_suffix + encode(text);
    }
    // Keeps three cases apart: an unset parameter adds nothing, a null one adds "name=", and one
    // with a value adds that value's text.
    template <typename T>
    void add(const QString &name, const ToluClientOptionalParam<T> &param)
    {
        if (param.hasValue())
            add(name, param.isNull() ? QString() : toStringValue(param.value()));
    }
    // The set members of the record, in key order; the parameter's own name is not sent.
    void addRecord(const ToluClientObject &record)
    {
        // One separator stands before the whole record and the pairs are joined by the prefix
        // afterwards: members a=1 and b=2 added to "/x" give "/x?a=1&b=2". A member without a text
        // is dropped together with its name.
        separate();
        const QJsonObject members = record.asJsonObject();
        QStringList pairs;
        QString text;
        for (auto it = members.begin(); it != members.end(); ++it)
            if (memberText(it.value(), &text))
                pairs.append(encode(it.key()) + m_suffix + encode(text));
        m_url += pairs.join(m_prefix);
    }
    QString url() const { return m_url; }

private:
    // The first addition to a URL without a query puts "?", later ones put the prefix: "/x"
    // becomes "/x?k=1" and then "/x?k=1&m=2". A "?" inside a value cannot confuse this test, since
    // encode() has turned it into "%3F".
    void separate() { m_url += m_url.indexOf(QLatin1Char('?')) > 0 ? m_prefix : QStringLiteral("?"); }

    QString m_url;
    QString m_prefix;
    QString m_suffix;
};

// The server maps are filled at once, so each listed operation has a valid server index 0 before
// any setter is called.
ToluClientDefaultApi::ToluClientDefaultApi(int timeOut)
    : m_timeOut(timeOut)
{
    initializeServerConfigs();
}

ToluClientDefaultApi::~ToluClientDefaultApi() = default;

// Gives each operation a list with the single server "/" and selects it. Since insert() replaces
// an existing entry, calling this again would discard the servers added in the meantime and select
// index 0 again.
void ToluClientDefaultApi::initializeServerConfigs()
{
    for (const QString &id : operationIds) {
        m_serverConfigs.insert(id, {ToluClientServerConfiguration(QUrl(QStringLiteral("/"), QUrl::TolerantMode),
                                                                  QStringLiteral("No description provided"), {})});
        m_serverIndices.insert(id, 0);
    }
}

// Workers get the value when send() creates them, so a change affects later requests and not those
// already under way. The working directory is handed over in the same way.
void ToluClientDefaultApi::setTimeOut(int timeOut)
{
    m_timeOut = timeOut;
}

void ToluClientDefaultApi::setWorkingDirectory(const QString &path)
{
    m_workingDirectory = path;
}

// Replaces the manager used by later requests. No parent is set here, so the caller keeps
// responsibility for the manager's lifetime. With null, the next send() creates one owned by this
// object.
void ToluClientDefaultApi::setNetworkAccessManager(QNetworkAccessManager *manager)
{
    m_manager = manager;
}

// Storing a key does not send it: copyApiKeysToHeaders() picks up only the names in headerKeys, at
// the start of each operation. A second call with the same name replaces the value.
void ToluClientDefaultApi::setApiKey(const QString &apiKeyName, const QString &apiKey)
{
    m_apiKeys.insert(apiKeyName, apiKey);
}

// The header stays in force for all later requests of this object, not just the next one, and a
// second value for the same key replaces the first.
void ToluClientDefaultApi::addHeaders(const QString &key, const QString &value)
{
    m_defaultHeaders.insert(key, value);
}

// Appends a server to the operation's list without selecting it, and returns its index for
// setServerIndex(): the first addition after construction returns 1, because index 0 is the
// initial "/". An unknown operation gives -1 and changes nothing.
int ToluClientDefaultApi::addServerConfiguration(const QString &operation, const QUrl &url,
                                                 const QString &description,
                                                 const QMap<QString, ToluClientServerVariable> &variables)
{
    auto it = m_serverConfigs.find(operation);
    if (it == m_serverConfigs.end())
        return -1;
    it->append(ToluClientServerConfiguration(url, description, variables));
    return it->size() - 1;
}

// An unknown operation or an index outside the list is ignored and the earlier choice stays. This
// lets setNewServer() pass on the -1 of a failed addServerConfiguration() without checking it.
void ToluClientDefaultApi::setServerIndex(const QString &operation, int serverIndex)
{
    if (m_serverIndices.contains(operation) && serverIndex >= 0
        && serverIndex < m_serverConfigs.value(operation).size())
        m_serverIndices[operation] = serverIndex;
}

// Appends the server to each operation's own list and selects it there. The indices can differ
// between operations that were given different numbers of servers before, so each one uses the
// index its own addition returned. Earlier servers stay in the lists and can be selected again.
void ToluClientDefaultApi::setNewServerForAllOperations(const QUrl &url, const QString &description,
                                                        const QMap<QString, ToluClientServerVariable> &variables)
{
    // keys() returns a separate list, so the loop does not iterate over the map that
    // setServerIndex() writes to.
    for (const QString &id : m_serverIndices.keys())
        setServerIndex(id, addServerConfiguration(id, url, description, variables));
}

void ToluClientDefaultApi::setNewServer(const QString &operation, const QUrl &url, const QString &description,
                                        const QMap<QString, ToluClientServerVariable> &variables)
{
    setServerIndex(operation, addServerConfiguration(operation, url, description, variables));
}

// Returns -3 when the operation or the index does not exist, otherwise whatever setDefaultValue()
// returns. The entry is changed through the iterator because value() would return a copy and the
// change would be lost.
int ToluClientDefaultApi::setDefaultServerValue(int serverIndex, const QString &operation,
                                                const QString &variable, const QString &value)
{
    auto it = m_serverConfigs.find(operation);
    if (it == m_serverConfigs.end() || serverIndex < 0 || serverIndex >= it->size())
        return -3;
    return (*it)[serverIndex].setDefaultValue(variable, value);
}

// send() has connected this signal to each worker's deleteLater(), so the workers go away once
// control is back in the event loop. As they are destroyed, onWorkerDestroyed() still reports when
// the last one is gone, but a worker deleted before it finished never reaches its operation's
// callback.
void ToluClientDefaultApi::abortRequests()
{
    emit abortRequestsSignal();
}

// What stands before a parameter in the given style. An empty result is a real answer ("simple"
// needs no prefix), while an unknown style gives the literal text "none", so callers must not test
// for emptiness to detect an error.
QString ToluClientDefaultApi::getParamStylePrefix(const QString &style) const
{
    if (style == QLatin1String("matrix"))
        return QStringLiteral(";");
    if (style == QLatin1String("label"))
        return QStringLiteral(".");
    if (style == QLatin1String("form") || style == QLatin1String("spaceDelimited")
        || style == QLatin1String("pipeDelimited"))
        return QStringLiteral("&");
    if (style == QLatin1String("simple"))
        return QString();
    return QStringLiteral("none");
}

// What stands between a parameter's name and its value. As with the prefix, empty means that the
// style has no such sign, and "none" means that the style is not known here.
QString ToluClientDefaultApi::getParamStyleSuffix(const QString &style) const
{
    if (style == QLatin1String("matrix") || style == QLatin1String("form")
        || style == QLatin1String("spaceDelimited") || style == QLatin1String("pipeDelimited"))
        return QStringLiteral("=");
    if (style == QLatin1String("label") || style == QLatin1String("simple"))
        return QString();
    return QStringLiteral("none");
}

// What stands between the items of a list value. With explode the name is repeated for each item,
// without it the items share one name: for "form" and the name "id" the delimiters are "&id=" and
// ",", which give "id=1&id=2" and "id=1,2".
QString ToluClientDefaultApi::getParamStyleDelimiter(const QString &style, const QString &name,
                                                     bool isExplode) const
{
    if (style == QLatin1String("matrix"))
        return isExplode ? QLatin1Char(';') + name + QLatin1Char('=') : QStringLiteral(",");
    if (style == QLatin1String("label"))
        return isExplode ? QStringLiteral(".") : QStringLiteral(",");
    if (style == QLatin1String("form"))
        return isExplode ? QLatin1Char('&') + name + QLatin1Char('=') : QStringLiteral(",");
    if (style == QLatin1String("simple"))
        return QStringLiteral(",");
    if (style == QLatin1String("spaceDelimited"))
        return isExplode ? QLatin1Char('&') + name + QLatin1Char('=') : QStringLiteral(" ");
    if (style == QLatin1String("pipeDelimited"))
        return isExplode ? QLatin1Char('&') + name + QLatin1Char('=') : QStringLiteral("|");
    if (style == QLatin1String("deepObject"))
        return isExplode ? QStringLiteral("&") : QStringLiteral("none");
    return QStringLiteral("none");
}

// Joins the selected server's URL and the path with nothing between them, and leaves placeholders
// in the path for the caller to fill. For an operation without servers, value() yields a
// default-constructed configuration instead of reading outside the list.
QString ToluClientDefaultApi::operationUrl(const QString &operation, const QString &path) const
{
    const QList<ToluClientServerConfiguration> configs = m_serverConfigs.value(operation);
    const int index = m_serverIndices.value(operation, 0);
    return configs.value(index).URL() + path;
}

// Must run before send(), which copies the default headers into the request. Running it for each
// operation makes a key changed by setApiKey() count from the next request on. A key overwrites a
// default header of the same name set through addHeaders(); a key that was never set leaves it
// alone.
void ToluClientDefaultApi::copyApiKeysToHeaders()
{
    for (const QString &key : headerKeys) {
        const auto it = m_apiKeys.constFind(key);
        if (it != m_apiKeys.constEnd())
            addHeaders(key, it.value());
    }
}

void ToluClientDefaultApi::send(ToluClientHttpRequestInput &input,
                                void (ToluClientDefaultApi::*callback)(ToluClientHttpRequestWorker *))
{
    // One network access manager for all requests of this object: a manager of its own
    // per request would start its HTTP machinery anew (and never reuse a connection).
    if (!m_manager)
        m_manager = new QNetworkAccessManager(this);
    // This object is passed along as the parent: onWorkerDestroyed() finds the requests still
    // pending by looking through the children.
    auto *worker = new ToluClientHttpRequestWorker(this, m_manager);
    worker->setTimeOut(m_timeOut);
    worker->setWorkingDirectory(m_workingDirectory);
    // Default headers are put in last, so they replace headers of the same name that the input
    // already holds.
    for (auto it = m_defaultHeaders.cbegin(); it != m_defaultHeaders.cend(); ++it)
        input.headers.insert(it.key(), it.value());
    // All connections are made before execute(), so that a worker that ends immediately is still
    // heard.
    connect(worker, &ToluClientHttpRequestWorker::on_execution_finished, this, callback);
    connect(this, &ToluClientDefaultApi::abortRequestsSignal, worker, &QObject::deleteLater);
    connect(worker, &QObject::destroyed, this, &ToluClientDefaultApi::onWorkerDestroyed);
    // The input is a local variable of the calling method, so its address is good only until this
    // call returns.
    worker->execute(&input);
}

// The function that adds the parameters is called before this method returns, which is why the
// operations may capture their arguments by reference. It is not stored for later.
void ToluClientDefaultApi::sendGet(const QString &operation, const QString &path,
                                   const std::function<void(ToluClientQuery &)> &addParameters,
                                   void (ToluClientDefaultApi::*callback)(ToluClientHttpRequestWorker *))
{
    copyApiKeysToHeaders();
    ToluClientQuery query(operationUrl(operation, path), getParamStylePrefix(QStringLiteral("form")),
                          getParamStyleSuffix(QStringLiteral("form")));
    addParameters(query);
    ToluClientHttpRequestInput input(query.url(), QStringLiteral("GET"));
    send(input, callback);
}

void ToluClientDefaultApi::sendPost(const QString &operation, const QString &path, const ToluClientObject *body,
                                    void (ToluClientDefaultApi::*callback)(ToluClientHttpRequestWorker *))
{
    copyApiKeysToHeaders();
    ToluClientHttpRequestInput input(operationUrl(operation, path), QStringLiteral("POST"));
    // Without a body the request goes out with an empty raw body. The JSON is copied into the
    // input here, so the pointer to the caller's record is not needed once this method returns.
    if (body)
        input.rawBody = body->asJson().toUtf8();
    send(input, callback);
}

// Announces the end of all requests when no other worker is left: of three workers, the first two
// to go find another one and return, the third emits. The pointer belongs to an object already
// being destroyed, so it is only compared, never used; the comparison keeps it from counting as
// pending should it still be listed.
void ToluClientDefaultApi::onWorkerDestroyed(QObject *worker)
{
    const auto pending = findChildren<ToluClientHttpRequestWorker *>();
    for (ToluClientHttpRequestWorker *other : pending)
        if (other != worker)
            return;
    emit allPendingRequestsCompleted();
}

// Shared end of the operations that have a result record. R is deduced from the signals passed in,
// so a callback need not name its record type, and signals with different record types do not
// compile.
template <typename R>
void ToluClientDefaultApi::finish(
    ToluClientHttpRequestWorker *worker, void (ToluClientDefaultApi::*ok)(R),
    void (ToluClientDefaultApi::*okFull)(ToluClientHttpRequestWorker *, R),
    void (ToluClientDefaultApi::*e)(R, QNetworkReply::NetworkError, const QString &),
    void (ToluClientDefaultApi::*eFull)(ToluClientHttpRequestWorker *, QNetworkReply::NetworkError, const QString &),
    void (ToluClientDefaultApi::*error)(R, QNetworkReply::NetworkError, const QString &),
    void (ToluClientDefaultApi::*errorFull)(ToluClientHttpRequestWorker *, QNetworkReply::NetworkError, const QString &))
{
    const QNetworkReply::NetworkError type = worker->errorType;
    // Both texts go into a single arg() call, which fills the places in one pass. Chained calls
    // would also replace a "%2" that happens to occur in the error text.
    const QString text = type == QNetworkReply::NoError
        ? worker->errorText
        : QStringLiteral("%1, %2").arg(worker->errorText, textUpToNul(worker->responseBody));
    R summary;
    // The body is parsed on failure too, so the error signals that carry a record hold whatever
    // the server sent along with the error.
    summary.fromJsonObject(RecordField::objectFromUtf8(worker->responseBody));
    // Deletion waits for the event loop, so the worker is still valid in slots called directly by
    // the signals below. A receiver must take what it needs there and not keep the pointer.
    worker->deleteLater();
    if (type == QNetworkReply::NoError) {
        emit(this->*ok)(summary);
        emit(this->*okFull)(worker, summary);
    } else {
        // A failure emits four signals, and the "E" and "Error" forms carry the same data. A
        // receiver connected to both handles one failure twice.
        emit(this->*e)(summary, type, text);
        emit(this->*eFull)(worker, type, text);
        emit(this->*error)(summary, type, text);
        emit(this->*errorFull)(worker, type, text);
    }
}

// Every callback passes its own operation's result record and signals to finish().
#define KWB_FINISH(op)                                                                                  \
    finish(worker, &ToluClientDefaultApi::op##Signal, &ToluClientDefaultApi::op##SignalFull,            \
           &ToluClientDefaultApi::op##SignalE, &ToluClientDefaultApi::op##SignalEFull,                  \
           &ToluClientDefaultApi::op##SignalError, &ToluClientDefaultApi::op##SignalErrorFull)

// ---- the operations ----

void ToluClientDefaultApi::appDeliverSearch(const QString &keyword, const ToluClientPagination &pagination)
{
    sendGet(QStringLiteral("appDeliverSearch"), QStringLiteral("/tolu/client/appdeliversearch"),
            [&](ToluClientQuery &query) {
                // The keyword is sent even when empty, as "keyword=", and comes before the members
                // of the record.
                query.add(QStringLiteral("keyword"), keyword);
                query.addRecord(pagination);
            },
            &ToluClientDefaultApi::appDeliverSearchCallback);
}

// The macro pastes the operation's name to the signal suffixes, for example appDeliverSearchSignal
// and appDeliverSearchSignalEFull. An operation using it must therefore declare all six signals
// under exactly this naming.
void ToluClientDefaultApi::appDeliverSearchCallback(ToluClientHttpRequestWorker *worker)
{
    KWB_FINISH(appDeliverSearch);
}

void ToluClientDefaultApi::checkAppCanWish(const ToluClientOptionalParam<ToluClientCheckAppCanWish_request> &body)
{
    // The pointer refers to the caller's own parameter, which outlives its use because sendPost()
    // serialises the record before it returns. An unset parameter becomes null, and thus a POST
    // without a body.
    sendPost(QStringLiteral("checkAppCanWish"), QStringLiteral("/tolu/client/appwish/check"),
             body.hasValue() ? &body.m_Value : nullptr, &ToluClientDefaultApi::checkAppCanWishCallback);
}

void ToluClientDefaultApi::checkAppCanWishCallback(ToluClientHttpRequestWorker *worker)
{
    KWB_FINISH(checkAppCanWish);
}

void ToluClientDefaultApi::checkAppDeliver(const ToluClientOptionalParam<ToluClientAppDeliverCheckInfo> &body)
{
    sendPost(QStringLiteral("checkAppDeliver"), QStringLiteral("/tolu/client/appDeliver/check"),
             body.hasValue() ? &body.m_Value : nullptr, &ToluClientDefaultApi::checkAppDeliverCallback);
}

void ToluClientDefaultApi::checkAppDeliverCallback(ToluClientHttpRequestWorker *worker)
{
    KWB_FINISH(checkAppDeliver);
}

void ToluClientDefaultApi::deliverApp(const ToluClientOptionalParam<ToluClientAppDeliverParams> &body)
{
    sendPost(QStringLiteral("deliverApp"), QStringLiteral("/tolu/client/appDeliver"),
             body.hasValue() ? &body.m_Value : nullptr, &ToluClientDefaultApi::deliverAppCallback);
}

void ToluClientDefaultApi::deliverAppCallback(ToluClientHttpRequestWorker *worker)
{
    KWB_FINISH(deliverApp);
}

void ToluClientDefaultApi::downloadYml(const QString &appInfoId)
{
    copyApiKeysToHeaders();
    QString url = operationUrl(QStringLiteral("downloadYml"), QStringLiteral("/tolu/client/downloadYml/{appInfoId}"));
    // The id is encoded before it enters the path, so a slash in it cannot add a path segment:
    // "a/b" becomes "a%2Fb". The prefix of the "simple" style is empty and adds nothing.
    url.replace(QStringLiteral("{appInfoId}"), getParamStylePrefix(QStringLiteral("simple")) + encode(appInfoId));
    ToluClientHttpRequestInput input(url, QStringLiteral("GET"));
    send(input, &ToluClientDefaultApi::downloadYmlCallback);
}

// This operation's signals carry no record, so finish() does not fit and its steps are repeated
// here without the parsing. On success the content reaches only receivers of the "Full" signal,
// who read it from the worker before it is deleted.
void ToluClientDefaultApi::downloadYmlCallback(ToluClientHttpRequestWorker *worker)
{
    const QNetworkReply::NetworkError type = worker->errorType;
    const QString text = type == QNetworkReply::NoError
        ? worker->errorText
        : QStringLiteral("%1, %2").arg(worker->errorText, textUpToNul(worker->responseBody));
    worker->deleteLater();
    if (type == QNetworkReply::NoError) {
        emit downloadYmlSignal();
        emit downloadYmlSignalFull(worker);
    } else {
        emit downloadYmlSignalE(type, text);
        emit downloadYmlSignalEFull(worker, type, text);
        emit downloadYmlSignalError(type, text);
        emit downloadYmlSignalErrorFull(worker, type, text);
    }
}

void ToluClientDefaultApi::getAppInfo(const QString &appInfoId, const QString &appId)
{
    sendGet(QStringLiteral("getAppInfo"), QStringLiteral("/tolu/client/appInfo"),
            [&](ToluClientQuery &query) {
                // Both ids are sent in every case; one left empty arrives as its name with an
                // empty value.
                query.add(QStringLiteral("appInfoId"), appInfoId);
                query.add(QStringLiteral("appId"), appId);
            },
            &ToluClientDefaultApi::getAppInfoCallback);
}

void ToluClientDefaultApi::getAppInfoCallback(ToluClientHttpRequestWorker *worker)
{
    KWB_FINISH(getAppInfo);
}

void ToluClientDefaultApi::getCategories()
{
    // No parameter is added, so separate() never runs and the URL stays without a "?".
    sendGet(QStringLiteral("getCategories"), QStringLiteral("/tolu/client/categories"), [](ToluClientQuery &) {},
            &ToluClientDefaultApi::getCategoriesCallback);
}

void ToluClientDefaultApi::getCategoriesCallback(ToluClientHttpRequestWorker *worker)
{
    KWB_FINISH(getCategories);
}

void ToluClientDefaultApi::listAppDeliverInfos(const ToluClientPagination &pagination, const ToluClientFieldSort &pagesort)
{
    sendGet(QStringLiteral("listAppDeliverInfos"), QStringLiteral("/tolu/client/appdeliverlist"),
            [&](ToluClientQuery &query) {
                // Both records write their members into the same query without a name of their own
                // in front, so members with the same key would appear twice.
                query.addRecord(pagination);
                query.addRecord(pagesort);
            },
            &ToluClientDefaultApi::listAppDeliverInfosCallback);
}

void ToluClientDefaultApi::listAppDeliverInfosCallback(ToluClientHttpRequestWorker *worker)
{
    KWB_FINISH(listAppDeliverInfos);
}

void ToluClientDefaultApi::listAppWish(const ToluClientPagination &pagination, const ToluClientFieldSort &pagesort)
{
    sendGet(QStringLiteral("listAppWish"), QStringLiteral("/tolu/client/appwish/list"),
            [&](ToluClientQuery &query) {
                query.addRecord(pagination);
                query.addRecord(pagesort);
            },
            &ToluClientDefaultApi::listAppWishCallback);
}

void ToluClientDefaultApi::listAppWishCallback(ToluClientHttpRequestWorker *worker)
{
    KWB_FINISH(listAppWish);
}

void ToluClientDefaultApi::listApps(const ToluClientPagination &pagination, const ToluClientFieldSort &pagesort,
                                    const ToluClientOptionalParam<qint32> &category)
{
    sendGet(QStringLiteral("listApps"), QStringLiteral("/tolu/client/apps"),
            [&](ToluClientQuery &query) {
                // An unset category is left out altogether, and the query then begins with the
                // pagination members.
                query.add(QStringLiteral("category"), category);
                query.addRecord(pagination);
                query.addRecord(pagesort);
            },
            &ToluClientDefaultApi::listAppsCallback);
}

void ToluClientDefaultApi::listAppsCallback(ToluClientHttpRequestWorker *worker)
{
    KWB_FINISH(listApps);
}

void ToluClientDefaultApi::postAppLike(const ToluClientOptionalParam<ToluClientPostAppLike_request> &body)
{
    sendPost(QStringLiteral("postAppLike"), QStringLiteral("/tolu/client/appwish/like"),
             body.hasValue() ? &body.m_Value : nullptr, &ToluClientDefaultApi::postAppLikeCallback);
}

void ToluClientDefaultApi::postAppLikeCallback(ToluClientHttpRequestWorker *worker)
{
    KWB_FINISH(postAppLike);
}

void ToluClientDefaultApi::postAppWish(const ToluClientOptionalParam<ToluClientPostAppWish_request> &body)
{
    sendPost(QStringLiteral("postAppWish"), QStringLiteral("/tolu/client/appwish"),
             body.hasValue() ? &body.m_Value : nullptr, &ToluClientDefaultApi::postAppWishCallback);
}

void ToluClientDefaultApi::postAppWishCallback(ToluClientHttpRequestWorker *worker)
{
    KWB_FINISH(postAppWish);
}

void ToluClientDefaultApi::search(const QString &keyword, const ToluClientPagination &pagination)
{
    sendGet(QStringLiteral("search"), QStringLiteral("/tolu/client/search"),
            [&](ToluClientQuery &query) {
                query.add(QStringLiteral("keyword"), keyword);
                query.addRecord(pagination);
            },
            &ToluClientDefaultApi::searchCallback);
}

void ToluClientDefaultApi::searchCallback(ToluClientHttpRequestWorker *worker)
{
    KWB_FINISH(search);
}

void ToluClientDefaultApi::searchAppWish(const ToluClientOptionalParam<qint32> &pageIndex,
                                         const ToluClientOptionalParam<qint32> &pageSize,
                                         const ToluClientOptionalParam<QString> &appName,
                                         const ToluClientOptionalParam<QString> &field,
                                         const ToluClientOptionalParam<QString> &sort)
{
    sendGet(QStringLiteral("searchAppWish"), QStringLiteral("/tolu/client/appwish/search"),
            [&](ToluClientQuery &query) {
                // Each of the five is left out when unset; with none set the URL has no query at
                // all.
                query.add(QStringLiteral("pageIndex"), pageIndex);
                query.add(QStringLiteral("pageSize"), pageSize);
                query.add(QStringLiteral("appName"), appName);
                query.add(QStringLiteral("field"), field);
                query.add(QStringLiteral("sort"), sort);
            },
            &ToluClientDefaultApi::searchAppWishCallback);
}

void ToluClientDefaultApi::searchAppWishCallback(ToluClientHttpRequestWorker *worker)
{
    KWB_FINISH(searchAppWish);
}

void ToluClientDefaultApi::uploadFile(const QString &file_name, const QString &file_size, const QString &sign,
                                      const ToluClientOptionalParam<ToluClientHttpFileElement> &file)
{
    copyApiKeysToHeaders();
    ToluClientQuery query(operationUrl(QStringLiteral("uploadFile"), QStringLiteral("/tolu/client/upload")),
                          getParamStylePrefix(QStringLiteral("form")), getParamStyleSuffix(QStringLiteral("form")));
    // The three describing values travel in the query, although this is a POST; only the file
    // itself becomes a part of the body.
    query.add(QStringLiteral("file_name"), file_name);
    query.add(QStringLiteral("file_size"), file_size);
    query.add(QStringLiteral("sign"), sign);
    ToluClientHttpRequestInput input(query.url(), QStringLiteral("POST"));
    // Without a file the request is still sent, just without a file part. The element has separate
    // names for the local file and for the one given in the request.
    if (file.hasValue()) {
        const ToluClientHttpFileElement element = file.value();
        input.addFilePart(QStringLiteral("file"), element.localFileName, element.requestFileName, element.mimeType);
    }
    send(input, &ToluClientDefaultApi::uploadFileCallback);
}

void ToluClientDefaultApi::uploadFileCallback(ToluClientHttpRequestWorker *worker)
{
    KWB_FINISH(uploadFile);
}

#undef KWB_FINISH

// Chooses the flow by the method number, looks up the token for the latest scopes, and repeats the
// latest request with it. Any number outside 1 to 4 ends here, before the still null flow pointer
// could be used.
void ToluClientDefaultApi::tokenAvailable()
{
    OauthBase *flow = nullptr;
    switch (m_oauthMethod) {
    case 1:
        flow = &m_implicitFlow;
        break;
    case 2:
        flow = &m_authFlow;
        break;
    case 3:
        flow = &m_credentialFlow;
        break;
    case 4:
        flow = &m_passwordFlow;
        break;
    default:
        qDebug() << "No Oauth method set!";
        return;
    }
    // The scopes are joined with spaces into one text, and the same text serves for the lookup and
    // for dropping the token, so both concern the same entry.
    const QString scope = m_latestScope.join(QLatin1Char(' '));
    const OauthAccessToken token = flow->tokenForScope(scope);
    if (token.isValid() && m_latestWorker) {
        // Inserting replaces an Authorization header left from an earlier attempt, so the repeated
        // request carries the new token alone.
        m_latestInput.headers.insert(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token.accessToken);
        m_latestWorker->execute(&m_latestInput);
    } else {
        flow->dropToken(scope);
        qDebug() << "Could not retrieve a valid token";
    }
}

} // namespace OpenAPI
