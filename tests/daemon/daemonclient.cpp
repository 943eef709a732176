/*
 * Sends method calls to the daemon over the session bus, waits for the answers with the event loop
 * running, and records signals for tests to wait on. A call goes from call through callMessage to
 * callMessageOn, where the waiting is done; text, object and array then unpack the first value of
 * the reply. A SignalRecorder keeps signals in arrival order from its construction until it is
 * cleared, and waitFor searches that list, so the recorder has to exist before the call whose
 * signals it should catch.
 */
#include "daemonclient.h"

#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QDBusPendingCallWatcher>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTimer>
#include <QtTest>

namespace DaemonClient {

QDBusMessage call(const QString &object, const QString &member, const QVariantList &args, int timeoutMs)
{
    // The object name ends both the path and the interface: "Bottles" gives
    // /com/kavlin/Manager/Bottles and com.kavlin.Manager.Bottles.
    QDBusMessage message = QDBusMessage::createMethodCall(service, QStringLiteral("/com/kavlin/Manager/") + object,
                                                          QStringLiteral("com.kavlin.Manager.") + object, member);
    message.setArguments(args);
    return callMessage(message, timeoutMs);
}

QDBusMessage callMessage(const QDBusMessage &message, int timeoutMs)
{
    return callMessageOn(QDBusConnection::sessionBus(), message, timeoutMs);
}

QDBusMessage callMessageOn(const QDBusConnection &bus, const QDBusMessage &message, int timeoutMs)
{
    QDBusPendingCall pending = QDBusConnection(bus).asyncCall(message, timeoutMs);
    if (!pending.isFinished()) {
        // The watcher takes a reply that came before it was made as well (it then reports
        // it from the event loop).
        QDBusPendingCallWatcher watcher(pending);
        QEventLoop loop;
        // A time-out also finishes the pending call, with an error reply, so the loop ends even
        // when the daemon stays silent.
        QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
        // A call the daemon leaves unanswered for a minute is a fault in itself (no call
        // does that much work on the thread that answers): show where its threads are.
        QTimer slow;
        slow.setSingleShot(true);
        // Capturing by reference holds because the timer dies before this function returns. The
        // dump blocks this thread, so a reply that comes meanwhile is handled after it.
        QObject::connect(&slow, &QTimer::timeout, [&] {
            dumpDaemonThreads(message.path() + QLatin1Char(' ') + message.interface() + QLatin1Char('.')
                              + message.member());
        });
        slow.start(qMin(timeoutMs, 60000));
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    return pending.reply();
}

void dumpDaemonThreads(const QString &why)
{
    const uint pid = daemonPid();
    fprintf(stderr, "%s has not been answered for a minute; the daemon's threads (pid %u):\n", qPrintable(why), pid);
    if (pid == 0)
        return;
    QProcess gdb;
    gdb.setProcessChannelMode(QProcess::MergedChannels);
    gdb.start(QStringLiteral("gdb"), {QStringLiteral("-p"), QString::number(pid), QStringLiteral("-batch"), QStringLiteral("-nx"),
                                      QStringLiteral("-ex"), QStringLiteral("thread apply all bt 30")});
    // False when gdb could not be started as well as when it ran over two minutes; both go on to
    // the /proc listing.
    if (gdb.waitForFinished(120000)) {
        fprintf(stderr, "%s\n", gdb.readAll().constData());
        return;
    }
    gdb.kill();
    // Reaps the killed gdb before its QProcess is destroyed.
    gdb.waitForFinished();
    // Without gdb: what each thread waits in, as the kernel says.
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm"))), wchan(tasks.filePath(tid + QStringLiteral("/wchan")));
        comm.open(QIODevice::ReadOnly);
        wchan.open(QIODevice::ReadOnly);
        fprintf(stderr, "thread %s %s: %s\n", qPrintable(tid), comm.readAll().trimmed().constData(), wchan.readAll().constData());
    }
}

// Any finished call gives a text, a successful one too, so as the `failure` of waitFor this ends
// the wait on a normal answer as well.
QString ended(const QDBusPendingCall &call)
{
    if (!call.isFinished())
        return QString();
    const QDBusMessage reply = call.reply();
    if (reply.type() == QDBusMessage::ErrorMessage)
        return QStringLiteral("the call ended with %1: %2").arg(reply.errorName(), reply.errorMessage());
    return QStringLiteral("the call was answered: ") + text(reply);
}

QString text(const QDBusMessage &reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return QString();
    return reply.arguments().first().toString();
}

// An error reply, text that is not JSON and JSON of another kind all give an empty object, the
// same as a real "{}".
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
    // The daemon can leave the bus between the two questions; the second then fails and counts as
    // not running.
    return pid.isValid() ? pid.value() : 0;
}

