#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>

// One object of the daemon on the bus, served from a table of members instead of moc
// slots: the interface has member names that are C++ keywords ("delete"), and long jobs
// answer from worker threads. The interface itself (methods, argument types and names,
// signals) is the introspection file of src/dbus named for the interface, built into the
// daemon: it is what the object publishes for introspection, each method's input
// signature is checked against it before the handler runs, and a handler for a method it
// lacks, or a method of it left without a handler, makes registerOn() fail. The handler
// answers with reply() or error(), at once or later from any thread. Signals are sent the
// same way, from any thread, and only with the arguments the contract gives them.
class DBusObject : public QDBusVirtualObject
{
public:
    using Handler = std::function<void(const QDBusMessage &)>;

    DBusObject(const QString &path, const QString &interface, QObject *parent = nullptr);

    QString path() const { return m_path; }
    QString interfaceName() const { return m_interface; }

    // The contract's introspection of `interface` (its <interface> element), empty when
    // the daemon has no contract of that name.
    static QString contract(const QString &interface);

    void addMethod(const QString &name, Handler handler);

    // Fails, naming the mismatch, when the handlers and the contract differ.
    bool registerOn(QDBusConnection connection);

    // Thread-safe.
    void emitSignal(const QString &name, const QVariantList &args) const;

    static void reply(const QDBusMessage &call, const QVariant &value);
    static void replyEmpty(const QDBusMessage &call);
    // A failure (errorFailed) whose text tells that a lock stayed taken by another process
    // (FileLock::busyText) is sent as errorBusy, whichever handler met it.
    static void error(const QDBusMessage &call, const QString &name, const QString &text);

    // QDBusVirtualObject
    QString introspect(const QString &path) const override;
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override;

    static constexpr const char *errorInvalidArgs = "org.freedesktop.DBus.Error.InvalidArgs";
    static constexpr const char *errorFailed = "org.freedesktop.DBus.Error.Failed";
    // A bottle (or another shared file of the daemon) whose lock another process keeps:
    // "the bottle \"<name>\" is busy: it is in use by another process". Trying again later
    // may succeed.
    static constexpr const char *errorBusy = "com.kavlin.Error.Busy";

private:
    QString m_path;
    QString m_interface;
    QString m_introspection;
    QHash<QString, QString> m_inSignatures; // contract methods' input signatures
    QHash<QString, QString> m_signalSignatures;
    QHash<QString, Handler> m_handlers;
    QStringList m_faults;
    mutable QDBusConnection m_connection;
};
