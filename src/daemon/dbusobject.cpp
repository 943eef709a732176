#include "dbusobject.h"

#include <QDebug>

namespace {

// The length of the complete type that starts at `at` ("a{sv}" of "a{sv}s"), 0 when the
// signature holds no complete type there.
int completeTypeLength(const QString &signature, int at)
{
    if (at >= signature.size())
        return 0;
    const QChar c = signature.at(at);
    if (c == QLatin1Char('a')) {
        const int element = completeTypeLength(signature, at + 1);
        return element > 0 ? element + 1 : 0;
    }
    if (c == QLatin1Char('(') || c == QLatin1Char('{')) {
        const QChar close = c == QLatin1Char('(') ? QLatin1Char(')') : QLatin1Char('}');
        int i = at + 1;
        while (i < signature.size() && signature.at(i) != close) {
            const int member = completeTypeLength(signature, i);
            if (member == 0)
                return 0;
            i += member;
        }
        return i < signature.size() && i > at + 1 ? i - at + 1 : 0;
    }
    if (c == QLatin1Char(')') || c == QLatin1Char('}'))
        return 0;
    return 1;
}

// Splits a D-Bus signature into its complete types ("sas" -> "s", "as").
QStringList splitSignature(const QString &signature)
{
    QStringList types;
    int i = 0;
    while (i < signature.size()) {
        const int length = completeTypeLength(signature, i);
        if (length == 0) {
            qWarning() << "invalid D-Bus signature" << signature;
            return types;
        }
        types << signature.mid(i, length);
        i += length;
    }
    return types;
}

QString argXml(const QString &type, const QString &name, const char *direction)
{
    QString xml = QStringLiteral("      <arg type=\"%1\"").arg(type);
    if (!name.isEmpty())
        xml += QStringLiteral(" name=\"%1\"").arg(name);
    if (direction)
        xml += QStringLiteral(" direction=\"%1\"").arg(QLatin1String(direction));
    return xml + QStringLiteral("/>\n");
}

} // namespace

DBusObject::DBusObject(const QString &path, const QString &interface, QObject *parent)
    : QDBusVirtualObject(parent)
    , m_path(path)
    , m_interface(interface)
    , m_connection(QStringLiteral("none"))
{
}

void DBusObject::addMethod(const QString &name, const QString &in, const QString &out, Handler handler,
                           const QStringList &argNames)
{
    if (!m_methods.contains(name))
        m_methodOrder << name;
    m_methods.insert(name, Method{in, out, argNames, std::move(handler)});
}

void DBusObject::addSignal(const QString &name, const QString &signature, const QStringList &argNames)
{
    if (!m_signals.contains(name))
        m_signalOrder << name;
    m_signals.insert(name, Signal{signature, argNames});
}

bool DBusObject::registerOn(QDBusConnection connection)
{
    m_connection = connection;
    return connection.registerVirtualObject(m_path, this);
}

void DBusObject::emitSignal(const QString &name, const QVariantList &args) const
{
    QDBusMessage message = QDBusMessage::createSignal(m_path, m_interface, name);
    message.setArguments(args);
    if (!m_connection.send(message))
        qWarning() << "cannot send signal" << name;
}

void DBusObject::reply(const QDBusMessage &call, const QVariant &value)
{
    QDBusConnection::sessionBus().send(call.createReply(value));
}

void DBusObject::replyEmpty(const QDBusMessage &call)
{
    QDBusConnection::sessionBus().send(call.createReply());
}

void DBusObject::error(const QDBusMessage &call, const QString &name, const QString &text)
{
    QDBusConnection::sessionBus().send(call.createErrorReply(name, text));
}

QString DBusObject::introspect(const QString &path) const
{
    if (path != m_path)
        return QString();
    QString xml = QStringLiteral("  <interface name=\"%1\">\n").arg(m_interface);
    for (const QString &name : m_methodOrder) {
        const Method &m = m_methods[name];
        xml += QStringLiteral("    <method name=\"%1\">\n").arg(name);
        const QStringList in = splitSignature(m.in);
        for (int i = 0; i < in.size(); ++i)
            xml += argXml(in.at(i), m.argNames.value(i), "in");
        for (const QString &t : splitSignature(m.out))
            xml += argXml(t, QString(), "out");
        xml += QStringLiteral("    </method>\n");
    }
    for (const QString &name : m_signalOrder) {
        const Signal &s = m_signals[name];
        xml += QStringLiteral("    <signal name=\"%1\">\n").arg(name);
        const QStringList types = splitSignature(s.signature);
        for (int i = 0; i < types.size(); ++i)
            xml += argXml(types.at(i), s.argNames.value(i), nullptr);
        xml += QStringLiteral("    </signal>\n");
    }
    xml += QStringLiteral("  </interface>\n");
    return xml;
}

bool DBusObject::handleMessage(const QDBusMessage &message, const QDBusConnection &connection)
{
    Q_UNUSED(connection)
    if (message.type() != QDBusMessage::MethodCallMessage)
        return false;
    if (!message.interface().isEmpty() && message.interface() != m_interface)
        return false;
    auto it = m_methods.constFind(message.member());
    if (it == m_methods.constEnd())
        return false;
    if (message.signature() != it->in) {
        error(message, QLatin1String(errorInvalidArgs),
              QStringLiteral("%1 expects the arguments \"%2\", got \"%3\"")
                  .arg(message.member(), it->in, message.signature()));
        return true;
    }
    message.setDelayedReply(true);
    it->handler(message);
    return true;
}
