// The package-manager service for real: a private system bus (dbus-daemon with this test's
// configuration) with polkitd, PackageKit and the service on it, and a local repository
// that apt reads through a configuration of its own. The package is installed into this
// machine's package database and removed again at the end.
#include <packageinstaller.h>

#include <kwbtest.h>
#include <localaptrepo.h>

#include <core/dconfig.h>
#include <core/dsysinfo.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {

const QString testPackage = QStringLiteral("kavlin-pkgsvc-test");
const QString service = QStringLiteral("org.kavlin.qvo.Marlo1");
const QString managerPath = QStringLiteral("/org/kavlin/qvo/Marlo1");
const QString managerInterface = QStringLiteral("org.kavlin.qvo.Marlo1.Manager");

// Reads the Status field from dpkg's own database. A package that was removed but left its
// configuration files has another status text and counts as not installed. An unknown package, or
// a query that could not run within 30 seconds, leaves the text out of the output, so the answer
// is false then too.
bool isInstalled(const QString &package)
{
    QProcess query;
    query.start(QStringLiteral("dpkg-query"), { QStringLiteral("-W"), QStringLiteral("-f=${Status}"), package });
    query.waitForFinished(30000);
    return query.readAllStandardOutput().contains("install ok installed");
}

// Returns early when there is nothing to remove, which lets initTestCase() and cleanupTestCase()
// both call it without knowing the state of the machine. dpkg's outcome is not reported to the
// caller.
void purge(const QString &package)
{
    if (!isInstalled(package))
        return;
    QProcess dpkg;
    dpkg.start(QStringLiteral("dpkg"), { QStringLiteral("--purge"), package });
    dpkg.waitForFinished(120000);
}

} // namespace

class TstPkgService : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    // Qt Test runs the cases in the order they are declared here, and the install has to stay
    // last: refusesUnauthorisedCaller() ends by checking that the package is absent, and the
    // client case expects sources that nobody has refreshed before it.
    void refusesBadNames();
    void refusesUnauthorisedCaller();
    void installsThroughTheClient();

private:
    QProcess *startDaemon(const QString &program, const QStringList &arguments, const QStringList &env = {});
    bool waitForName(const QString &name);
    QDBusMessage callManager(const QString &method, const QVariantList &arguments);

    // Holds the repository, the bus socket and configuration and the copied actions. It lives as
    // long as the test object, so the files outlast the daemons, which cleanupTestCase() stops.
    QTemporaryDir m_dir;
    // Set once in initTestCase(), before the first startDaemon(), which copies it into the
    // environment of the daemon it starts.
    QString m_address;
    QString m_aptConfig;
    // Newest first, so that walking it from the front stops the daemons in reverse order of their
    // start.
    QList<QProcess *> m_daemons;
};

// Returns null when the program has not started within 30 seconds. A started program need not be
// on the bus yet, which is why callers follow up with waitForName() or a probe.
QProcess *TstPkgService::startDaemon(const QString &program, const QStringList &arguments, const QStringList &env)
{
    auto *process = new QProcess(this);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), m_address);
    // Splits at the first equals sign, so a value may hold more of them: "A=b=c" sets A to "b=c".
    // These entries go in last and win over inherited ones.
    for (const QString &entry : env)
        environment.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
    process->setProcessEnvironment(environment);
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->start(program, arguments);
    // Listed before the start is known to have worked, so cleanupTestCase() goes over it in either
    // case. The test object is the parent and deletes the process.
    m_daemons.prepend(process);
    return process->waitForStarted(30000) ? process : nullptr;
}

// Asks up to 600 times, 100 ms apart, so it gives up after about a minute. It goes through
// systemBus(), so DBUS_SYSTEM_BUS_ADDRESS must already name the private bus.
bool TstPkgService::waitForName(const QString &name)
{
    for (int i = 0; i < 600; ++i) {
        if (QDBusConnection::systemBus().interface()->isServiceRegistered(name))
            return true;
        QTest::qWait(100);
    }
    return false;
}

// Blocks for up to two minutes. A refusal or a time-out comes back as a message of type
// ErrorMessage, so callers look at type() and errorName().
QDBusMessage TstPkgService::callManager(const QString &method, const QVariantList &arguments)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, managerPath, managerInterface, method);
    call.setArguments(arguments);
    return QDBusConnection::systemBus().call(call, QDBus::Block, 120000);
}

