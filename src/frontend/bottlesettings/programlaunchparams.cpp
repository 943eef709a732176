#include "programlaunchparams.h"

#include <QStringList>

QString ProgramLaunchParams::envsText(const QJsonObject &envs)
{
    QStringList entries;
    for (auto it = envs.begin(); it != envs.end(); ++it) {
        // Only quotes and backslashes are escaped: inside the double quotes every other
        // character (tabs and line ends too) reads back as itself.
        QString value = it.value().toVariant().toString();
        value.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\""));
        entries << QStringLiteral("%1=\"%2\"").arg(it.key(), value);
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