bool setActivationEnvironment(const QMap<QString, QString> &env)
{
    // The map type has to be known to QtDBus before it can be sent as an argument.
    qDBusRegisterMetaType<QMap<QString, QString>>();
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("UpdateActivationEnvironment"));
    message << QVariant::fromValue(env);
    return QDBusConnection::sessionBus().call(message).type() == QDBusMessage::ReplyMessage;
}

// Lowest byte first: 0x1234 with size 2 is stored as 0x34, 0x12. The array must already hold
// offset + size bytes.
void putLittleEndian(QByteArray &bytes, int offset, quint32 value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes[offset + i] = char((value >> (8 * i)) & 0xff);
}

QByteArray shellLink(const QByteArray &target, const QString &arguments)
{
    QByteArray data(0x4c, '\0');
    putLittleEndian(data, 0, 0x4c);
    putLittleEndian(data, 0x14, 0x2 | 0x20 | 0x80); // link info, arguments, unicode
    QByteArray info(0x1c, '\0');
    // The block's size counts its 0x1c byte header, the target and two zero bytes: an 8 byte
    // target gives 28 + 8 + 2 = 38.
    putLittleEndian(info, 0, quint32(0x1c + target.size() + 2));
    putLittleEndian(info, 4, 0x1c);
    putLittleEndian(info, 8, 1);
    putLittleEndian(info, 0x10, 0x1c);
    // Points at the second zero byte, an empty suffix to the path: 28 + 8 + 1 = 37 for that 8 byte
    // target, the last byte of the block.
    putLittleEndian(info, 0x18, quint32(0x1c + target.size() + 1));
    data += info + target + '\0' + '\0';
    QByteArray count(2, '\0');
    // The count is in UTF-16 units, not bytes; the text after it takes twice as many bytes and has
    // no terminator.
    putLittleEndian(count, 0, quint16(arguments.size()), 2);
    return data + count + QByteArray(reinterpret_cast<const char *>(arguments.utf16()), arguments.size() * 2);
}

} // namespace DaemonClient

SignalRecorder::SignalRecorder(const QString &object, const QStringList &names, QObject *parent)
    : QObject(parent)
{
    for (const QString &name : names) {
        // A slot that takes the whole QDBusMessage fits signals of any signature, so one slot
        // serves all names and of() tells them apart by member.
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

// Searches from the newest signal back and compares only as many arguments as were given: {"a"}
// matches ("a", 1), and an empty list matches any signal of that name. An empty result means none
// was found, so the signals looked for must carry at least one argument.
QVariantList SignalRecorder::last(const QString &name, const QVariantList &firstArgs) const
{
    const QList<QVariantList> all = of(name);
    for (int i = all.size() - 1; i >= 0; --i) {
        if (all.at(i).mid(0, firstArgs.size()) == firstArgs)
            return all.at(i);
    }
    return QVariantList();
}

// A matching signal recorded before the wait counts too; clear() the recorder first when only a
// new one will do.
QString SignalRecorder::waitFor(const QString &name, const QVariantList &firstArgs, int timeoutMs,
                                const QList<Signal> &failures, const std::function<QString()> &failure)
{
    // Made before the wait starts, so that it covers the whole of it.
    const KwbTest::DaemonWatch daemon;
    auto shown = [](const QString &signal, const QVariantList &args) {
        QStringList values;
        for (const QVariant &value : args)
            values << value.toString();
        return signal + QLatin1Char('(') + values.join(QStringLiteral(", ")) + QLatin1Char(')');
    };
    const QString why = KwbTest::waitUnlessFailed([&] { return !last(name, firstArgs).isEmpty(); },
                                                  [&] {
                                                      // A failure signal is reported ahead of the daemon's
                                                      // leaving, as it tells more about the cause when
                                                      // both have happened.
                                                      for (const Signal &failed : failures) {
                                                          const QVariantList args = last(failed.first, failed.second);
                                                          if (!args.isEmpty())
                                                              return QStringLiteral("the daemon sent ") + shown(failed.first, args);
                                                      }
                                                      if (!daemon.left().isEmpty())
                                                          return daemon.left();
                                                      return failure ? failure() : QString();
                                                  },
                                                  timeoutMs);
    return why.isEmpty() ? why : QStringLiteral("waiting for ") + shown(name, firstArgs) + QStringLiteral(": ") + why;
}
