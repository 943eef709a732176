/*
 * Puts an object on the session bus that reports the client version and the busy state, shows the
 * main window and starts installation sessions one at a time. An install request passes the busy
 * check, sets m_sessionRunning and returns to the event loop; a timer then creates the session
 * through the subsystem hooks. A relay turns the session's signals into notifications and, at the
 * end, clears the flag, which lets the next request in.
 */
#include "kavlinwinebuilderservice.h"

#include "appconstants.h"
#include "desktopservices.h"
#include "kavlinwinebuilderapplication.h"
#include "subsystemhooks.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <QWidget>

Q_LOGGING_CATEGORY(logService, "service")

namespace {

const QString serviceName = QStringLiteral("com.kavlin.KavlinWineBuilder");
const QString objectPath = QStringLiteral("/com/kavlin/KavlinWineBuilder");

} // namespace

// Receives the signals of an installation session, which the core knows only by their
// signatures; kept apart from the service so that these slots are not exported on the bus.
class InstallerSessionRelay : public QObject
{
    Q_OBJECT
public:
    // The relay is a child of the session and is destroyed with it, so nobody has to keep or
    // delete a pointer to it.
    InstallerSessionRelay(
        QObject *session, std::function<void(const QString &)> onError, std::function<void()> onDone)
        : QObject(session)
        , m_session(session)
        , m_onError(std::move(onError))
        , m_onDone(std::move(onDone))
    {
        // The session is known here only as a QObject, so the connections are made by text and
        // checked at run time: the signatures must match the session's signals exactly.
        connect(session, SIGNAL(signalError(QString)), this, SLOT(error(QString)));
        connect(session, SIGNAL(signalDone()), this, SLOT(done()));
    }

private Q_SLOTS:
    void error(const QString &message) { m_onError(message); }
    void done()
    {
        // deleteLater() rather than delete: the session is still emitting signalDone, and this
        // relay, its child, is still executing.
        m_onDone();
        m_session->deleteLater();
    }

private:
    QObject *m_session;
    std::function<void(const QString &)> m_onError;
    std::function<void()> m_onDone;
};

KavlinWineBuilderService::KavlinWineBuilderService(QObject *parent)
    : QDBusAbstractAdaptor(parent)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // A failed registration, for example when another process owns the name, is only logged;
    // construction goes on.
    if (!bus.registerService(serviceName))
        qCWarning(logService) << "Failed to register DBus service";
    if (!bus.registerObject(objectPath, this,
            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals
                | QDBusConnection::ExportAllProperties))
        qCWarning(logService) << "Failed to register DBus object";
}

KavlinWineBuilderService::~KavlinWineBuilderService()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterObject(objectPath);
    bus.unregisterService(serviceName);
}

QString KavlinWineBuilderService::clientVersion() const
{
    return QCoreApplication::applicationVersion();
}

bool KavlinWineBuilderService::isBusy() const
{
    if (m_sessionRunning)
        return true;
    const QWidgetList widgets = QApplication::topLevelWidgets();
    for (QWidget *widget : widgets) {
        if (qobject_cast<QDialog *>(widget) && widget->isVisible()
            && widget->windowModality() != Qt::NonModal)
            return true;
        // Compared by class name, which needs no header of the banner's class; after a renaming of
        // that class the test would silently stop matching. Unlike a dialog, a banner counts even
        // while hidden.
        if (widget->inherits("YamlProgramInstallerBanner"))
            return true;
    }
    return false;
}

void KavlinWineBuilderService::notify(const QString &body) const
{
    DesktopNotification notification;
    notification.summary = tr("PELM Vexaria");
    notification.body = body;
    sendNotification(notification);
}

void KavlinWineBuilderService::installProgram(const QString &appId, const QString &appInfoId)
{
    if (isBusy()) {
        notify(tr("A window session is currently in progress; unable to open a new session window. "
                  "Please close the current session and try again!"));
        return;
    }
    qCInfo(logService) << "Installing program:" << appId << "with appInfo:" << appInfoId;
    // Set before the delay, so that a second request within these 100 ms is refused. With this
    // object as the timer's context the call is dropped if the service is destroyed first.
    m_sessionRunning = true;
    QTimer::singleShot(100, this, [this, appId, appInfoId] { startSession(appId, appInfoId); });
}

void KavlinWineBuilderService::startSession(const QString &appId, const QString &appInfoId)
{
    const auto &create = subsystemHooks().createInstallerSession;
    QObject *session = create ? create(appId, appInfoId) : nullptr;
    if (!session) {
        // Without a session nothing would ever clear the flag and every later request
        // would be refused.
        qCWarning(logService) << "No installation session was created for" << appId;
        m_sessionRunning = false;
        return;
    }
    // The session does not belong to the service and may outlive it; the guarded pointer then
    // makes both callbacks do nothing.
    QPointer<KavlinWineBuilderService> self(this);
    new InstallerSessionRelay(
        session,
        [self](const QString &message) {
            if (self)
                self->notify(message);
        },
        [self] {
            if (self)
                self->m_sessionRunning = false;
        });
    // Called by name and directly, after the relay is connected, so that an error or completion
    // signalled from within start() is not lost.
    QMetaObject::invokeMethod(session, "start", Qt::DirectConnection);
}

void KavlinWineBuilderService::showMainWindow()
{
    if (KavlinWineBuilderApplication *app = KavlinWineBuilderApplication::instance())
        app->showMainWindow();
}

#include "kavlinwinebuilderservice.moc"
