#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QVariantList>

class QThread;
class FakeBackendHandler;

// A scripted stand-in for the backend daemon "com.kavlin.KavlinWineLauncher", for what the
// real daemon should never do (error replies, malformed JSON, missing objects) and for
// signal sequences a test wants to drive exactly. It owns the service name on a bus
// connection of its own and answers every object below "/com/kavlin/Manager" from a worker
// thread, so the program's blocking calls from the test's main thread reach it.
//
// Objects are named as the daemon names them: "Bottles", "Components", "InstallerManager",
// "OfflineDependency", "AppSubmissionInfo" (path "/com/kavlin/Manager/" + object, interface
// "com.kavlin.Manager." + object), or "" for the manager object itself.
// A member without a script is answered with the error
// "org.freedesktop.DBus.Error.UnknownMethod". Every call is recorded.
//
// Start it before the first use of a proxy (the proxies are process-wide), and run the
// test on a bus without the real daemon (see tests/backend/nodaemon-session.conf).
class FakeBackend : public QObject
{
    Q_OBJECT

public:
    struct Call {
        QString object;
        QString member;
        QVariantList args;
    };

    explicit FakeBackend(QObject *parent = nullptr);
    ~FakeBackend() override;

    // Takes the service name on a connection of its own. False when the bus is unreachable
    // or the name is taken.
    bool start();
    // Gives the name up again (the backend is then absent from the bus).
    void stop();

    // The reply values of a member (for example {QString(json)} or {true}).
    void setReply(const QString &object, const QString &member, const QVariantList &values);
    // An error reply of a member.
    void setError(const QString &object, const QString &member,
                  const QString &errorName = QStringLiteral("org.freedesktop.DBus.Error.Failed"),
                  const QString &message = QStringLiteral("scripted failure"));
    // Forgets every script.
    void clearScripts();

    QList<Call> calls() const;
    QList<Call> calls(const QString &object, const QString &member) const;
    void clearCalls();
    // Waits (processing events) until the member has been called count times in all.
    bool waitForCalls(const QString &object, const QString &member, int count = 1,
                      int timeoutMs = 10000) const;

    // Emits a signal of an object, as the daemon would. Integer arguments must carry the
    // exact D-Bus type (QVariant::fromValue(uint(...)) for "u").
    void emitSignal(const QString &object, const QString &member, const QVariantList &args);

private:
    friend class FakeBackendHandler;
    struct Script {
        bool isError = false;
        QVariantList values;
        QString errorName;
        QString errorMessage;
    };
    bool script(const QString &object, const QString &member, Script *out) const;
    void record(const Call &call);

    QString m_connectionName;
    QThread *m_thread = nullptr;
    FakeBackendHandler *m_handler = nullptr;
    mutable QMutex m_mutex;
    QHash<QString, Script> m_scripts;
    QList<Call> m_calls;
    bool m_started = false;
};
