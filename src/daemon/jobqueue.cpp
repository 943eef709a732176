#include "jobqueue.h"

#include <QFutureWatcher>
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
    m_pool.waitForDone();
}

void JobQueue::enqueue(const QString &key, std::function<void()> job)
{
    m_queues[key].enqueue(std::move(job));
    if (!m_running.contains(key))
        startNext(key);
}

bool JobQueue::isBusy(const QString &key) const
{
    return m_running.contains(key) || !m_queues.value(key).isEmpty();
}

void JobQueue::waitForDone()
{
    m_pool.waitForDone();
}

void JobQueue::startNext(const QString &key)
{
    auto it = m_queues.find(key);
    if (it == m_queues.end() || it->isEmpty()) {
        m_queues.remove(key);
        m_running.remove(key);
        return;
    }
    std::function<void()> job = it->dequeue();
    m_running.insert(key);
    auto *watcher = new QFutureWatcher<void>(this);
    connect(watcher, &QFutureWatcher<void>::finished, this, [this, watcher, key] {
        watcher->deleteLater();
        m_running.remove(key);
        startNext(key);
    });
    watcher->setFuture(QtConcurrent::run(&m_pool, std::move(job)));
}
