#include "exeinfo.h"

#include <machinepaths.h>

#include <QDebug>
#include <QFileInfo>
#include <QJsonDocument>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>

namespace {

QMutex providerMutex;
ExeSummaryProvider summaryProvider;

} // namespace

QString peVersionInfoScript()
{
    static const QString script = QStringLiteral(KWB_BUILD_TYPE) == QLatin1String("Release")
                                      ? MachinePaths::binDir() + QStringLiteral("/pe_version_info.py")
                                      : MachinePaths::shareFile(QStringLiteral("tools/pe_version_info.py"));
    return script;
}

QJsonObject peVersionInfo(const QString &exePath, const QString &script)
{
    QProcess process;
    process.start(script, {exePath}, QIODevice::ReadWrite);
    process.closeWriteChannel();
    process.waitForFinished(30000);
    const QByteArray output = process.readAllStandardOutput();
    return QJsonDocument::fromJson(output).object();
}

void setExeSummaryProvider(ExeSummaryProvider provider)
{
    QMutexLocker lock(&providerMutex);
    summaryProvider = std::move(provider);
}

QJsonObject exeInfo(const QString &exePath)
{
    if (!QFileInfo(exePath).isFile()) {
        qWarning() << exePath << "is not a file";
        return {};
    }
    ExeSummaryProvider provider;
    {
        QMutexLocker lock(&providerMutex);
        provider = summaryProvider;
    }
    const QJsonObject summary = provider ? provider(exePath) : QJsonObject();
    return {
        {QStringLiteral("peinfo"), summary},
        {QStringLiteral("verinfo"), peVersionInfo(exePath)},
    };
}
