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
// answer from worker threads. Each method has a D-Bus input signature that is checked
// before its handler runs; the handler answers with reply() or error(), at once or
// later from any thread. Signals are sent the same way, from any thread.
class DBusObject : public QDBusVirtualObject
{
public:
    using Handler = std::function<void(const QDBusMessage &)>;

    DBusObject(const QString &path, const QString &interface, QObject *parent = nullptr);

    QString path() const { return m_path; }
    QString interfaceName() const { return m_interface; }

    // in/out are D-Bus signatures ("ss", "s"); argNames name the inputs for introspection.
    void addMethod(const QString &name, const QString &in, const QString &out, Handler handler,
                   const QStringList &argNames = {});
    void addSignal(const QString &name, const QString &signature, const QStringList &argNames = {});

    bool registerOn(QDBusConnection connection);

    // Thread-safe.
    void emitSignal(const QString &name, const QVariantList &args) const;

    static void reply(const QDBusMessage &call, const QVariant &value);
    static void replyEmpty(const QDBusMessage &call);
    static void error(const QDBusMessage &call, const QString &name, const QString &text);

    // QDBusVirtualObject
    QString introspect(const QString &path) const override;
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override;

    static constexpr const char *errorInvalidArgs = "org.freedesktop.DBus.Error.InvalidArgs";
    static constexpr const char *errorFailed = "org.freedesktop.DBus.Error.Failed";

private:
    struct Method {
        QString in;
        QString out;
        QStringList argNames;
        Handler handler;
    };
    struct Signal {
        QString signature;
        QStringList argNames;
    };
    QString m_path;
    QString m_interface;
    QHash<QString, Method> m_methods;
    QStringList m_methodOrder;
    QHash<QString, Signal> m_signals;
    QStringList m_signalOrder;
    mutable QDBusConnection m_connection;
};