void TstPkgService::initTestCase()
{
    if (geteuid() != 0)
        KWB_SKIP("needs root: it runs polkitd and PackageKit and installs a package into this machine");
    for (const char *tool : { "/usr/libexec/packagekitd", "/usr/lib/polkit-1/polkitd" }) {
        if (!QFile::exists(QLatin1String(tool)))
            QFAIL(qPrintable(QStringLiteral("%1 is missing (Debian packages packagekit, polkitd)").arg(tool)));
    }
    QVERIFY(m_dir.isValid());
    // The unprivileged caller of one case must reach the bus socket inside.
    QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                            | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    // A package left by an interrupted run would break the checks that expect it to be absent.
    purge(testPackage);

    LocalAptRepo repo(m_dir.path() + "/apt");
    QVERIFY2(repo.addPackage(testPackage, "1.0"), qPrintable(repo.lastError()));
    QVERIFY2(repo.publish(), qPrintable(repo.lastError()));
    m_aptConfig = repo.writeAptConfig();

    // The private system bus.
    const QString socket = m_dir.path() + "/system_bus_socket";
    QFile config(m_dir.path() + "/system.conf");
    QVERIFY(config.open(QIODevice::WriteOnly));
    // The bus lets any user connect, own names and call methods, so a refusal that the cases see
    // comes from the service and not from the bus policy. Replies and errors pass only as answers
    // to a call.
    config.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                                "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                "<busconfig><type>system</type><listen>unix:path=%1</listen>"
                                "<auth>EXTERNAL</auth>"
                                "<policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/>"
                                "<allow send_type=\"method_call\"/><allow send_type=\"signal\"/>"
                                "<allow send_requested_reply=\"true\" send_type=\"method_return\"/>"
                                "<allow send_requested_reply=\"true\" send_type=\"error\"/>"
                                "<allow receive_type=\"method_call\"/><allow receive_type=\"method_return\"/>"
                                "<allow receive_type=\"error\"/><allow receive_type=\"signal\"/>"
                                "</policy></busconfig>\n")
                     .arg(socket)
                     .toUtf8());
    // Closing writes out the buffered text before dbus-daemon reads the file.
    config.close();
    m_address = QStringLiteral("unix:path=") + socket;
    // With --nofork the QProcess keeps hold of the bus itself, and cleanupTestCase() can end it.
    QVERIFY(startDaemon(QStringLiteral("dbus-daemon"), { "--nofork", "--config-file=" + config.fileName() }));
    // The socket file is there once the bus has bound it, a moment before it listens:
    // the bus is up when a connection to it is made.
    auto busAnswers = [this] {
        // The probe has a connection name of its own because Qt makes systemBus() once per
        // process, and a first try that came too early would stay disconnected. It is dropped
        // after each try, as connectToBus() hands back an existing connection of the same name.
        const QString probe = QStringLiteral("kwb-system-bus-probe");
        const bool connected = QDBusConnection::connectToBus(m_address, probe).isConnected();
        QDBusConnection::disconnectFromBus(probe);
        return connected;
    };
    QTRY_VERIFY_WITH_TIMEOUT(busAnswers(), 60000);
    // Has to come before the first systemBus() call in this process, or that connection would go
    // to the machine's real bus.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_address.toLocal8Bit());
    QVERIFY(QDBusConnection::systemBus().isConnected());

    // polkitd with the system's actions and the service's own, the latter seen only by this
    // polkitd (a private mount of the actions folder).
    const QString actions = m_dir.path() + "/actions";
    QDir().mkpath(actions);
    // The program's own action, where it is installed on this machine, is the build's.
    const QString ownPolicy = QStringLiteral("org.kavlin.qvo.marlo.policy");
    const QStringList systemActions = QDir(QStringLiteral("/usr/share/polkit-1/actions")).entryList({ "*.policy" });
    for (const QString &file : systemActions) {
        // QFile::copy() does not overwrite, so an installed copy of the own policy would make the
        // copy of the build's policy below fail.
        if (file != ownPolicy)
            QVERIFY2(QFile::copy("/usr/share/polkit-1/actions/" + file, actions + "/" + file), qPrintable(file));
    }
    QVERIFY(QFile::copy(qEnvironmentVariable("KWB_PKGSERVICE_POLICY"), actions + "/" + ownPolicy));
    // unshare gives the shell its own mount namespace, so the bind mount is not seen by the rest
    // of the machine. The second "sh" fills $0 and the folder becomes $1. exec puts polkitd in the
    // shell's place, so terminate() reaches polkitd and not a shell around it.
    QVERIFY(startDaemon(QStringLiteral("unshare"),
                        { "--mount", "sh", "-c",
                          "mount --bind \"$1\" /usr/share/polkit-1/actions && exec /usr/lib/polkit-1/polkitd --no-debug",
                          "sh", actions }));
    QVERIFY2(waitForName(QStringLiteral("org.freedesktop.PolicyKit1")), "polkitd did not start");

    // Without --keep-environment packagekitd clears its environment and APT_CONFIG would be lost.
    // --disable-timer keeps it from quitting when idle between the cases.
    QVERIFY(startDaemon(QStringLiteral("/usr/libexec/packagekitd"), { "--keep-environment", "--disable-timer" },
                        { "APT_CONFIG=" + m_aptConfig }));
    QVERIFY2(waitForName(QStringLiteral("org.freedesktop.PackageKit")), "packagekitd did not start");

    QVERIFY(startDaemon(qEnvironmentVariable("KWB_PKGSERVICE"), {}));
    QVERIFY2(waitForName(service), "the package-manager service did not start");
    QVERIFY(waitForName(QStringLiteral("com.kavlin.marlo")));
}

