#pragma once

#include <QObject>
#include <QString>

// What the backend client tells the subsystems above it about bottles, as signals.
class BottleEvents : public QObject
{
    Q_OBJECT
public:
    // The process-wide object, made on first use in the GUI thread.
    static BottleEvents *instance();

Q_SIGNALS:
    // The Wine server of the bottle is about to be stopped (emitted before it is asked to
    // stop): the launch tracer ends the traces of the bottle's programs.
    void wineServerStopping(const QString &bottleName);

private:
    using QObject::QObject;
};
