/*
 * Answers package queries and runs source refreshes and installs for two D-Bus names that share
 * one service object. A ManagerObject per endpoint passes calls to handleCall, which checks
 * member, signature and package names. A query is answered when its resolve transaction finishes;
 * the other two calls go through authorizeThenStart, which asks polkit, exports a PackageJob,
 * replies with its path and later starts runInstall or runUpdateSource. The steps are chained by
 * signals, with shared pointers carrying results between them. m_runningJobs, raised in newJob and
 * lowered in jobEnded, keeps the idle timer from quitting during a job.
 */
#include "packagemanagerservice.h"

#include "packagejob.h"
#include "polkitauthority.h"

#include <debianpackagename.h>

#include <Daemon>
#include <Transaction>

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDebug>
#include <QHash>
#include <QRegularExpression>
#include <QTimer>

#include <memory>

using PackageKit::Daemon;
using PackageKit::Transaction;

namespace {

struct Endpoint
{
    const char *service;
    const char *path;
    const char *interface;
};

// start() and the destructor both walk this table, so a further name needs only a new row. The
// interface must end in one extra section, because errorBase drops the last one to build error
// names and the job interface.
const Endpoint endpoints[] = {
    { "org.kavlin.qvo.Marlo1", "/org/kavlin/qvo/Marlo1", "org.kavlin.qvo.Marlo1.Manager" },
    { "com.kavlin.marlo", "/com/kavlin/marlo", "com.kavlin.marlo.Manager" },
};

const QString installAction = QStringLiteral("org.kavlin.qvo.marlo.install-package");
const QString updateAction = QStringLiteral("org.kavlin.qvo.marlo.update-source");
// Time for the caller to subscribe to a new job's signals before the job reports.
constexpr int jobStartDelayMs = 1000;
// A finished job stays readable for a while.
constexpr int finishedJobLifetimeMs = 60000;
constexpr int defaultIdleTimeoutMs = 300000;
// A caller may name a bounded number of packages at once.
constexpr int maxPackagesPerJob = 64;

// "org.kavlin.qvo.Marlo1.Manager" -> "org.kavlin.qvo.Marlo1"
QString errorBase(const QString &interface)
{
    return interface.section(QLatin1Char('.'), 0, -2);
}


// The progress of a PackageKit transaction as a fraction; its "unknown" (101) gives -1.
double fraction(const Transaction *transaction)
{
    // 45 becomes 0.45 and 100 becomes 1.0; callers must test for a negative result before passing
    // it on as progress.
    const uint percentage = transaction->percentage();
    return percentage > 100 ? -1.0 : percentage / 100.0;
}

// Receives the calls for one endpoint and hands them to the shared service together with its own
// interface name, which is how the service knows under which name to report errors and jobs.
class ManagerObject : public QDBusVirtualObject
{
public:
    ManagerObject(PackageManagerService *service, const QString &interface)
        : m_service(service)
        , m_interface(interface)
    {
    }

    QString introspect(const QString &) const override
    {
        return QStringLiteral("<interface name=\"%1\">"
                              "<method name=\"PackageInstallable\"><arg name=\"name\" type=\"s\" direction=\"in\"/>"
                              "<arg type=\"b\" direction=\"out\"/></method>"
                              "<method name=\"UpdateSource\"><arg type=\"o\" direction=\"out\"/></method>"
                              "<method name=\"InstallPackage\"><arg name=\"jobName\" type=\"s\" direction=\"in\"/>"
                              "<arg name=\"packages\" type=\"s\" direction=\"in\"/>"
                              "<arg type=\"o\" direction=\"out\"/></method>"
                              "</interface>")
            .arg(m_interface);
    }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &) override
    {
        if (message.type() != QDBusMessage::MethodCallMessage)
            return false;
        // D-Bus lets a caller leave out the interface, so an empty one is accepted. Other
        // interfaces are left to QtDBus by returning false.
        if (!message.interface().isEmpty() && message.interface() != m_interface)
            return false;
        // True only means that the call was taken: handleCall or a later callback sends the reply
        // itself, often long after this returns.
        m_service->handleCall(message, m_interface);
        return true;
    }

private:
    PackageManagerService *m_service;
    QString m_interface;
};

} // namespace

