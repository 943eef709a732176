/*
 * Holds the state of one job and shows it over D-Bus in two ways: setStatus and setProgress send
 * each change as a signal through announce, while handleMessage answers reads through properties,
 * both from the same members. A final status locks the job, since the setters and finish do
 * nothing after it. The owner therefore ends a job through finish, which emits finished for the
 * clean-up, and not by setting a final status itself.
 */
#include "packagejob.h"

#include <QDBusMessage>
#include <QDBusVariant>
#include <QDebug>

namespace {
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
}

PackageJob::PackageJob(const QDBusConnection &bus, const QString &path, const QString &interface,
                       const QString &type, QObject *parent)
    : QDBusVirtualObject(parent)
    , m_bus(bus)
    , m_path(path)
    , m_interface(interface)
    , m_type(type)
{
}

bool PackageJob::isFinished() const
{
    return m_status == QLatin1String("succeed") || m_status == QLatin1String("failed");
}

QVariantMap PackageJob::properties() const
{
    return { { QStringLiteral("Type"), m_type },
             { QStringLiteral("Status"), m_status },
             { QStringLiteral("Progress"), m_progress } };
}

void PackageJob::announce(const QVariantMap &changed)
{
    QDBusMessage signal = QDBusMessage::createSignal(m_path, propertiesInterface, QStringLiteral("PropertiesChanged"));
    // The last argument lists properties that changed without a value being sent; it stays empty
    // because the new values travel in the map.
    signal << m_interface << changed << QStringList();
    m_bus.send(signal);
}

void PackageJob::setStatus(const QString &status)
{
    if (isFinished() || status == m_status)
        return;
    m_status = status;
    // The type travels with every status, so that a client that missed the first signal
    // still sees both together.
    announce({ { QStringLiteral("Type"), m_type }, { QStringLiteral("Status"), m_status } });
}

void PackageJob::setProgress(double progress)
{
    if (isFinished())
        return;
    progress = qBound(0.0, progress, 1.0);
    // qFuzzyCompare is relative and hardly matches anything near 0, so both sides are shifted by
    // 1: a step from 0 to 0.01 compares 1 with 1.01 and is announced.
    if (qFuzzyCompare(progress + 1.0, m_progress + 1.0))
        return;
    m_progress = progress;
    announce({ { QStringLiteral("Progress"), m_progress } });
}

void PackageJob::finish(bool success, const QString &reason)
{
    if (isFinished())
        return;
    if (success) {
        // This must come before the final status: setProgress ignores a finished job, so the
        // progress would stay at, say, 0.97.
        setProgress(1.0);
        qInfo() << m_type << "job" << m_path << "succeeded";
    } else {
        qWarning() << m_type << "job" << m_path << "failed:" << reason;
    }
    setStatus(success ? QStringLiteral("succeed") : QStringLiteral("failed"));
    Q_EMIT finished();
}

QString PackageJob::introspect(const QString &) const
{
    return QStringLiteral("<interface name=\"%1\">"
                          "<property name=\"Type\" type=\"s\" access=\"read\"/>"
                          "<property name=\"Status\" type=\"s\" access=\"read\"/>"
                          "<property name=\"Progress\" type=\"d\" access=\"read\"/>"
                          "</interface>")
        .arg(m_interface);
}

bool PackageJob::handleMessage(const QDBusMessage &message, const QDBusConnection &connection)
{
    if (message.type() != QDBusMessage::MethodCallMessage || message.interface() != propertiesInterface)
        return false;
    const QVariantList args = message.arguments();
    if (message.member() == QLatin1String("GetAll")) {
        connection.send(message.createReply(properties()));
        return true;
    }
    if (message.member() == QLatin1String("Get") && args.size() == 2) {
        const QVariantMap all = properties();
        const QString name = args.at(1).toString();
        if (!all.contains(name)) {
            connection.send(message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("No such property")));
            return true;
        }
        // Get returns a D-Bus variant; without the QDBusVariant wrapper the reply would carry a
        // bare string or double.
        connection.send(message.createReply(QVariant::fromValue(QDBusVariant(all.value(name)))));
        return true;
    }
    // A Set call ends up here, since clients can only read.
    connection.send(message.createErrorReply(QDBusError::PropertyReadOnly, QStringLiteral("Read-only properties")));
    return true;
}
