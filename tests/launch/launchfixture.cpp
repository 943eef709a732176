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
    for (const QString &prefix : qAsConst(prefixes))
        KwbTest::endPrefix(prefix);
    daemon.kill();
    daemon.waitForFinished(5000);
}

bool LaunchFixture::start(QString *error)
{
    const QString runnerBin = folder + QStringLiteral("/runners/kavlin-wine10-stable/bin");
    QDir().mkpath(runnerBin);
    for (const char *tool : {"wine", "wineserver", "wineboot"})
        QFile::link(QStringLiteral("/usr/bin/") + QLatin1String(tool), runnerBin + QLatin1Char('/') + QLatin1String(tool));
    QFile::link(KwbTest::wine(), runnerBin + QStringLiteral("/wine64"));
    qputenv("KAVLIN_WINE_RUNNERS_DIR", QFile::encodeName(folder + QStringLiteral("/runners")));

    // Makes sure a valid bottles.json exists before the daemon is started with its path.
    setBottle(QStringLiteral(".none"), {});
    daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    daemon.start(qEnvironmentVariable("KWB_FAKE_BOTTLES_DAEMON"), {configPath});
    // "ready" is printed only once the bus name is owned, so calls made after start() find the
    // service.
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
    // The file appears with the first request; before that the list is empty.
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
    const QString prefix = folder + QLatin1Char('/') + name;
    // Recorded before it is made, so a prefix whose setup fails halfway is ended too.
    prefixes << prefix;
    return KwbTest::makePrivatePrefix(prefix) ? prefix : QString();
}
