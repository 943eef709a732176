#include "dsingleinstance.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDebug>
#include <QPointer>
#include <QTimer>

#include <unistd.h>

namespace Lyr {
namespace Core {

namespace {

const char *const objectPath = "/org/lyr/SingleInstance";
const char *const interfaceName = "org.lyr.SingleInstance";

} // namespace

// The bus object of the first process: receives the later processes' arguments.
class SingleInstanceReceiver : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.lyr.SingleInstance")
public:
    explicit SingleInstanceReceiver(DSingleInstance *owner)
        : QObject(owner)
        , m_owner(owner)
    { }

public Q_SLOTS:
    void NewInstance(qint64 pid, const QStringList &arguments)
    {
        // The session bus may be reachable by others (a shared or forwarded bus): only
        // a process of our own user may pass a command line to us.
        if (calledFromDBus()) {
            const QDBusReply<uint> uid = connection().interface()->serviceUid(message().service());
            if (!uid.isValid() || uid.value() != uint(::getuid())) {
                qWarning() << "refusing the arguments of another user's process";
                sendErrorReply(QDBusError::AccessDenied, QStringLiteral("not the same user"));
                return;
            }
        }
        // Answer the later process at once: handling its arguments may open dialogs, and it
        // should not wait for them.
        QPointer<DSingleInstance> owner(m_owner);
        QTimer::singleShot(0, m_owner, [owner, pid, arguments] {
            if (owner)
                emit owner->newProcessInstance(pid, arguments);
        });
    }

private:
    DSingleInstance *m_owner;
};

DSingleInstance::DSingleInstance(QObject *parent)
    : QObject(parent)
{ }

DSingleInstance::~DSingleInstance()
{
    // After the application object is gone the bus connection is too; the name is
    // released with the process then.
    if (!m_service.isEmpty() && QCoreApplication::instance()) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterObject(QString::fromLatin1(objectPath));
        bus.unregisterService(m_service);
    }
}

QString DSingleInstance::serviceName(const QString &key)
{
    QString safe;
    for (const QChar c : key)
        safe += (c.isLetterOrNumber() && c.unicode() < 128) || c == QLatin1Char('_') ? c : QLatin1Char('_');
    if (safe.isEmpty() || safe.at(0).isDigit())
        safe.prepend(QLatin1Char('_'));
    return QStringLiteral("org.lyr.SingleInstance.") + safe;
}

bool DSingleInstance::claim(const QString &key, const QStringList &arguments)
{
    if (claimName(key))
        return true;
    handOver(arguments);
    return false;
}

bool DSingleInstance::claimName(const QString &key)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        qWarning() << "no session bus, cannot keep a single instance";
        return true;
    }
    const QString service = serviceName(key);
    // Register the receiving object before the name, so that a later process never
    // finds the name without the object behind it.
    auto *receiver = new SingleInstanceReceiver(this);
    bus.registerObject(QString::fromLatin1(objectPath), receiver, QDBusConnection::ExportAllSlots);
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = bus.interface()->registerService(
        service, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid()) {
        qWarning() << "cannot claim the single-instance name:" << reply.error().message();
        bus.unregisterObject(QString::fromLatin1(objectPath));
        delete receiver;
        return true;
    }
    if (reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        m_service = service;
        return true;
    }
    bus.unregisterObject(QString::fromLatin1(objectPath));
    delete receiver;
    m_holder = service;
    return false;
}

bool DSingleInstance::handOver(const QStringList &arguments)
{
    if (m_holder.isEmpty())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(m_holder, QString::fromLatin1(objectPath),
        QString::fromLatin1(interfaceName), QStringLiteral("NewInstance"));
    call << qint64(QCoreApplication::applicationPid()) << arguments;
    const QDBusMessage answer = QDBusConnection::sessionBus().call(call);
    m_handedOver = answer.type() == QDBusMessage::ReplyMessage;
    if (answer.type() == QDBusMessage::ErrorMessage)
        qWarning() << "could not hand the arguments to the running instance:" << answer.errorMessage();
    return m_handedOver;
}

} // namespace Core
} // namespace Lyr

#include "dsingleinstance.moc"
