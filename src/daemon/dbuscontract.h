#pragma once

#include <QString>

// The daemon's D-Bus contract: the introspection files of src/dbus, one per interface,
// built into the daemon.
namespace DBusContract {

// The introspection document of `interface` as its file holds it, empty for an unknown one.
QString document(const QString &interface);

} // namespace DBusContract
