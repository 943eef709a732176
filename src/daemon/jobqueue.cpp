#include "jobqueue.h"

#include <QMutexLocker>
#include <QtConcurrent>

JobQueue::JobQueue(QObject *parent)
    : QObject(parent)
{
    // Every key with work gets a thread: a key runs one job at a time, so the threads are
    // bounded by the bottles and components being worked on, and a long job (a slow
    // download) never keeps another key's job waiting for a free thread.
    m_pool.setMaxThreadCount(1024);
    m_pool.setExpiryTimeout(30000);
}

JobQueue::~JobQueue()
{
    // On the way out only the running jobs end; queued ones are dropped.
    {
        QMutexLocker locker(&m_mutex);
        m_stopping = true;
    }
    m_pool.waitForDone();
}

void JobQueue::enqueue(const QString &key, std::function<void()> job)
{
    QMutexLocker locker(&m_mutex);
    const bool idle = !m_queues.contains(key);
    m_queues[key].enqueue(std::move(job));
    if (idle)
        QtConcurrent::run(&m_pool, [this, key] { runKey(key); });
}

bool JobQueue::isBusy(const QString &key) const
{
    QMutexLocker locker(&m_mutex);
    return m_queues.contains(key);
}

void JobQueue::waitForDone()
{
    m_pool.waitForDone();
}

void JobQueue::runKey(const QString &key)
{
    for (;;) {
        std::function<void()> job;
        {
            QMutexLocker locker(&m_mutex);
            auto it = m_queues.find(key);
            // The job that ran last leaves its key busy until here, so that a caller who
            // asks isBusy() while it runs sees it.
            if (it == m_queues.end() || it->isEmpty() || m_stopping) {
                m_queues.remove(key);
                return;
            }
            job = it->head();
        }
        job();
        QMutexLocker locker(&m_mutex);
        m_queues[key].dequeue();
    }
}
