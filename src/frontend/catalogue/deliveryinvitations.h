#pragma once

#include <QHash>
#include <QObject>
#include <QString>

// When to invite the user to deliver a program that started well: only while a catalogue
// server is configured (the setting "client.base_url."), and never over the program's
// window: a program that still runs is invited once its run has ended, as the run-state
// registry tells. The invitation itself, and whether the backend's bookkeeping wants it,
// is AppSubmissionTipsDialog::showIfNeeded. GUI thread only.
class DeliveryInvitations : public QObject
{
    Q_OBJECT

public:
    explicit DeliveryInvitations(QObject *parent = nullptr);

    // A catalogue server is configured to deliver to.
    static bool catalogueConfigured();

    // The program started well: invited now when it no longer runs, else when its run ends.
    void offer(const QString &programUuid, const QString &bottleName);

    // Programs whose invitation waits for the end of their run.
    QStringList waiting() const { return m_waiting.keys(); }

private:
    void onRunningChanged(const QString &programUuid, bool running);
    static void invite(const QString &programUuid, const QString &bottleName);

    QHash<QString, QString> m_waiting; // program uuid -> bottle name
};
