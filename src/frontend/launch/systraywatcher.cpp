/*
 * Passes on tray icon window ids from a D-Bus service through one signal, trayIconAdded, fed from
 * two sides. init subscribes to later additions, which onAdded forwards; getTrayIcons asks for the
 * present ones and reports them when the reply comes. Neither needs the other, but calling init
 * first avoids missing an icon added in between. An id can then arrive twice, as nothing here
 * filters repeats.
 */
#include "systraywatcher.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QLoggingCategory>
#include <QMutexLocker>

namespace {

Q_LOGGING_CATEGORY(lcSystray, "common.systraywatcher")

const QString kService = QStringLiteral("com.kavlin.qvo.TrayManager");
const QString kPath = QStringLiteral("/com/kavlin/qvo/TrayManager");
const QString kInterface = QStringLiteral("com.kavlin.qvo.TrayManager");

// The "TrayIcons" value as window ids; empty when it is not an array of unsigned 32-bit
// integers.
QList<uint> trayIconIds(const QVariant &value)
{
    QList<uint> ids;
    // QtDBus leaves an array of this type undecoded, wrapped in a QDBusArgument; any other kind of
    // value holds no such list.
    if (value.userType() != qMetaTypeId<QDBusArgument>())
        return ids;
    const QDBusArgument arg = value.value<QDBusArgument>();
    // Checked before extracting, because the extraction below returns no sign of a mismatch.
    if (arg.currentSignature() != QLatin1String("au"))
        return ids;
    arg >> ids;
    return ids;
}

} // namespace

SystrayWatcher::SystrayWatcher(QObject *parent)
    : QObject(parent)
{
}

SystrayWatcher::~SystrayWatcher()
{
    if (initialized) {
        QDBusConnection::sessionBus().disconnect(kService, kPath, kInterface,
                                                 QStringLiteral("Added"), this,
                                                 SLOT(onAdded(uint)));
    }
}

bool SystrayWatcher::init()
{
    // Held over both the test and the setting of the flag, so concurrent calls make one
    // connection.
    QMutexLocker locker(&mutex);
    if (initialized) {
        qCDebug(lcSystray) << "Already inited";
        return true;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Tested first so that a desktop without the service causes no warning. The flag stays false,
    // so init can be called again later.
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(kService))
        return false;

    // Serves just to check the remote interface; the subscription is made on the bus and outlives
    // this object.
    QDBusInterface iface(kService, kPath, kInterface, bus);
    if (!iface.isValid()) {
        qCWarning(lcSystray) << "D-Bus interface is not valid";
        qCWarning(lcSystray) << "  Interface error:" << iface.lastError().message();
        return false;
    }
    qCDebug(lcSystray) << "Interface is valid";

    // The slot is found by its text at run time: renaming onAdded or changing its parameter still
    // compiles, but the connection then fails.
    if (bus.connect(kService, kPath, kInterface, QStringLiteral("Added"), this,
                    SLOT(onAdded(uint)))) {
        initialized = true;
        qCDebug(lcSystray) << "SystrayWatcher initialized successfully";
        return true;
    }
    const QDBusError error = bus.lastError();
    if (error.isValid()) {
        qCWarning(lcSystray).noquote()
            << "Failed to connect Added signal: Error type:" << int(error.type())
            << ", name: " << error.name() << ", message:" << error.message();
    } else {
        qCWarning(lcSystray) << "No detailed error information available, This usually "
                                "indicates a signature mismatch";
    }
    return false;
}

void SystrayWatcher::getTrayIcons()
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << kInterface << QStringLiteral("TrayIcons");
    // Owned by this object, so a reply that comes after its destruction reaches no handler.
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher *w) {
                // Deletion is deferred because the watcher is still emitting its signal and is
                // read just below.
                w->deleteLater();
                const QDBusPendingReply<QDBusVariant> reply = *w;
                if (reply.isError()) {
                    qCWarning(lcSystray) << "Failed to get TrayIcons property:"
                                         << reply.error().message();
                    return;
                }
                // A value of an unexpected type gives an empty list, so nothing is emitted.
                const QList<uint> ids = trayIconIds(reply.value().variant());
                for (uint id : ids)
                    Q_EMIT trayIconAdded(id);
            });
}

void SystrayWatcher::onAdded(uint winId)
{
    qCDebug(lcSystray) << "Added icon " << winId;
    Q_EMIT trayIconAdded(winId);
}
