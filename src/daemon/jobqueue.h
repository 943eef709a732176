#pragma once

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QQueue>
#include <QSet>
#include <QString>
#include <QThreadPool>
#include <functional>

// Runs long jobs off the bus thread, one at a time per key (a bottle name), jobs of
// different keys side by side, each key on a thread of its own while it has work. Jobs of
// one key run in the order they were queued. Thread-safe: calls come from the bus thread
// and from jobs.
class JobQueue : public QObject
{
    Q_OBJECT

public:
    explicit JobQueue(QObject *parent = nullptr);
    ~JobQueue() override;

    void enqueue(const QString &key, std::function<void()> job);
    // Whether a job of the key is queued or running.
    bool isBusy(const QString &key) const;
    // Waits until every queued job has run (used on shutdown).
    void waitForDone();

private:
    // Runs the key's jobs one after the other until its queue is empty.
    void runKey(const QString &key);

    QThreadPool m_pool;
    mutable QMutex m_mutex;
    QHash<QString, QQueue<std::function<void()>>> m_queues; // keys with work, queued or running
    bool m_stopping = false;
};
