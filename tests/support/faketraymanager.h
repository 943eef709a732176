#pragma once

#include <QDBusConnection>
#include <QList>
#include <QObject>

// A desktop tray manager on the session bus for tests: service, object and interface
// "com.kavlin.qvo.TrayManager" ("/com/kavlin/qvo/TrayManager"), with the property
// "TrayIcons" (array of uint32 window ids) and the signal "Added" (uint32). It uses a
// connection of its own, so its replies and signals travel through the bus daemon like a
// real desktop service's. It records how often "TrayIcons" was read.
//
//   FakeTrayManager tray;
//   QVERIFY(tray.start());
//   tray.setTrayIcons({1, 2, 3});
//   tray.add(4);              // emits "Added" with 4
class FakeTrayManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.kavlin.qvo.TrayManager")
    Q_PROPERTY(QList<uint> TrayIcons READ trayIcons)

public:
    explicit FakeTrayManager(QObject *parent = nullptr);
    ~FakeTrayManager() override;

    // Takes the service name on the session bus; false when it is taken or unreachable.
    bool start();

    void setTrayIcons(const QList<uint> &ids) { icons = ids; }
    QList<uint> trayIcons() const;
    int trayIconsReads() const { return reads; }

    // Emits "Added" on the bus.
    void add(uint winId);

Q_SIGNALS:
    void Added(uint winId);

private:
    QDBusConnection connection;
    QList<uint> icons;
    mutable int reads = 0;
    bool registered = false;
};
