#pragma once

#include "msgtype.h"

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantAnimation>

// Keeps a percentage moving while the backend sets one component up: a step report of
// the backend sends it (over 1.5 s) to the start of that step's share and lets it creep,
// one point every 8 s, up to the start of the next share.
class DependencySetupProgressEmitter : public QObject
{
public:
    explicit DependencySetupProgressEmitter(QObject *parent = nullptr);

    // A step report (cur_steps of total_steps) for the component being set up.
    void onStepNotify(int curSteps, int totalSteps);
    // One stall tick: one point further, while below the limit.
    void onStallTimeout();

    int targetPercent = 0;
    int limitPercent = 100;
    QTimer stallTimer;
    QVariantAnimation animation;

private:
    void animateTo(int value);
};

// Installs a list of missing components into one bottle, one after the other, through
// the Bottles proxy, and turns the backend's progress signals into short progress texts
// (emitStep: headline, emitMsg: message line) with their MsgType level. A failed
// component is reported and the queue goes on; done() follows the last result (at once
// for an empty list).
class DependencyInstallQueue : public QObject
{
    Q_OBJECT

public:
    explicit DependencyInstallQueue(QObject *parent = nullptr);
    ~DependencyInstallQueue() override;

    // Drops any earlier list and installs these components, in order (repeats included).
    void start(const QString &bottleName, const QStringList &dependencies);
    // Installs the next pending component, or ends with done() when none is left.
    void installNext();
    // The components of the last list that could not be installed, each with the backend's
    // reason ("name: reason"); empty when every one was installed.
    QStringList failures() const { return failedDependencies; }
    // The names of those components, in the list's order.
    QStringList failedComponents() const { return failedNames; }
    // Whether the backend's reason for a failure is that it has no component repository
    // (nothing can be installed then until one is set up).
    static bool isNoRepositoryError(const QString &error);
    bool repositoryMissing() const;

Q_SIGNALS:
    void done();
    void emitMsg(QString, MsgType recordType = MsgType::Progress);
    void emitStep(QString, MsgType recordType = MsgType::Info);

private Q_SLOTS:
    void slotsDependsInstalled(QString bottles_name, QString dependency_name, QJsonObject result);
    void slotsDependsSetupProgress(QString bottles_name, QString dependency_name, uint received_size,
                                   uint total_size, QString status);

private:
    void dropProgressEmitter();

    DependencySetupProgressEmitter *progressEmitter = nullptr;
    QStringList pendingDependencies;
    QString bottleName;
    QString currentDependency;
    QStringList failedDependencies;
    QStringList failedNames;
};
