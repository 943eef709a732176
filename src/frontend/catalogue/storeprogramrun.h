#pragma once

#include <QObject>
#include <QString>

class WineLauncher;

// One start of an installed catalogue application. The run owns its launcher and takes
// its end from it whatever happens to the tile that started it (a new search or page
// clears the grid while the program goes on): at the end every view of the program
// returns to Run through the run-state registry. Deletes itself at the end.
class StoreProgramRun : public QObject
{
    Q_OBJECT

public:
    static StoreProgramRun *start(const QString &bottleName, const QString &programUuid);
    ~StoreProgramRun() override;

private:
    StoreProgramRun(const QString &bottleName, const QString &programUuid);
    void end(bool started);

    WineLauncher *m_launcher = nullptr;
    QString m_programUuid;
    bool m_ended = false;
};
