// The package-manager service: installs distribution packages for the desktop program
// through PackageKit, with polkit deciding who may. Started by the system bus on demand.
#include "packagemanagerservice.h"

#include <QCoreApplication>
#include <QDBusConnection>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("kavlin-pkgservice"));
    PackageManagerService service(QDBusConnection::systemBus());
    if (!service.start())
        return 1;
    return app.exec();
}
