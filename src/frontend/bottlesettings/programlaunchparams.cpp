#include "programlaunchparams.h"

#include <QDebug>
#include <QStringList>

QString ProgramLaunchParams::envsText(const QJsonObject &envs)
{
    QStringList entries;
    for (auto it = envs.begin(); it != envs.end(); ++it) {
        QString quoted;
        QDebug(&quoted) << it.value().toVariant().toString();
        entries << QStringLiteral("%1=%2").arg(it.key(), quoted.trimmed());
    }
    return entries.join(QLatin1Char(' '));
}

QSharedPointer<ProgramLaunchParams> ProgramLaunchParams::fromProgram(const QString &bottleName,
                                                                     const QJsonObject &program)
{
    auto params = QSharedPointer<ProgramLaunchParams>::create();
    params->bottleName = bottleName;
    params->programId = program.value(QStringLiteral("id")).toString();
    params->arguments = program.value(QStringLiteral("arguments")).toString();
    params->envs = envsText(program.value(QStringLiteral("envs")).toObject());
    return params;
}
