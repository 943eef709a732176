#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <functional>

// Asks polkit ("org.freedesktop.PolicyKit1" on the system bus) whether the sender of a
// D-Bus call may perform an action. The subject is the caller's unique bus name, which the
// bus itself vouches for, so the answer cannot be obtained for another process. The user
// may be asked to authenticate (an authentication agent of their session answers), so the
// check is asynchronous and may take minutes; anything but a clear "authorized" (an error,
// no polkit, a time-out, a dismissed dialog) counts as a refusal.
class PolkitAuthority : public QObject
{
    Q_OBJECT

public:
    explicit PolkitAuthority(const QDBusConnection &bus, QObject *parent = nullptr);

    void checkAuthorization(const QString &actionId, const QString &busName, std::function<void(bool)> done);

private:
    QDBusConnection m_bus;
};
