#include "winelauncher.h"

#include "bottlesconfig.h"
#include "launchpaths.h"

#include <QDebug>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

namespace {

// Wine takes the window class from WINE_WMCLASS; a long name is cut to 64 characters
// and marked with "...".
QString windowClass(const QString &name)
{
    const int limit = 64;
    if (name.size() > limit)
        return name.left(limit) + QStringLiteral("...");
    return name;
}

} // namespace

WineLauncher::WineLauncher(QObject *parent)
    : QProcess(nullptr)
{
    Q_UNUSED(parent)
    setProgram(launcherScriptPath());
    setProcessChannelMode(QProcess::ForwardedOutputChannel);

    // The desktop file that launched this program is not the Windows program's.
    const QStringList system = QProcessEnvironment::systemEnvironment().toStringList();
    for (const QString &entry : system) {
        if (!entry.startsWith(QLatin1String("GIO_LAUNCHED_DESKTOP_FILE")))
            envList << entry;
    }
    addEnv(QStringLiteral("ATTACH_FILE_DIALOG=1"));
}

WineLauncher::WineLauncher(const QString &bottleName, QObject *parent)
    : WineLauncher(parent)
{
    setBottle(bottleName);
}

WineLauncher::~WineLauncher() = default;

void WineLauncher::setBottle(const QString &bottleName)
{
    bottle = bottleName;
    config = QJsonObject();
    if (!logPath.isEmpty())
        return;
    config = BottlesConfig::instance()->get(bottle);
    const QString prefix = config.value(QStringLiteral("Path")).toString();
    if (prefix.isEmpty()) {
        qWarning().noquote() << QStringLiteral("Bottle ") + bottle + QStringLiteral(" not exists");
        return;
    }
    logsDir = prefix + QStringLiteral("/logs");
}

void WineLauncher::addEnv(const QString &entry)
{
    envList << entry;
    setEnvironment(envList);
}

void WineLauncher::handOverConfig(const QJsonObject &bottleConfig, const QString &uuid, const QJsonObject &entry)
{
    const QString prefix = bottleConfig.value(QStringLiteral("Path")).toString();
    if (prefix.isEmpty())
        return;
    QJsonObject given{{QStringLiteral("bottle"), bottle},
                      {QStringLiteral("Path"), prefix},
                      {QStringLiteral("Runner"), bottleConfig.value(QStringLiteral("Runner"))}};
    if (!uuid.isEmpty())
        given.insert(QStringLiteral("External_Programs"), QJsonObject{{uuid, entry}});
    const QByteArray text = QJsonDocument(given).toJson(QJsonDocument::Compact);
    // The kernel takes at most 128 KiB for one environment entry, and a process whose
    // environment it refuses does not start at all: a larger configuration (a program
    // entry grown large in the bottle's own file) is left to the script to ask for.
    if (text.size() > handOverLimit)
        return;
    addEnv(QStringLiteral("KAVLIN_WINE_BOTTLE_CONFIG=") + QString::fromUtf8(text));
}

void WineLauncher::appendOptions(QStringList &args)
{
    if (!logPath.isEmpty())
        args << QStringLiteral("--log-path") << logPath;
    if (cli)
        args << QStringLiteral("--cli");
    if (showLogs) {
        args << QStringLiteral("--show-logs");
        setReadChannel(QProcess::StandardError);
    }
    if (wait)
        args << QStringLiteral("--wait");
}

void WineLauncher::launchByUuid(const QString &uuid)
{
    if (logPath.isEmpty())
        logPath = logsDir + QStringLiteral("/wine-program-") + uuid + QStringLiteral(".txt");

    QStringList args{bottle};
    appendOptions(args);
    args << QStringLiteral("--uuid") << uuid;
    setArguments(args);

    const QJsonObject bottleConfig = BottlesConfig::instance()->get(bottle);
    const QJsonObject entry
        = bottleConfig.value(QStringLiteral("External_Programs")).toObject().value(uuid).toObject();
    if (entry.isEmpty())
        qWarning().noquote() << QStringLiteral("program ") + uuid + QStringLiteral(" not in bottles: ") + bottle;
    else
        handOverConfig(bottleConfig, uuid, entry);

    const QString desktopFile = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation)
                                + QLatin1Char('/') + uuid + QStringLiteral(".desktop");
    if (QFileInfo::exists(desktopFile)) {
        addEnv(QStringLiteral("GIO_LAUNCHED_DESKTOP_FILE=") + desktopFile);
        qInfo().noquote() << QStringLiteral("add GIO_LAUNCHED_DESKTOP_FILE to ") + desktopFile;
    }

    addEnv(QStringLiteral("WINE_WMCLASS=")
           + windowClass(entry.value(QStringLiteral("name")).toString()));

    qInfo() << "launching " << program() << arguments();
    start(QIODevice::ReadWrite);
}

void WineLauncher::launchExe(const QString &exePath, const QStringList &exeArgs)
{
    const QString fileName = exePath.section(QLatin1Char('/'), -1);
    if (logPath.isEmpty())
        logPath = logsDir + QStringLiteral("/wine-") + fileName + QStringLiteral(".txt");

    QStringList args{bottle};
    appendOptions(args);
    args << exePath << exeArgs;
    setArguments(args);

    qInfo() << "launching " << program() << arguments();
    addEnv(QStringLiteral("WINE_WMCLASS=") + windowClass(fileName));
    // The configuration read by setBottle a moment ago, else read now.
    handOverConfig(config.isEmpty() ? BottlesConfig::instance()->get(bottle) : config);
    start(QIODevice::ReadWrite);
}

void WineLauncher::launchProgram(const QString &argument)
{
    if (bottle.isEmpty()) {
        qWarning() << "No bottle selected";
        return;
    }
    setArguments({bottle, argument});
    qInfo() << "launching " << program() << arguments();
    start(QIODevice::ReadWrite);
}
