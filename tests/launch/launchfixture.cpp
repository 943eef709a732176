#include "launchfixture.h"

#include "kwbtest.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

LaunchFixture::LaunchFixture(const QString &dir)
    : folder(dir)
    , configPath(dir + QStringLiteral("/bottles.json"))
{
}

LaunchFixture::~LaunchFixture()
{
    for (const QString &prefix : qAsConst(prefixes)) {
        QProcess server;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("WINEPREFIX"), prefix);
        server.setProcessEnvironment(env);
        server.start(QStringLiteral("wineserver"), {QStringLiteral("-k")});
        server.waitForFinished(10000);
    }
    daemon.kill();
    daemon.waitForFinished(5000);
}

bool LaunchFixture::start(QString *error)
{
    const QString runnerBin = folder + QStringLiteral("/runners/kavlin-wine10-stable/bin");
    QDir().mkpath(runnerBin);
    for (const char *tool : {"wine", "wineserver", "wineboot"})
        QFile::link(QStringLiteral("/usr/bin/") + QLatin1String(tool), runnerBin + QLatin1Char('/') + QLatin1String(tool));
    qputenv("KAVLIN_WINE_RUNNERS_DIR", QFile::encodeName(folder + QStringLiteral("/runners")));

    setBottle(QStringLiteral(".none"), {});
    daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    daemon.start(qEnvironmentVariable("KWB_FAKE_BOTTLES_DAEMON"), {configPath});
    if (!daemon.waitForReadyRead(30000) || !daemon.readLine().startsWith("ready")) {
        *error = QStringLiteral("the stand-in Bottles service did not start");
        return false;
    }
    return true;
}

void LaunchFixture::setBottle(const QString &name, const QJsonObject &config)
{
    bottles.insert(name, config);
    QFile file(configPath);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QJsonDocument(bottles).toJson());
}

QStringList LaunchFixture::askedBottles() const
{
    QFile file(configPath + QStringLiteral(".asked"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QJsonObject LaunchFixture::bottleConfig(const QString &prefix, const QJsonObject &programs,
                                        const QString &runner)
{
    return QJsonObject{{QStringLiteral("Path"), prefix},
                       {QStringLiteral("Runner"), runner},
                       {QStringLiteral("Windows"), QStringLiteral("win10")},
                       {QStringLiteral("External_Programs"), programs}};
}

QString LaunchFixture::privatePrefix(const QString &name)
{
    const QString shared = KwbTest::winePrefix();
    const QString prefix = folder + QLatin1Char('/') + name;
    if (!QDir().mkpath(prefix + QStringLiteral("/dosdevices")))
        return {};
    for (const char *file : {"system.reg", "user.reg", "userdef.reg", ".update-timestamp"}) {
        const QString from = shared + QLatin1Char('/') + QLatin1String(file);
        if (QFile::exists(from) && !QFile::copy(from, prefix + QLatin1Char('/') + QLatin1String(file)))
            return {};
    }
    if (!QFile::link(shared + QStringLiteral("/drive_c"), prefix + QStringLiteral("/drive_c"))
        || !QFile::link(QStringLiteral("../drive_c"), prefix + QStringLiteral("/dosdevices/c:"))
        || !QFile::link(QStringLiteral("/"), prefix + QStringLiteral("/dosdevices/z:")))
        return {};
    prefixes << prefix;

    // Wine processes that start at the same moment in a prefix without a running
    // wineserver race to start one, and some fail. A persistent server (ended with the
    // fixture) and one finished start first rule that out.
    const QStringList env{QStringLiteral("WINEPREFIX=") + prefix, QStringLiteral("WINEDEBUG=-all")};
    if (KwbTest::run(QStringLiteral("wineserver"), {QStringLiteral("-p")}, 60000, env).exitCode != 0
        || KwbTest::run(QStringLiteral("wine"), {QStringLiteral("cmd.exe"), QStringLiteral("/c"), QStringLiteral("exit")},
                        120000, env)
                   .exitCode
               != 0)
        return {};
    return prefix;
}
