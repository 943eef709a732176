#pragma once

#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QVariantMap>

// Fake desktop services for tests, on the test's private session bus:
//   "org.freedesktop.Notifications"  /org/freedesktop/Notifications  Notify, GetCapabilities
//   "org.freedesktop.FileManager1"   /org/freedesktop/FileManager1   ShowItems
//   "com.kavlin.Manual.Open"         /com/kavlin/Manual/Open         OpenTitle
// Every call is recorded with its exact arguments. The services answer from a thread and
// a bus connection of their own, so code under test may block on its calls in the test's
// main thread and the messages really travel through the bus (with their D-Bus types:
// a Notify with a wrong argument type is refused by the bus binding, as a real server
// would refuse it).
//
//     FakeDesktopServices desktop;
//     QVERIFY(desktop.start());
//     ... code under test sends a notification ...
//     QTRY_COMPARE(desktop.notifications().size(), 1);
//     QCOMPARE(desktop.notifications().first().hints.value("x-kavlin-action-_open").toString(), ...);
class FakeDesktopServices
{
public:
    enum Service { Notifications = 0x1, FileManager = 0x2, Manual = 0x4, AllServices = 0x7 };

    struct NotifyCall
    {
        QString appName;
        uint replacesId = 0;
        QString appIcon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int expireTimeout = 0;

        // The command line of an action ("x-kavlin-action-" + id), empty when missing.
        QString actionCommand(const QString &actionId) const;
    };
    struct ShowItemsCall
    {
        QStringList uris;
        QString startupId;
    };
    struct ManualCall
    {
        QString appName;
        QString title;
    };

    FakeDesktopServices();
    ~FakeDesktopServices();

    // Owns the bus names of the services asked for (a combination of Service values).
    // False when a name could not be owned (another owner on the bus).
    bool start(int services = AllServices);

    // From now on Notify answers with this D-Bus error (empty name: answers normally again).
    // The call is still recorded.
    void setNotifyError(const QString &errorName, const QString &message = QString());

    // What GetCapabilities answers from now on (by default "actions" and "body": no
    // "body-markup", the server shows a body's text as it is).
    void setCapabilities(const QStringList &capabilities);
    // How many times GetCapabilities was asked.
    int capabilityCalls() const;

    QList<NotifyCall> notifications() const;
    QList<ShowItemsCall> shownItems() const;
    QList<ManualCall> manualCalls() const;
    void clear();

    // Shared with the service objects (internal).
    struct State
    {
        mutable QMutex mutex;
        QList<NotifyCall> notifications;
        QList<ShowItemsCall> shownItems;
        QList<ManualCall> manualCalls;
        QString notifyErrorName;
        QString notifyErrorMessage;
        QStringList capabilities{QStringLiteral("actions"), QStringLiteral("body")};
        int capabilityCalls = 0;
        uint nextId = 1;
    };

private:
    State m_state;
    QThread m_thread;
    QString m_connectionName;
    QList<QObject *> m_objects;
    QStringList m_services;
};
