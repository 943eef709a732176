#include "kavlinwinebuilderservice.h"

#include "kavlinwinebuilderapplication.h"

#include <core/desktopservices.h>
#include <core/dlogger.h>
#include <installer/yamlprograminstaller.h>
#include <installer/yamlprograminstallersession.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDialog>
#include <QTimer>
#include <QWidget>

Q_LOGGING_CATEGORY(logService, "service")

namespace {

const QString serviceName = QStringLiteral("com.kavlin.KavlinWineBuilder");
const QString objectPath = QStringLiteral("/com/kavlin/KavlinWineBuilder");

} // namespace

KavlinWineBuilderService::KavlinWineBuilderService(QObject *parent)
    : QDBusAbstractAdaptor(parent)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The object first: a caller that sees the name (a second start handing its arguments
    // over) must find the object behind it.
    if (!bus.registerObject(objectPath, this,
            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals
                | QDBusConnection::ExportAllProperties))
        qCWarning(logService) << "Failed to register DBus object";
    // The name is asked for without waiting for the bus's answer: the request leaves at
    // once, so callers find the name as soon as the bus has handled it, and the start does
    // not hold its first window for the round trip. A refusal is logged when it comes.
    QDBusMessage request = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"), QStringLiteral("RequestName"));
    // Not queued behind another owner, and not handed over to a later one.
    constexpr uint doNotQueue = 0x4;
    request << serviceName << doNotQueue;
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(request), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        // 1: the primary owner now; 4: already its owner.
        const QDBusPendingReply<uint> reply = *call;
        if (reply.isError())
            qCWarning(logService) << "Failed to register DBus service:" << reply.error().message();
        else if (reply.value() != 1 && reply.value() != 4)
            qCWarning(logService) << "Failed to register DBus service";
    });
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
        if (qobject_cast<YamlProgramInstallerBanner *>(widget))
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
    qCInfo(logService) << "Installing program:" << Lyr::Core::shortenedLogText(appId, 256)
                       << "with appInfo:" << Lyr::Core::shortenedLogText(appInfoId, 256);
    m_sessionRunning = true;
    QTimer::singleShot(100, this, [this, appId, appInfoId] { startSession(appId, appInfoId); });
}

void KavlinWineBuilderService::startSession(const QString &appId, const QString &appInfoId)
{
    auto *session = new YamlProgramInstallerSession(appId, appInfoId);
    // Lambdas rather than slots of the service: its slots are exported on the bus.
    connect(session, &YamlProgramInstallerSession::signalError, this,
        [this](const QString &message) { notify(message); });
    connect(session, &YamlProgramInstallerSession::signalDone, this, [this] { m_sessionRunning = false; });
    connect(session, &YamlProgramInstallerSession::signalDone, session, &QObject::deleteLater);
    session->start();
}

void KavlinWineBuilderService::showMainWindow()
{
    if (KavlinWineBuilderApplication *app = KavlinWineBuilderApplication::instance())
        app->showMainWindow();
}

