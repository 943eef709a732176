#pragma once

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QString>
#include <QVariant>

// One job of the package-manager service, exported at its own object path. It has the
// properties "Type" ("install" or "update_source"), "Status" ("waiting", "running", then
// "succeed" or "failed") and "Progress" (0 to 1), readable with
// org.freedesktop.DBus.Properties and announced with its PropertiesChanged signal.
class PackageJob : public QDBusVirtualObject
{
    Q_OBJECT

public:
    PackageJob(const QDBusConnection &bus, const QString &path, const QString &interface, const QString &type,
               QObject *parent = nullptr);

    QString path() const { return m_path; }
    QString type() const { return m_type; }
    QString status() const { return m_status; }
    bool isFinished() const;

    void setStatus(const QString &status);
    void setProgress(double progress);
    // Ends the job with "succeed" or "failed" (progress 1 on success); the reason of a
    // failure is logged.
    void finish(bool success, const QString &reason = QString());

    QString introspect(const QString &path) const override;
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override;

Q_SIGNALS:
    void finished();

private:
    QVariantMap properties() const;
    void announce(const QVariantMap &changed);

    QDBusConnection m_bus;
    QString m_path;
    QString m_interface;
    QString m_type;
    QString m_status = QStringLiteral("waiting");
    double m_progress = 0.0;
};
