/*
 * Builds catalogue clients with a checked server address and headers that describe the machine.
 * createApi picks the address, copies the headers from defaultHeaders() into the client and, with
 * debug output on, attaches a logger. The headers are computed at most once per process, either on
 * the pool by prepareDefaultHeaders() or in the first defaultHeaders() call; both go through one
 * locked task record that decides which of them does the work.
 */
#include "toluhttpclient.h"

#include "appconstants.h"
#include "appsettings.h"
#include "systeminfo.h"

#include <core/ddesktopentry.h>
#include <core/dsysinfo.h>

#include <QDebug>
#include <QFuture>
#include <QHostAddress>
#include <QLocale>
#include <QMetaMethod>
#include <QMutex>
#include <QMutexLocker>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

namespace ToluHttpClient {

const QString builtinServer = QStringLiteral("https://wine-store-api.kavlin.com");

// The function-local static is built on first use, so the initialiser below can call this before
// main.
const QLoggingCategory &toluHttpLog()
{
    static const QLoggingCategory category("tolu.http", QtDebugMsg);
    return category;
}

namespace {

// Before main: the category exists and its debug output is off by default. The
// environment's rules still take precedence.
const bool categoryReady = [] {
    toluHttpLog();
    // A later setFilterRules call anywhere in the process replaces this rule.
    QLoggingCategory::setFilterRules(QStringLiteral("tolu.http.debug=false"));
    return true;
}();

// An address given by the caller or the setting: https anywhere, plain http only on this
// machine (test servers).
bool isAcceptableServer(const QUrl &url)
{
    // A text without a scheme, such as myserver/api, parses as a mere path with no host and is
    // refused here.
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    if (url.scheme() != QLatin1String("http"))
        return false;
    const QHostAddress address(url.host());
    return url.host() == QLatin1String("localhost") || address.isLoopback();
}

QString osBuild()
{
    const Lyr::Core::DDesktopEntry entry(QStringLiteral("/etc/os-version"));
    switch (entry.status()) {
    case Lyr::Core::DDesktopEntry::NoError:
        break;
    case Lyr::Core::DDesktopEntry::AccessError:
    case Lyr::Core::DDesktopEntry::FormatError:
        qWarning() << "DDesktopEntry /etc/os-version Status Error:" << entry.status();
        return QString();
    default:
        qWarning() << "DDesktopEntry /etc/os-version Unknown Status:" << entry.status();
        break;
    }
    return entry.stringValue(QStringLiteral("OsBuild"), QStringLiteral("Version"), QString());
}

// Can run on a pool thread or on the thread of the first defaultHeaders() caller, so whatever is
// added here must not need the GUI thread.
QMap<QString, QString> machineHeaders()
{
    const QString locale = QLocale().name();
    QMap<QString, QString> headers;
    headers.insert(QStringLiteral("X-TOLU-Arch"), machineArch());
    headers.insert(QStringLiteral("X-TOLU-Platform"), platformWord());
    // Only the language prefix counts: zh_CN and zh_TW both give CN, en_US gives OTHER.
    headers.insert(QStringLiteral("X-TOLU-Region"),
                   locale.startsWith(QLatin1String("zh")) ? QStringLiteral("CN") : QStringLiteral("OTHER"));
    headers.insert(QStringLiteral("X-TOLU-Language"), locale);
    headers.insert(QStringLiteral("X-TOLU-BaselineVersion"), Lyr::Core::DSysInfo::minorVersion());
    headers.insert(QStringLiteral("X-TOLU-BaselineMainVersion"), Lyr::Core::DSysInfo::majorVersion());
    headers.insert(QStringLiteral("X-TOLU-OSBuild"), osBuild());
    headers.insert(QStringLiteral("X-TOLU-ClientVersion"), clientVersion);
    headers.insert(QStringLiteral("X-TOLU-IsWayland"),
                   qEnvironmentVariable("WAYLAND_DISPLAY").isEmpty() ? QStringLiteral("0") : QStringLiteral("1"));
    headers.insert(QStringLiteral("X-TOLU-Mac"), macAddresses());
    return headers;
}

} // namespace

QString platformWord()
{
    switch (Lyr::Core::DSysInfo::pelmEditionType()) {
    case Lyr::Core::DSysInfo::PelmStudio:
        return QStringLiteral("studio");
    case Lyr::Core::DSysInfo::PelmSolo:
        return QStringLiteral("solo");
    case Lyr::Core::DSysInfo::PelmCommons:
        return QStringLiteral("commons");
    case Lyr::Core::DSysInfo::PelmClassroom:
        return QStringLiteral("classroom");
    default:
        return QString();
    }
}

namespace {

// The headers worked out on the thread pool ahead of the first client that needs them.
struct HeaderTask
{
    QMutex lock;
    // Goes from false to true once and is never reset, so the headers are computed by one side
    // only.
    bool started = false;
    QFuture<QMap<QString, QString>> result;
};

HeaderTask &headerTask()
{
    static HeaderTask task;
    return task;
}

} // namespace

void prepareDefaultHeaders()
{
    HeaderTask &task = headerTask();
    QMutexLocker locker(&task.lock);
    if (task.started)
        return;
    task.started = true;
    // Assigned while the lock is held, so defaultHeaders(), which locks before it tests started,
    // finds the future in place.
    task.result = QtConcurrent::run(machineHeaders);
}

const QMap<QString, QString> &defaultHeaders()
{
    static const QMap<QString, QString> headers = [] {
        HeaderTask &task = headerTask();
        QMutexLocker locker(&task.lock);
        if (!task.started) {
            // Not asked for ahead: worked out here, and no task is started any more.
            task.started = true;
            return machineHeaders();
        }
        // The wait happens without the lock, so a concurrent prepareDefaultHeaders() returns at
        // once; result is not assigned again once started is set.
        locker.unlock();
        // Ready by now as a rule; otherwise this waits for the task (or runs it here when
        // the pool has not started it yet).
        return task.result.result();
    }();
    // Runs on every call, so each client created with debug output on logs the headers again.
    if (toluHttpLog().isDebugEnabled()) {
        QString text = QStringLiteral("default headers:\n");
        for (auto it = headers.cbegin(); it != headers.cend(); ++it)
            text += it.key() + QStringLiteral(": ") + it.value() + QLatin1Char('\n');
        qCDebug(toluHttpLog).noquote() << text;
    }
    return headers;
}

OpenAPI::ToluClientDefaultApi *createApi(const QString &baseUrl, QObject *owner)
{
    auto *api = new OpenAPI::ToluClientDefaultApi(0);
    if (owner)
        api->setParent(owner);

    QString base = baseUrl;
    if (base.isEmpty()) {
        const auto settings = appSettings();
        if (settings)
            base = settings->getOption(QStringLiteral("client.base_url.")).toString();
    }
    if (base.isEmpty()) {
        base = builtinServer;
    } else if (!isAcceptableServer(QUrl(base, QUrl::TolerantMode))) {
        qWarning() << "Refusing the catalogue server" << base
                   << "(only https, or http on this machine): using" << builtinServer;
        base = builtinServer;
    } else {
        qWarning() << "Using test server: " << base;
    }
    api->setNewServerForAllOperations(QUrl(base, QUrl::TolerantMode), QString(), {});

    // Waits here if the pool task is still running, so this call can block its thread.
    const QMap<QString, QString> &headers = defaultHeaders();
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        api->setApiKey(it.key(), it.value());
    api->setTimeOut(20000);
    // As a child of the client the logger goes away with it. Switching debug output on later does
    // not add a logger to clients already made.
    if (toluHttpLog().isDebugEnabled())
        new ToluClientApiLogger(api, api);
    return api;
}

ToluClientApiLogger::ToluClientApiLogger(OpenAPI::ToluClientDefaultApi *api, QObject *parent)
    : QObject(parent)
{
    if (!toluHttpLog().isDebugEnabled())
        return;
    const QMetaObject *own = metaObject();
    // The text must match the slot's declared signature, without a namespace; after a rename the
    // lookup gives -1 and replies go unlogged with just a warning.
    const int slotIndex = own->indexOfMethod(QMetaObject::normalizedSignature("logResponse(ToluClientHttpRequestWorker*)"));
    const QMetaMethod slot = slotIndex >= 0 ? own->method(slotIndex) : QMetaMethod();
    if (!slot.isValid() || slot.methodType() != QMetaMethod::Slot) {
        qCWarning(toluHttpLog) << "Cannot find slot logResponse, no logs to response";
        return;
    }
    const QMetaObject *apiMeta = api->metaObject();
    // Matching signals by the end of their name covers new operations without a change here: a
    // name ending in SignalFull is connected, one ending in plain Signal is not.
    for (int i = 0; i < apiMeta->methodCount(); ++i) {
        const QMetaMethod method = apiMeta->method(i);
        const QByteArray name = method.name();
        if (method.methodType() == QMetaMethod::Signal
            && (name.endsWith("SignalFull") || name.endsWith("ErrorFull")))
            connect(api, method, this, slot);
    }
}

void ToluClientApiLogger::logResponse(ToluClientHttpRequestWorker *worker)
{
    if (!toluHttpLog().isDebugEnabled())
        return;
    // sender() is null when the slot is called directly; the name is then empty.
    const QMetaMethod signal = sender() ? sender()->metaObject()->method(senderSignalIndex()) : QMetaMethod();
    const int nul = worker->responseBody.indexOf('\0');
    const QString body = QString::fromUtf8(nul < 0 ? worker->responseBody : worker->responseBody.left(nul));
    const QString error = worker->errorType != QNetworkReply::NoError ? QStringLiteral("Error: ") + worker->errorText
                                                                      : QString();
    qCDebug(toluHttpLog).noquote() << "Response for " << QString::fromLatin1(signal.name()) << ":\n"
                                   << body << "\n" << error;
}

} // namespace ToluHttpClient
