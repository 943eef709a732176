#pragma once

#include <QDBusConnection>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QThread>

#include <atomic>

// The object a FakeTrayManager exports; it lives in the fake's own thread, so that the
// program under test may call the fake with blocking calls from the main thread.
class FakeTrayManagerObject : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.kavlin.qvo.TrayManager")
    Q_PROPERTY(QList<uint> TrayIcons READ trayIcons)

public:
    QList<uint> trayIcons() const;

    mutable QMutex lock;
    QList<uint> icons;
    mutable std::atomic_int reads{0};

Q_SIGNALS:
    void Added(uint winId);
};

// A desktop tray manager on the session bus for tests: service, object and interface
// "com.kavlin.qvo.TrayManager" ("/com/kavlin/qvo/TrayManager"), with the property
// "TrayIcons" (array of uint32 window ids) and the signal "Added" (uint32). It uses a
// connection and a thread of its own, so it answers like a desktop service in another
// process. It records how often "TrayIcons" was read.
//
//   FakeTrayManager tray;
//   QVERIFY(tray.start());
//   tray.setTrayIcons({1, 2, 3});
//   tray.add(4);              // emits "Added" with 4
class FakeTrayManager
{
public:
    FakeTrayManager();
    ~FakeTrayManager();

    // Takes the service name on the session bus; false when it is taken or unreachable.
    bool start();

    void setTrayIcons(const QList<uint> &ids);
    int trayIconsReads() const { return object->reads; }

    // Emits "Added" on the bus.
    void add(uint winId);

private:
    QThread thread;
    FakeTrayManagerObject *object;
    QDBusConnection connection;
    bool registered = false;
};
