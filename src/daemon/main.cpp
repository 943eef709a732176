/*
 * Runs one DaemonService inside a Qt event loop; the process ends with 1 when the service cannot
 * start, else when it asks to quit.
 */
#include "daemonservice.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kavlin-wine-launcher"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KWB_VERSION));

    DaemonService service;
    QObject::connect(&service, &DaemonService::quitRequested, &app, &QCoreApplication::quit);
    if (!service.start())
        return 1;
    return app.exec();
}