PackageManagerService::PackageManagerService(const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , m_bus(bus)
    , m_polkit(new PolkitAuthority(bus, this))
    , m_idleTimer(new QTimer(this))
{
    m_idleTimer->setSingleShot(true);
    m_idleTimer->setInterval(defaultIdleTimeoutMs);
    // The timer may run out in the middle of a job. It then does nothing and, being single-shot,
    // stays stopped until the next call or jobEnded starts it again.
    connect(m_idleTimer, &QTimer::timeout, this, [this] {
        if (m_runningJobs == 0) {
            qInfo() << "idle, quitting";
            QCoreApplication::quit();
        }
    });
}

PackageManagerService::~PackageManagerService()
{
    for (const Endpoint &endpoint : endpoints)
        m_bus.unregisterObject(QString::fromLatin1(endpoint.path));
    // The managers have no QObject parent, so they are deleted here, after their paths have left
    // the bus.
    qDeleteAll(m_managers);
}

void PackageManagerService::setIdleTimeout(int msecs)
{
    m_idleTimer->setInterval(msecs);
    restartIdleTimer();
}

void PackageManagerService::restartIdleTimer()
{
    // An interval of 0 means no idle exit; starting the timer with it would instead fire at once.
    if (m_idleTimer->interval() > 0)
        m_idleTimer->start();
}

bool PackageManagerService::start()
{
    if (!m_bus.isConnected()) {
        qWarning() << "not connected to the system bus";
        return false;
    }
    for (const Endpoint &endpoint : endpoints) {
        auto *manager = new ManagerObject(this, QString::fromLatin1(endpoint.interface));
        // Recorded before the registration is tried, so that the destructor also deletes a manager
        // whose registration failed.
        m_managers.append(manager);
        if (!m_bus.registerVirtualObject(QString::fromLatin1(endpoint.path), manager)) {
            qWarning() << "cannot register" << endpoint.path;
            return false;
        }
    }
    // The names come after the objects: a client that waits for a name, or has the bus start the
    // service, would otherwise find no object behind it.
    for (const Endpoint &endpoint : endpoints) {
        if (!m_bus.registerService(QString::fromLatin1(endpoint.service))) {
            qWarning() << "cannot own" << endpoint.service << m_bus.lastError().message();
            return false;
        }
    }
    restartIdleTimer();
    return true;
}

void PackageManagerService::handleCall(const QDBusMessage &message, const QString &interface)
{
    restartIdleTimer();
    const QString member = message.member();
    // Comparing the full signature guarantees the number and types of the arguments, so the
    // handlers may index them without further checks.
    const QString signature = message.signature();
    const QString base = errorBase(interface);
    if (member == QLatin1String("PackageInstallable") && signature == QLatin1String("s")) {
        packageInstallable(message, base);
    } else if (member == QLatin1String("UpdateSource") && signature.isEmpty()) {
        authorizeThenStart(message, interface, updateAction, QStringLiteral("update_source"), {});
    } else if (member == QLatin1String("InstallPackage") && signature == QLatin1String("ss")) {
        // Any run of white space separates names and empty parts are dropped, so " vim  git "
        // gives "vim" and "git".
        const QStringList packages = message.arguments().at(1).toString().split(
            QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        // Checked before polkit is asked, so that nobody types a password for a request that would
        // be rejected. 64 names pass the size check, 65 do not.
        if (packages.size() > maxPackagesPerJob || !areValidDebianPackageNames(packages)) {
            m_bus.send(message.createErrorReply(base + QStringLiteral(".Error.InvalidName"),
                QStringLiteral("Not a list of Debian package names")));
            return;
        }
        authorizeThenStart(message, interface, installAction, QStringLiteral("install"), packages);
    } else {
        m_bus.send(message.createErrorReply(QDBusError::UnknownMethod,
            QStringLiteral("No method %1 with signature \"%2\"").arg(member, signature)));
    }
}

void PackageManagerService::packageInstallable(const QDBusMessage &message, const QString &base)
{
    const QString name = message.arguments().at(0).toString();
    if (!isValidDebianPackageName(name)) {
        m_bus.send(message.createErrorReply(base + QStringLiteral(".Error.InvalidName"),
                                            QStringLiteral("Not a Debian package name")));
        return;
    }
    // Installable: PackageKit knows a version of it that is not the installed one.
    Transaction *resolve = Daemon::resolve(name, Transaction::FilterNone);
    // Shared by the two callbacks below, which run after this method has returned. It stays false
    // when no matching package is reported.
    auto installable = std::make_shared<bool>(false);
    connect(resolve, &Transaction::package, this,
            [installable, name](Transaction::Info info, const QString &packageId, const QString &) {
                // The signal comes once per package found. With vim 1.0 installed and 2.0 on offer
                // the answer is true; with only the installed 1.0 reported it is false.
                if (Daemon::packageName(packageId) == name && info != Transaction::InfoInstalled)
                    *installable = true;
            });
    connect(resolve, &Transaction::finished, this, [this, message, installable, base, name](Transaction::Exit exit) {
        if (exit != Transaction::ExitSuccess) {
            m_bus.send(message.createErrorReply(base + QStringLiteral(".Error.Failed"),
                                                QStringLiteral("Cannot resolve %1").arg(name)));
            return;
        }
        m_bus.send(message.createReply(*installable));
    });
}

void PackageManagerService::authorizeThenStart(const QDBusMessage &message, const QString &interface,
                                               const QString &action, const QString &type, const QStringList &packages)
{
    const QString base = errorBase(interface);
    const QString managerPath = message.path();
    const QString caller = message.service();
    qInfo() << caller << "asks for" << type << packages;
    // The lambda copies the message and all parameters, because the answer may arrive minutes
    // later, when the references passed in are gone.
    m_polkit->checkAuthorization(action, caller, [=](bool authorized) {
        if (!authorized) {
            m_bus.send(message.createErrorReply(base + QStringLiteral(".Error.NotAuthorized"),
                QStringLiteral("The caller did not pass the authentication for %1").arg(action)));
            return;
        }
        PackageJob *job = newJob(managerPath, interface, type);
        if (!job) {
            m_bus.send(message.createErrorReply(base + QStringLiteral(".Error.Failed"),
                                                QStringLiteral("Cannot export the job")));
            return;
        }
        // The path is sent only after newJob has exported the job, so the caller can read its
        // properties as soon as it has the reply.
        m_bus.send(message.createReply(QVariant::fromValue(QDBusObjectPath(job->path()))));
        // With the job as context, the start is dropped if the job is deleted first. The job is
        // already counted as running, so the service does not quit during the delay.
        QTimer::singleShot(jobStartDelayMs, job, [this, job, type, packages] {
            if (type == QLatin1String("install"))
                runInstall(job, packages);
            else
                runUpdateSource(job);
        });
    });
}

PackageJob *PackageManagerService::newJob(const QString &managerPath, const QString &interface, const QString &type)
{
    // The first job asked for at "/com/kavlin/marlo" gets "/com/kavlin/marlo/jobs/1". Both
    // managers draw from one counter, so a number is not used twice under different names.
    const QString path = managerPath + QStringLiteral("/jobs/") + QString::number(m_nextJob++);
    auto *job = new PackageJob(m_bus, path, errorBase(interface) + QStringLiteral(".Job"), type, this);
    if (!m_bus.registerVirtualObject(path, job)) {
        delete job;
        return nullptr;
    }
    // Counted only once the export has worked, as a deleted job would never emit finished to take
    // the count back.
    ++m_runningJobs;
    connect(job, &PackageJob::finished, this, [this, job] { jobEnded(job); });
    return job;
}

void PackageManagerService::jobEnded(PackageJob *job)
{
    // Matches the increment in newJob. PackageJob::finish emits finished only once, which keeps
    // the count from dropping below the number of live jobs.
    --m_runningJobs;
    // Needed even without a new call: if the timer ran out during the job, nothing else would
    // start it again and the service would stay up.
    restartIdleTimer();
    // By default this minute is shorter than the idle time restarted above, so the final status
    // can be read for the full period before the service quits.
    QTimer::singleShot(finishedJobLifetimeMs, job, [this, job] {
        m_bus.unregisterObject(job->path());
        job->deleteLater();
    });
}

void PackageManagerService::runUpdateSource(PackageJob *job)
{
    job->setStatus(QStringLiteral("running"));
    // False means no forced refresh: PackageKit may keep cached data that it still considers
    // valid.
    Transaction *refresh = Daemon::refreshCache(false);
    connect(refresh, &Transaction::percentageChanged, job, [job, refresh] {
        // An unknown percentage is skipped, so the job keeps the last value it announced.
        if (fraction(refresh) >= 0)
            job->setProgress(fraction(refresh));
    });
    // The error text and the end of the transaction come as separate signals; this string carries
    // the last reported text over to finish.
    auto error = std::make_shared<QString>();
    connect(refresh, &Transaction::errorCode, job,
            [error](Transaction::Error, const QString &details) { *error = details; });
    connect(refresh, &Transaction::finished, job, [job, error](Transaction::Exit exit) {
        job->finish(exit == Transaction::ExitSuccess, *error);
    });
}

// Works in two transactions: the first resolves the names to package ids, the second installs
// those ids. Everything in between happens in the finished callback of the first. Only the second
// reports progress, so the job stays at 0 while resolving.
void PackageManagerService::runInstall(PackageJob *job, const QStringList &packages)
{
    job->setStatus(QStringLiteral("running"));
    // Per name: the versions PackageKit can install, and whether one is installed.
    struct Resolved
    {
        QHash<QString, QString> available;
        QSet<QString> installed;
    };
    auto resolved = std::make_shared<Resolved>();
    auto error = std::make_shared<QString>();
    Transaction *resolve = Daemon::resolve(packages, Transaction::FilterNone);
    connect(resolve, &Transaction::package, job,
            [resolved](Transaction::Info info, const QString &packageId, const QString &) {
                const QString name = Daemon::packageName(packageId);
                // One name can be reported several times. An installed version only marks the
                // name, and of the others the first one reported is kept.
                if (info == Transaction::InfoInstalled)
                    resolved->installed.insert(name);
                else if (!resolved->available.contains(name))
                    resolved->available.insert(name, packageId);
            });
    connect(resolve, &Transaction::errorCode, job,
            [error](Transaction::Error, const QString &details) { *error = details; });
    connect(resolve, &Transaction::finished, job, [job, packages, resolved, error](Transaction::Exit exit) {
        if (exit != Transaction::ExitSuccess) {
            job->finish(false, *error);
            return;
        }
        QStringList ids;
        for (const QString &name : packages) {
            // An available version wins even if another is installed, so a request can also change
            // the version of a package. A name that is only installed adds nothing: for "a b" with
            // a installed and b available, ids holds just b's id.
            if (resolved->available.contains(name))
                ids << resolved->available.value(name);
            else if (!resolved->installed.contains(name)) {
                // One unknown name fails the whole job before anything is installed, so no part of
                // the list is applied.
                job->finish(false, QStringLiteral("package %1 not found").arg(name));
                return;
            }
        }
        // Every requested name is installed and has no other version on offer, so the job succeeds
        // without a second transaction.
        if (ids.isEmpty()) {
            job->finish(true);
            return;
        }
        qInfo() << "installing" << ids;
        // With this flag PackageKit refuses packages it does not regard as trusted, and the job
        // ends as failed.
        Transaction *install = Daemon::installPackages(ids, Transaction::TransactionFlagOnlyTrusted);
        connect(install, &Transaction::percentageChanged, job, [job, install] {
            if (fraction(install) >= 0)
                job->setProgress(fraction(install));
        });
        connect(install, &Transaction::errorCode, job,
                [error](Transaction::Error, const QString &details) { *error = details; });
        connect(install, &Transaction::finished, job, [job, error](Transaction::Exit exit) {
            job->finish(exit == Transaction::ExitSuccess, *error);
        });
    });
}
