#include "desktopservices.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QDebug>
#include <QIcon>
#include <QPointer>
#include <QWidget>

#include <widget/dmessagemanager.h>

namespace {

const QString appName = QStringLiteral("kavlin-wine-builder");

bool isSafeFixedPart(const QString &part)
{
    return !part.isEmpty() && !part.contains(QLatin1Char(','));
}

} // namespace

bool DesktopNotification::addAction(const QString &id, const QString &label, const QString &commandLine)
{
    if (id.isEmpty() || commandLine.isEmpty())
        return false;
    actions << id << label;
    hints.insert(actionHintName(id), commandLine);
    return true;
}

QString actionHintName(const QString &actionId)
{
    return QStringLiteral("x-kavlin-action-") + actionId;
}

bool isSafeActionValue(const QString &value)
{
    if (value.isEmpty() || value.startsWith(QLatin1Char('-')))
        return false;
    for (const QChar c : value) {
        if (c == QLatin1Char(',') || c.category() == QChar::Other_Control
            || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            return false;
    }
    return true;
}

QString actionCommandLine(const QString &program, const QStringList &options, const QStringList &values)
{
    if (!isSafeFixedPart(program)) {
        qWarning().noquote() << "refused notification command: bad program name" << program;
        return {};
    }
    for (const QString &option : options) {
        if (!isSafeFixedPart(option)) {
            qWarning().noquote() << "refused notification command: bad option" << option;
            return {};
        }
    }
    for (const QString &value : values) {
        if (!isSafeActionValue(value)) {
            // Joined with commas, this value would add, drop or turn into options some
            // arguments of the command the desktop runs.
            qWarning() << "refused notification command: unsafe argument" << value;
            return {};
        }
    }
    return (QStringList{program} + options + values).join(QLatin1Char(','));
}

bool sendNotification(const DesktopNotification &notification)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    call << appName << quint32(0) << appName << notification.summary << notification.body
         << notification.actions << notification.hints << qint32(3000);
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        qWarning().noquote() << "Failed to send notification:" << reply.errorMessage();
        return false;
    }
    return true;
}

namespace {

QDBusPendingCall sendOpenTitle(const QString &title)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("com.kavlin.Manual.Open"), QStringLiteral("/com/kavlin/Manual/Open"),
        QStringLiteral("com.kavlin.Manual.Open"), QStringLiteral("OpenTitle"));
    call << appName << title;
    return QDBusConnection::sessionBus().asyncCall(call);
}

void tellManualFailed(QWidget *window, const QDBusError &error)
{
    qWarning().noquote() << "Failed to open help manual:" << error.message();
    if (!window)
        return;
    const bool absent = error.type() == QDBusError::ServiceUnknown
                        || error.name() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner");
    Lyr::Widget::DMessageManager::instance()->sendMessage(
        window->window(), QIcon(QStringLiteral(":/images/warning.svg")),
        absent ? QCoreApplication::translate("DesktopServices", "The help manual is not installed on this computer.")
               : QCoreApplication::translate("DesktopServices", "The help manual could not be opened."));
}

} // namespace

bool openHelpManual(const QString &title)
{
    const QDBusPendingCall pending = sendOpenTitle(title);
    if (pending.isFinished() && pending.isError()) {
        qWarning().noquote() << "Failed to open help manual:" << pending.error().message();
        return false;
    }
    return true;
}

void openHelpManualFor(QWidget *window, const QString &title)
{
    const QDBusPendingCall pending = sendOpenTitle(title);
    if (pending.isFinished()) {
        if (pending.isError())
            tellManualFailed(window, pending.error());
        return;
    }
    // The answer comes later; nothing waits for it. The watcher goes with the window.
    auto *watcher = new QDBusPendingCallWatcher(pending, window);
    QPointer<QWidget> guard(window);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, guard] {
        watcher->deleteLater();
        if (watcher->isError())
            tellManualFailed(guard, watcher->error());
    });
}

void showInFileManager(const QString &item)
{
    QDBusInterface fileManager(QStringLiteral("org.freedesktop.FileManager1"),
                               QStringLiteral("/org/freedesktop/FileManager1"),
                               QStringLiteral("org.freedesktop.FileManager1"),
                               QDBusConnection::sessionBus());
    QDBusError error;
    if (fileManager.isValid()) {
        const QDBusMessage reply = fileManager.call(QStringLiteral("ShowItems"), QStringList{item}, QString());
        if (reply.type() == QDBusMessage::ErrorMessage)
            error = QDBusError(reply);
    } else {
        error = fileManager.lastError();
        // A name that just went away can leave the interface invalid without an error.
        if (!error.isValid())
            error = QDBusError(QDBusError::ServiceUnknown,
                               QStringLiteral("org.freedesktop.FileManager1 is not available"));
    }
    if (error.isValid())
        qWarning().noquote() << QStringLiteral("failed, Type: %1 MSG: %2").arg(int(error.type())).arg(error.message());
}
