#pragma once

// The online catalogue as users see it, for benchmarks: the loopback catalogue server of
// tests/support (CatalogueServer) on a thread of its own, so that its work never counts as
// the program's, serving a made-up catalogue whose applications have icons of real size
// and distinct content, and telling when its requests came in. Link kwb_testsupport and
// Qt5::Gui.
#include "benchicon.h"
#include "catalogueserver.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QMetaObject>
#include <QString>
#include <QThread>

#include <functional>

#include <time.h>

// Nanoseconds on the machine's steady clock: the same clock in every thread and process.
inline qint64 benchSteadyNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Writes `count` icon PNGs of `side` pixels, each with a content of its own ("1.png",
// "2.png", ...), into the folder. Making one takes some tens of milliseconds: a benchmark
// makes its icons once and its rounds read them.
inline bool writeBenchIcons(const QString &folder, int count, int side)
{
    QDir().mkpath(folder);
    for (int n = 1; n <= count; ++n) {
        QFile file(folder + QStringLiteral("/%1.png").arg(n));
        const QByteArray png = iconPng(side, n, n % 3 == 0);
        if (!file.open(QIODevice::WriteOnly) || file.write(png) != png.size())
            return false;
    }
    return true;
}

// The icons writeBenchIcons wrote, in order (empty when there are none).
inline QList<QByteArray> readBenchIcons(const QString &folder)
{
    QList<QByteArray> icons;
    for (int n = 1;; ++n) {
        QFile file(folder + QStringLiteral("/%1.png").arg(n));
        if (!file.open(QIODevice::ReadOnly))
            return icons;
        icons << file.readAll();
    }
}

// The catalogue server on a thread of its own.
class BenchCatalogueServer
{
public:
    // Called on the server's thread for every request, with its path, as it comes in.
    using RequestHook = std::function<void(const QString &path)>;

    BenchCatalogueServer() = default;
    BenchCatalogueServer(const BenchCatalogueServer &) = delete;
    BenchCatalogueServer &operator=(const BenchCatalogueServer &) = delete;

    // Serves a catalogue of `count` applications (CatalogueServer::serveGeneratedCatalogue)
    // whose application n has the icon icons[(n - 1) % icons.size()] at "/icon/n.png": as
    // many distinct icons as are given, each at an address of its own.
    bool start(int count, const QList<QByteArray> &icons, RequestHook hook = RequestHook())
    {
        m_server = new CatalogueServer;
        m_server->moveToThread(&m_thread);
        m_thread.start();
        bool ok = false;
        QMetaObject::invokeMethod(
            m_server,
            [&] {
                ok = m_server->start();
                m_server->serveGeneratedCatalogue(count);
                if (!icons.isEmpty()) {
                    for (int n = 1; n <= count; ++n)
                        m_server->serve(QStringLiteral("/icon/%1.png").arg(n), icons.at((n - 1) % icons.size()),
                                        "image/png");
                }
                m_base = m_server->baseUrl();
                if (hook)
                    QObject::connect(m_server, &HttpFixture::requestReceived, m_server, hook, Qt::DirectConnection);
            },
            Qt::BlockingQueuedConnection);
        return ok;
    }

    ~BenchCatalogueServer()
    {
        if (m_server)
            QMetaObject::invokeMethod(m_server, [this] { delete m_server; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }

    // "http://127.0.0.1:<port>"
    QString baseUrl() const { return m_base; }

    // The query of the first request to a path.
    QString firstQuery(const QString &path)
    {
        QString query;
        QMetaObject::invokeMethod(
            m_server, [&] { query = m_server->requestsTo(path).value(0).query; }, Qt::BlockingQueuedConnection);
        return query;
    }

    // The query of the last request to a path.
    QString lastQuery(const QString &path)
    {
        QString query;
        QMetaObject::invokeMethod(
            m_server, [&] { query = m_server->requestsTo(path).value(m_server->requestsTo(path).size() - 1).query; },
            Qt::BlockingQueuedConnection);
        return query;
    }

    // Forgets the requests so far.
    void clearRequests()
    {
        QMetaObject::invokeMethod(m_server, [this] { m_server->clearRequests(); }, Qt::BlockingQueuedConnection);
    }

private:
    QThread m_thread;
    CatalogueServer *m_server = nullptr;
    QString m_base;
};
