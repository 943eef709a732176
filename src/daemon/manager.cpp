#include "manager.h"

#include <QTimer>

Manager::Manager(QObject *parent)
    : QObject(parent)
{
}

QString Manager::GetVersion() const
{
    return QString::fromLatin1(version);
}

void Manager::Quit()
{
    // Leave after the reply has been sent.
    QTimer::singleShot(0, this, &Manager::quitRequested);
}
