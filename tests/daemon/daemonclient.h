#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QStringList>
#include <QVariantList>

#include <functional>

#include <kwbtest.h>

// Talks to the daemon on the test's private bus: calls by member name and records the
// daemon's signals.
namespace DaemonClient {

inline const QString service = KwbTest::daemonService;

QDBusMessage call(const QString &object, const QString &member, const QVariantList &args = {},
                  int timeoutMs = 600000);
// Sends a method call on the session bus and waits for its reply (or error) with the event
// loop running. Not QDBusConnection::call with QDBus::BlockWithGui: Qt's blocking call
// misses a reply that comes in just after it was sent, before it starts waiting, and then
// waits forever (its time limit is over with that reply).
QDBusMessage callMessage(const QDBusMessage &message, int timeoutMs = 600000);
// The same on another bus than the test's session bus (a second login's, for example).
QDBusMessage callMessageOn(const QDBusConnection &bus, const QDBusMessage &message, int timeoutMs = 600000);
inline QDBusMessage bottles(const QString &member, const QVariantList &args = {}, int timeoutMs = 600000)
{
    return call(QStringLiteral("Bottles"), member, args, timeoutMs);
}
// Prints the daemon's thread stacks (gdb's, or the kernel's wait channels) to stderr.
void dumpDaemonThreads(const QString &why);
// How a pending call ended, once it has: the error's name and text, or the reply's first
// value; empty while it waits for its answer.
QString ended(const QDBusPendingCall &call);
// The first reply value as text ("" for an error reply).
QString text(const QDBusMessage &reply);
QJsonObject object(const QDBusMessage &reply);
QJsonArray array(const QDBusMessage &reply);

// The daemon's process id, 0 when it does not run.
uint daemonPid();
// Sets variables for the daemon before it is started by activation.
bool setActivationEnvironment(const QMap<QString, QString> &env);

// A Windows shortcut file (.lnk) to a target with arguments, as Windows writes it.
QByteArray shellLink(const QByteArray &target, const QString &arguments);

// Writes a little-endian number of `size` bytes into `bytes` at `offset`.
void putLittleEndian(QByteArray &bytes, int offset, quint32 value, int size = 4);

} // namespace DaemonClient

// Records the named signals of one daemon object.
class SignalRecorder : public QObject
{
    Q_OBJECT

public:
    SignalRecorder(const QString &object, const QStringList &names, QObject *parent = nullptr);

    // A signal by its name and first arguments.
    using Signal = QPair<QString, QVariantList>;

    QList<QVariantList> of(const QString &name) const;
    // Waits (processing events) until a signal with that name and first arguments arrived,
    // and gives an empty text then. The wait ends at once when it cannot succeed any more:
    // when the daemon leaves the bus, or when one of `failures` (a failed job's signal) has
    // arrived, or when `failure` gives a text (an error reply, say; see
    // KwbTest::waitUnlessFailed); it then says what happened, as it says what timed out.
    // Used as QCOMPARE(recorder.waitFor(...), QString()), so that a failure shows its text.
    QString waitFor(const QString &name, const QVariantList &firstArgs, int timeoutMs = 300000,
                    const QList<Signal> &failures = {}, const std::function<QString()> &failure = {});
    QVariantList last(const QString &name, const QVariantList &firstArgs) const;
    void clear() { m_messages.clear(); }

private Q_SLOTS:
    void onSignal(const QDBusMessage &message);

private:
    QList<QDBusMessage> m_messages;
};
