#pragma once

#include <QJsonObject>
#include <QSharedPointer>
#include <QString>

// How one program of a bottle is started by the settings window: shared between the
// program tiles, the Wine parameters panel and the debugging run.
struct ProgramLaunchParams {
    QString bottleName;
    QString programId;
    QString arguments;
    QString envs;          // "NAME=\"value\" ..." (see envsText)
    QString debugChannels; // empty: the default channels of a debugging run
    QString logPath;       // empty: the program's default log file

    // The program's "envs" object as text: "KEY=\"value\"" per key in key order, joined
    // by one blank; quotes and backslashes in a value get a backslash, every other
    // character is written as it is.
    static QString envsText(const QJsonObject &envs);
    // The record of a program object of the bottle configuration.
    static QSharedPointer<ProgramLaunchParams> fromProgram(const QString &bottleName, const QJsonObject &program);
};
