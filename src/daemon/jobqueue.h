#pragma once

#include <QHash>
#include <QObject>
#include <QQueue>
#include <QSet>
#include <QString>
#include <QThreadPool>
#include <functional>

// Runs long jobs off the bus thread, one at a time per key (a bottle name), jobs of
// different keys side by side, each key on a thread of its own while it has work. Jobs of
// one key run in the order they were queued.
class JobQueue : public QObject
{
    Q_OBJECT

public:
    explicit JobQueue(QObject *parent = nullptr);
    ~JobQueue() override;

    void enqueue(const QString &key, std::function<void()> job);
    bool isBusy(const QString &key) const;
    // Waits until every queued job has run (used on shutdown).
    void waitForDone();

private:
    void startNext(const QString &key);

    QThreadPool m_pool;
    QHash<QString, QQueue<std::function<void()>>> m_queues;
    QSet<QString> m_running;
};
