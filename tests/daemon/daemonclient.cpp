#include "daemonclient.h"

#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QElapsedTimer>
#include <QtEndian>
#include <QtTest>

namespace DaemonClient {

QDBusMessage call(const QString &object, const QString &member, const QVariantList &args, int timeoutMs)
{
    QDBusMessage message = QDBusMessage::createMethodCall(service, QStringLiteral("/com/kavlin/Manager/") + object,
                                                          QStringLiteral("com.kavlin.Manager.") + object, member);
    message.setArguments(args);
    return QDBusConnection::sessionBus().call(message, QDBus::BlockWithGui, timeoutMs);
}

QString text(const QDBusMessage &reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return QString();
    return reply.arguments().first().toString();
}

QJsonObject object(const QDBusMessage &reply)
{
    return QJsonDocument::fromJson(text(reply).toUtf8()).object();
}

QJsonArray array(const QDBusMessage &reply)
{
    return QJsonDocument::fromJson(text(reply).toUtf8()).array();
}

uint daemonPid()
{
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    if (!bus->isServiceRegistered(service))
        return 0;
    const QDBusReply<uint> pid = bus->servicePid(service);
    return pid.isValid() ? pid.value() : 0;
}

bool setActivationEnvironment(const QMap<QString, QString> &env)
{
    qDBusRegisterMetaType<QMap<QString, QString>>();
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("UpdateActivationEnvironment"));
    message << QVariant::fromValue(env);
    return QDBusConnection::sessionBus().call(message).type() == QDBusMessage::ReplyMessage;
}

QByteArray shellLink(const QByteArray &target, const QString &arguments)
{
    QByteArray data(0x4c, '\0');
    qToLittleEndian<quint32>(0x4c, data.data());
    qToLittleEndian<quint32>(0x2 | 0x20 | 0x80, data.data() + 0x14); // link info, arguments, unicode
    QByteArray info(0x1c, '\0');
    qToLittleEndian<quint32>(quint32(0x1c + target.size() + 2), info.data());
    qToLittleEndian<quint32>(0x1c, info.data() + 4);
    qToLittleEndian<quint32>(1, info.data() + 8);
    qToLittleEndian<quint32>(0x1c, info.data() + 0x10);
    qToLittleEndian<quint32>(quint32(0x1c + target.size() + 1), info.data() + 0x18);
    data += info + target + '\0' + '\0';
    QByteArray count(2, '\0');
    qToLittleEndian<quint16>(quint16(arguments.size()), count.data());
    return data + count + QByteArray(reinterpret_cast<const char *>(arguments.utf16()), arguments.size() * 2);
}

} // namespace DaemonClient

SignalRecorder::SignalRecorder(const QString &object, const QStringList &names, QObject *parent)
    : QObject(parent)
{
    for (const QString &name : names) {
        QDBusConnection::sessionBus().connect(DaemonClient::service, QStringLiteral("/com/kavlin/Manager/") + object,
                                              QStringLiteral("com.kavlin.Manager.") + object, name, this,
                                              SLOT(onSignal(QDBusMessage)));
    }
}

void SignalRecorder::onSignal(const QDBusMessage &message)
{
    m_messages << message;
}

QList<QVariantList> SignalRecorder::of(const QString &name) const
{
    QList<QVariantList> result;
    for (const QDBusMessage &m : m_messages) {
        if (m.member() == name)
            result << m.arguments();
    }
    return result;
}

QVariantList SignalRecorder::last(const QString &name, const QVariantList &firstArgs) const
{
    const QList<QVariantList> all = of(name);
    for (int i = all.size() - 1; i >= 0; --i) {
        if (all.at(i).mid(0, firstArgs.size()) == firstArgs)
            return all.at(i);
    }
    return QVariantList();
}

bool SignalRecorder::waitFor(const QString &name, const QVariantList &firstArgs, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (last(name, firstArgs).isEmpty()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QTest::qWait(50);
    }
    return true;
}
