#pragma once

#include <QMutex>
#include <QObject>

// Reports the X11 window ids of tray icons as the desktop's tray manager
// ("com.kavlin.qvo.TrayManager" on the session bus) knows them: the icons present when
// getTrayIcons() is called, and every icon added after init() succeeded.
class SystrayWatcher : public QObject
{
    Q_OBJECT

public:
    explicit SystrayWatcher(QObject *parent = nullptr);
    ~SystrayWatcher() override;

    // Connects to the tray manager's "Added" signal once. False (silently) when no tray
    // manager is on the bus, or when the signal cannot be connected.
    bool init();

    // Reads the manager's current icons without blocking; each one arrives through
    // trayIconAdded, in the manager's order.
    Q_INVOKABLE void getTrayIcons();

Q_SIGNALS:
    void trayIconAdded(uint winId);

private Q_SLOTS:
    void onAdded(uint winId);

private:
    bool initialized = false;
    QMutex mutex;
};