void TstPkgService::cleanupTestCase()
{
    // Goes from the service back to the bus, so no daemon loses the bus while it still runs. One
    // that ignores the request to end for 10 seconds is killed.
    for (QProcess *process : qAsConst(m_daemons)) {
        process->terminate();
        if (!process->waitForFinished(10000)) {
            process->kill();
            process->waitForFinished();
        }
    }
    // Comes after PackageKit has ended, so it can no longer hold the package database's lock.
    purge(testPackage);
}

void TstPkgService::refusesBadNames()
{
    // This process is root, so the names are what gets refused: one with a blank and a semicolon,
    // one that dpkg or apt could read as an option, and one of blanks alone.
    const QDBusMessage install = callManager("InstallPackage", { QString(), testPackage + " bad;name" });
    QCOMPARE(install.type(), QDBusMessage::ErrorMessage);
    QCOMPARE(install.errorName(), QString("org.kavlin.qvo.Marlo1.Error.InvalidName"));
    const QDBusMessage query = callManager("PackageInstallable", { QString("--purge") });
    QCOMPARE(query.errorName(), QString("org.kavlin.qvo.Marlo1.Error.InvalidName"));
    const QDBusMessage empty = callManager("InstallPackage", { QString(), QString("  ") });
    QCOMPARE(empty.errorName(), QString("org.kavlin.qvo.Marlo1.Error.InvalidName"));
}

void TstPkgService::refusesUnauthorisedCaller()
{
    // "nobody", outside any session: polkit allows it neither to refresh nor to install.
    for (const QString &call : { QString("InstallPackage string: string:") + testPackage, QString("UpdateSource") }) {
        QProcess caller;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DBUS_SYSTEM_BUS_ADDRESS", m_address);
        caller.setProcessEnvironment(env);
        // The text before the first blank is the method, and the remaining pieces are dbus-send's
        // typed arguments: InstallPackage gets "string:" and "string:kavlin-pkgsvc-test",
        // UpdateSource gets none. --clear-groups also drops root's supplementary groups.
        caller.start("setpriv", QStringList{ "--reuid=65534", "--regid=65534", "--clear-groups", "dbus-send", "--system",
                                             "--print-reply", "--dest=" + service, managerPath,
                                             managerInterface + "." + call.section(' ', 0, 0) }
                                    + call.split(' ').mid(1));
        QVERIFY(caller.waitForFinished(120000));
        const QByteArray err = caller.readAllStandardError();
        // dbus-send exits with an error code when the reply is an error, and prints the error's
        // name and message to standard error.
        QVERIFY2(caller.exitCode() != 0, caller.readAllStandardOutput().constData());
        QVERIFY2(err.contains("org.kavlin.qvo.Marlo1.Error.NotAuthorized"), err.constData());
        QVERIFY(err.contains("did not pass the authentication"));
    }
    QVERIFY(!isInstalled(testPackage));
}

void TstPkgService::installsThroughTheClient()
{
    // The desktop program's client, with the install permission and the newer endpoint.
    QTemporaryDir etc;
    QDir().mkpath(etc.path() + "/org.kavlin.qvo.marlo");
    QFile permission(etc.path() + "/org.kavlin.qvo.marlo/org.kavlin.qvo.marlo.json");
    QVERIFY(permission.open(QIODevice::WriteOnly));
    permission.write(R"({"install-package-support-auth": true})");
    permission.close();
    Lyr::Core::DConfig::setSystemConfigDir(etc.path());
    QFile os(etc.path() + "/os-version");
    QVERIFY(os.open(QIODevice::WriteOnly));
    os.write("[Version]\nMajorVersion=21\n");
    os.close();
    Lyr::Core::DSysInfo::setOsVersionFile(os.fileName());

    // The sources have not been read yet: not installable before the refresh.
    QVERIFY(!isPackageInstallable(testPackage));
    PackageInstaller installer;
    // Both spies are connected before install(), so a report sent from inside that call is
    // recorded too.
    QSignalSpy status(&installer, &PackageInstaller::signalStatus);
    QSignalSpy progress(&installer, &PackageInstaller::signalProgress);
    installer.setPackages({ testPackage });
    installer.install(true);
    // wait() is false when the signal came before the wait began, so a status already recorded
    // counts as well. The limit is ten minutes.
    QVERIFY(status.wait(600000) || status.count() == 1);
    QCOMPARE(status.count(), 1);
    QVERIFY2(status.at(0).at(0).toInt() == 3, qPrintable(installer.errorMessage()));
    QVERIFY(isInstalled(testPackage));
    QSet<int> types;
    for (const QList<QVariant> &report : qAsConst(progress))
        types.insert(report.at(0).toInt());
    // Both kinds of progress report must have come, and no other kind; how many of each does not
    // matter.
    QCOMPARE(types, QSet<int>({ 1, 2 }));

    // These settings hold for the whole process, and the folder they point to is deleted when the
    // case returns.
    Lyr::Core::DConfig::setSystemConfigDir(QString());
    Lyr::Core::DSysInfo::setOsVersionFile(QString());
}

QTEST_GUILESS_MAIN(TstPkgService)
#include "tst_pkgservice.moc"
