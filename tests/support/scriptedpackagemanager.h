#pragma once

#include <QList>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QVariantMap>

// A scripted package-manager daemon and app-store client for tests of the package-manager
// client, on one bus (tests point DBUS_SYSTEM_BUS_ADDRESS at their private session bus, so
// the client's system bus and session bus are the same):
//   "com.kavlin.marlo"       /com/kavlin/marlo       com.kavlin.marlo.Manager
//   "org.kavlin.qvo.Marlo1"  /org/kavlin/qvo/Marlo1  org.kavlin.qvo.Marlo1.Manager
//   "com.home.appstore.client" /com/home/appstore/client  openBusinessUri(s)
// Every call is recorded. PackageInstallable answers from the installable set;
// UpdateSource and InstallPackage answer with a new job path (or the scripted error), and
// the test then plays the job's PropertiesChanged signals with emitJobChange. Calls are
// answered from a thread of its own, so the code under test may block on them.
class ScriptedPackageManager
{
public:
    struct Call
    {
        QString service; // the Manager's bus name, or "com.home.appstore.client"
        QString method;
        QStringList arguments;
    };

    ScriptedPackageManager();
    ~ScriptedPackageManager();

    // Owns the three names on the session bus; false when one could not be owned.
    bool start();

    void setInstallable(const QStringList &packages);
    // InstallPackage (or UpdateSource) answers with this D-Bus error from now on.
    void setInstallError(const QString &name, const QString &message);
    void setUpdateError(const QString &name, const QString &message);

    QList<Call> calls() const;
    // The Manager's own methods only, without the proxies' introspection ("PackageInstallable a", "InstallPackage  a b", ...): method and
    // arguments joined by one blank.
    QStringList managerCalls() const;
    QStringList storeRequests() const;
    QString lastJobPath() const;
    void clear();

    // Sends org.freedesktop.DBus.Properties.PropertiesChanged from the job's object, with
    // the changed properties as the second argument. With a malformed signal of two
    // arguments when threeArguments is false.
    void emitJobChange(const QString &jobPath, const QVariantMap &changed, bool threeArguments = true);

    struct State
    {
        mutable QMutex mutex;
        QList<Call> calls;
        QSet<QString> installable;
        QString installErrorName, installErrorMessage;
        QString updateErrorName, updateErrorMessage;
        QString lastJobPath;
        int nextJob = 1;
    };

private:
    State m_state;
    QThread m_thread;
    QString m_connectionName;
    QList<QObject *> m_objects;
};
