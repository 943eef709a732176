#include "desktopservices.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QDebug>
#include <QFileInfo>
#include <QIcon>
#include <QPointer>
#include <QProcess>
#include <QThread>
#include <QUrl>
#include <QWidget>

#include <widget/dmessagemanager.h>

#include <memory>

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

namespace {

const QString notificationsService = QStringLiteral("org.freedesktop.Notifications");
const QString notificationsPath = QStringLiteral("/org/freedesktop/Notifications");

// What the notification server said of bodies, for the server that now owns its name.
struct NotificationServer
{
    NotificationBody body = NotificationBody::Unknown;
    bool asking = false;
    bool ownerKnown = false; // whether the watcher has told the name's owner yet
    QString owner;           // the unique name that owns the server's name, empty for none
    QString answeredBy;      // the unique name whose answer `body` holds
    QPointer<QDBusServiceWatcher> watcher;
};

NotificationServer &notificationServer()
{
    static NotificationServer server;
    return server;
}

// Asks the server for its capabilities, unless its answer is known or awaited. Only on
// the application's thread, whose objects receive the answer.
void askCapabilities()
{
    NotificationServer &server = notificationServer();
    QCoreApplication *app = QCoreApplication::instance();
    if (server.body != NotificationBody::Unknown || server.asking || !app || QThread::currentThread() != app->thread())
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    if (!server.watcher) {
        server.watcher = new QDBusServiceWatcher(notificationsService, bus, QDBusServiceWatcher::WatchForOwnerChange, app);
        QObject::connect(server.watcher, &QDBusServiceWatcher::serviceOwnerChanged, server.watcher,
                         [](const QString &, const QString &, const QString &newOwner) {
                             NotificationServer &now = notificationServer();
                             now.ownerKnown = true;
                             now.owner = newOwner;
                             // The news may come after the new server has already answered.
                             if (!newOwner.isEmpty() && newOwner == now.answeredBy)
                                 return;
                             // Another server (or none): what the last one said no longer
                             // holds. A question on its way is answered by whoever owns the
                             // name; its answer is weighed by who answered.
                             now.body = NotificationBody::Unknown;
                             now.answeredBy.clear();
                             if (!newOwner.isEmpty())
                                 askCapabilities();
                         });
    }
    server.asking = true;
    const QDBusMessage call = QDBusMessage::createMethodCall(notificationsService, notificationsPath,
                                                             notificationsService, QStringLiteral("GetCapabilities"));
    auto *pending = new QDBusPendingCallWatcher(bus.asyncCall(call), app);
    QObject::connect(pending, &QDBusPendingCallWatcher::finished, pending, [pending] {
        pending->deleteLater();
        NotificationServer &now = notificationServer();
        now.asking = false;
        const QDBusPendingReply<QStringList> reply = *pending;
        const QString answeredBy = reply.reply().service();
        if (!reply.isError() && now.ownerKnown && !now.owner.isEmpty() && answeredBy != now.owner) {
            // The answer of a server that has gone: the one that owns the name now is asked.
            askCapabilities();
            return;
        }
        if (reply.isError()) {
            // No server yet: asked again when one comes. One that cannot tell is taken to
            // read markup, the careful reading.
            const QDBusError::ErrorType type = reply.error().type();
            if (type != QDBusError::ServiceUnknown && type != QDBusError::NoReply && type != QDBusError::Disconnected)
                now.body = NotificationBody::Markup;
            return;
        }
        now.answeredBy = answeredBy;
        now.body = reply.value().contains(QStringLiteral("body-markup")) ? NotificationBody::Markup
                                                                           : NotificationBody::PlainText;
    });
}

// The body in the form the server shows as the text itself.
QString bodyForServer(const QString &body)
{
    askCapabilities();
    if (notificationServer().body == NotificationBody::PlainText)
        return body;
    QString escaped;
    escaped.reserve(body.size());
    for (const QChar c : body) {
        if (c == QLatin1Char('&'))
            escaped += QStringLiteral("&amp;");
        else if (c == QLatin1Char('<'))
            escaped += QStringLiteral("&lt;");
        else if (c == QLatin1Char('>'))
            escaped += QStringLiteral("&gt;");
        else
            escaped += c;
    }
    return escaped;
}

} // namespace

NotificationBody notificationBody()
{
    askCapabilities();
    return notificationServer().body;
}

bool sendNotification(const DesktopNotification &notification)
{
    QDBusMessage call = QDBusMessage::createMethodCall(notificationsService, notificationsPath, notificationsService,
                                                       QStringLiteral("Notify"));
    call << appName << quint32(0) << appName << notification.summary << bodyForServer(notification.body)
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

bool showInFileManager(const QString &item)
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
    return !error.isValid();
}

void showInFileManagerFor(QWidget *window, const QString &item)
{
    if (showInFileManager(item))
        return;
    const QUrl url = item.startsWith(QLatin1String("file:")) ? QUrl(item) : QUrl::fromLocalFile(item);
    const QString folder = QFileInfo(url.toLocalFile()).absolutePath();
    openUrlFor(window, QUrl::fromLocalFile(folder));
}

QObject *openUrlFor(QWidget *window, const QUrl &url)
{
    // Not a child of the window: an opener that still runs when the window closes (it
    // waits for a browser it started) is not killed with it.
    auto *opener = new QProcess;
    opener->setProcessChannelMode(QProcess::SeparateChannels);
    opener->setStandardOutputFile(QProcess::nullDevice());
    // The start of its standard error says why it failed; the rest (a browser it started
    // writes there too) is read and dropped, so that no full pipe ever blocks a writer.
    auto errors = std::make_shared<QByteArray>();
    QObject::connect(opener, &QProcess::readyReadStandardError, opener, [opener, errors] {
        const QByteArray more = opener->readAllStandardError();
        if (errors->size() < 2000)
            errors->append(more.left(2000 - errors->size()));
    });
    QPointer<QWidget> guard(window);
    const auto failed = [opener, guard, url](const QString &why) {
        qWarning().noquote() << "Nothing could open" << url.toString() << ":" << why;
        opener->deleteLater();
        if (!guard)
            return;
        const QString shown = url.isLocalFile() ? url.toLocalFile() : url.toString();
        const QString text = url.isLocalFile()
            ? QCoreApplication::translate("DesktopServices", "No file manager could open \"%1\".").arg(shown)
            : QCoreApplication::translate("DesktopServices", "No web browser could open %1.").arg(shown);
        Lyr::Widget::DMessageManager::instance()->sendMessage(guard->window(),
                                                              QIcon(QStringLiteral(":/images/warning.svg")), text);
    };
    QObject::connect(opener, &QProcess::errorOccurred, opener, [opener, failed](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            failed(opener->errorString());
    });
    QObject::connect(opener, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), opener,
                     [opener, failed, errors](int code, QProcess::ExitStatus status) {
                         if (status == QProcess::NormalExit && code == 0) {
                             opener->deleteLater();
                             return;
                         }
                         const QByteArray more = opener->readAllStandardError();
                         errors->append(more.left(qMax(0, 2000 - errors->size())));
                         const QString err = QString::fromLocal8Bit(*errors).trimmed();
                         const QString end = status == QProcess::NormalExit ? QString::number(code)
                                                                            : QStringLiteral("a crash");
                         failed(QStringLiteral("xdg-open ended with %1%2")
                                    .arg(end, err.isEmpty() ? QString() : QStringLiteral(": ") + err));
                     });
    opener->start(QStringLiteral("xdg-open"), {url.toString(QUrl::FullyEncoded)});
    return opener;
}
