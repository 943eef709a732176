#pragma once

#include "dbusobject.h"

#include <QObject>

// The install-script and offline-dependency objects: present with their members and
// signals, answering every call with a clear "not supported" error until this daemon
// runs install scripts and moves component sets offline.
class LaterServices : public QObject
{
    Q_OBJECT

public:
    explicit LaterServices(QObject *parent = nullptr);

    DBusObject *installerManager() const { return m_installer; }
    DBusObject *offlineDependency() const { return m_offline; }

private:
    DBusObject *m_installer;
    DBusObject *m_offline;
};
