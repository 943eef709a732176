/*
 * Turns an interface's contract into tables of signatures and holds both incoming calls and
 * outgoing signals to them. The constructor fills the tables, addMethod() adds the handlers, and
 * registerOn() compares the two before it puts the object on the bus; until then emitSignal() has
 * no working connection. Mismatches found on the way are gathered in m_faults and logged together
 * at registration. Replies need no object: they go out on the session bus from whichever thread
 * holds the call.
 */
#include "dbusobject.h"

#include "dbuscontract.h"
#include "filelock.h"

#include <QDBusMetaType>
#include <QDebug>
#include <QXmlStreamReader>

namespace {

// The D-Bus signature of the arguments as they would be sent.
QString signatureOf(const QVariantList &args)
{
    QString signature;
    for (const QVariant &arg : args) {
        // A type unknown to QtDBus gives null. The "?" put in its place is no D-Bus type code, so
        // such arguments match no contract. Two strings, two uints and a string give "ssuus".
        const char *type = QDBusMetaType::typeToSignature(arg.userType());
        signature += type ? QLatin1String(type) : QStringLiteral("?");
    }
    return signature;
}

} // namespace

DBusObject::DBusObject(const QString &path, const QString &interface, QObject *parent)
    : QDBusVirtualObject(parent)
    , m_path(path)
    , m_interface(interface)
    , m_introspection(contract(interface))
    , m_connection(QStringLiteral("none"))
{
    // A constructor cannot return a failure, so it is noted here and makes registerOn() fail.
    if (m_introspection.isEmpty()) {
        m_faults << QStringLiteral("there is no contract for the interface");
        return;
    }
    QXmlStreamReader xml(m_introspection);
    QString member;
    bool isSignal = false;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QStringRef element = xml.name();
        // An argument of a method counts unless its direction is "out", so a missing direction
        // means input; those of a signal all count. Inputs "s" and "s" with an output "b" give
        // "ss".
        const QXmlStreamAttributes attributes = xml.attributes();
        if (element == QLatin1String("method") || element == QLatin1String("signal")) {
            // Remembered for the <arg> elements that follow inside this one. The empty signature
            // entered below makes a member without arguments known too.
            member = attributes.value(QStringLiteral("name")).toString();
            isSignal = element == QLatin1String("signal");
            (isSignal ? m_signalSignatures : m_inSignatures).insert(member, QString());
        } else if (element == QLatin1String("arg")
                   && (isSignal || attributes.value(QStringLiteral("direction")) != QLatin1String("out"))) {
            (isSignal ? m_signalSignatures : m_inSignatures)[member] += attributes.value(QStringLiteral("type"));
        }
    }
    if (xml.hasError())
        m_faults << QStringLiteral("the contract cannot be read: %1").arg(xml.errorString());
}

QString DBusObject::contract(const QString &interface)
{
    const QString document = DBusContract::document(interface);
    // The closing quote keeps "com.kavlin.Manager" from matching "com.kavlin.Manager.Components".
    // The contract files must write the tag just so, with name as the first attribute.
    const int start = document.indexOf(QStringLiteral("<interface name=\"%1\"").arg(interface));
    const QString close = QStringLiteral("</interface>");
    const int end = start < 0 ? -1 : document.indexOf(close, start);
    return end < 0 ? QString() : document.mid(start, end + close.size() - start);
}

void DBusObject::addMethod(const QString &name, Handler handler)
{
    if (!m_inSignatures.contains(name))
        m_faults << QStringLiteral("the method \"%1\" is not in the contract").arg(name);
    // A second handler for the same name replaces the first. Add them all before registerOn(), as
    // handleMessage() reads the table without a lock.
    m_handlers.insert(name, std::move(handler));
}

bool DBusObject::registerOn(QDBusConnection connection)
{
    for (auto it = m_inSignatures.constBegin(); it != m_inSignatures.constEnd(); ++it) {
        if (!m_handlers.contains(it.key()))
            m_faults << QStringLiteral("the method \"%1\" of the contract has no handler").arg(it.key());
    }
    if (!m_faults.isEmpty()) {
        for (const QString &fault : qAsConst(m_faults))
            qCritical().noquote() << m_interface << fault;
        return false;
    }
    // Set before the object is reachable, so that a handler called right away can already send
    // signals.
    m_connection = connection;
    return connection.registerVirtualObject(m_path, this);
}

void DBusObject::emitSignal(const QString &name, const QVariantList &args) const
{
    const auto expected = m_signalSignatures.constFind(name);
    // A signal that does not fit is dropped and logged; the caller is not told.
    if (expected == m_signalSignatures.constEnd() || *expected != signatureOf(args)) {
        qCritical().noquote() << m_interface << "the signal" << name << "with the arguments" << signatureOf(args)
                              << "is not in the contract; not sent";
        return;
    }
    QDBusMessage message = QDBusMessage::createSignal(m_path, m_interface, name);
    message.setArguments(args);
    if (!m_connection.send(message))
        qWarning() << "cannot send signal" << name;
}

// The value goes out with whatever type it holds: unlike signals, replies are not compared with
// the contract.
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
    // Only the general failure is turned into errorBusy; a handler's more specific error name is
    // kept, whatever its text.
    const bool busy = name == QLatin1String(errorFailed) && FileLock::isBusyText(text);
    QDBusConnection::sessionBus().send(call.createErrorReply(busy ? QLatin1String(errorBusy) : name, text));
}

QString DBusObject::introspect(const QString &path) const
{
    if (path != m_path)
        return QString();
    return QStringLiteral("  ") + m_introspection + QLatin1Char('\n');
}

bool DBusObject::handleMessage(const QDBusMessage &message, const QDBusConnection &connection)
{
    Q_UNUSED(connection)
    if (message.type() != QDBusMessage::MethodCallMessage)
        return false;
    // D-Bus lets a caller leave the interface out, so an empty one is accepted. Returning false
    // leaves the message to QtDBus.
    if (!message.interface().isEmpty() && message.interface() != m_interface)
        return false;
    auto it = m_handlers.constFind(message.member());
    if (it == m_handlers.constEnd())
        return false;
    const QString in = m_inSignatures.value(message.member());
    // The signatures must be equal character for character; nothing is converted. The call counts
    // as handled, since the error has answered it.
    if (message.signature() != in) {
        error(message, QLatin1String(errorInvalidArgs),
              QStringLiteral("%1 expects the arguments \"%2\", got \"%3\"")
                  .arg(message.member(), in, message.signature()));
        return true;
    }
    // Keeps QtDBus from making a reply of its own, and is set before the handler may pass a copy
    // to another thread. Each handler must therefore answer once, or the caller waits until its
    // timeout.
    message.setDelayedReply(true);
    (*it)(message);
    return true;
}
