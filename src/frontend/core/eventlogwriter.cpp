/*
 * Binds to a shared library at construction and afterwards hands it JSON events as compact text.
 * The entry point and the send flag are set only in the constructor, so pool tasks can copy the
 * writer and just read them. Events completed with machine data end in the same writeEvent path as
 * plain ones.
 */
#include "eventlogwriter.h"

#include "appconstants.h"
#include "systeminfo.h"

#include <QDebug>
#include <QJsonDocument>
#include <QThreadPool>

#include <dlfcn.h>
#include <string>

namespace {

using InitializeFunction = bool (*)(const std::string &, bool);

} // namespace

EventLogWriter *EventLogWriter::instance()
{
    // Initialisation of a local static is thread-safe, so concurrent first callers share one
    // writer.
    static EventLogWriter writer(QStringLiteral("libkavlin-event-log.so"),
        isReleaseBuild() && !clientVersion.startsWith(QLatin1Char('@')));
    return &writer;
}

EventLogWriter::EventLogWriter(const QString &library, bool sendEvents)
    : m_sendEvents(sendEvents)
{
    // RTLD_NOW makes unresolved symbols fail here instead of at the first event.
    void *handle = ::dlopen(library.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return;
    // The library stays loaded for the life of the process (the handle is never
    // closed), so the entry points stay valid.
    m_write = reinterpret_cast<WriteFunction>(::dlsym(handle, "WriteEventLog"));
    auto initialize = reinterpret_cast<InitializeFunction>(::dlsym(handle, "Initialize"));
    // Initialize is optional: without it, or when it returns false, m_write stays usable.
    if (initialize) {
        const std::string package("kavlin-wine-builder");
        initialize(package, true);
    }
}

void EventLogWriter::writeEvent(const QJsonObject &event) const
{
    if (!m_write)
        return;
    const QByteArray json = QJsonDocument(event).toJson(QJsonDocument::Compact);
    const std::string text(json.constData(), size_t(json.size()));
    const float sizeKiB = float(json.size()) * (1.0f / 1024.0f);
    qDebug() << "upSize: " << sizeKiB << "K";
    // The limit is exclusive: 51200 bytes give exactly 50.0 and no warning, 51201 bytes do.
    if (sizeKiB > 50.0f)
        qWarning() << "logs is to big";
    if (m_sendEvents)
        m_write(text);
    else
        qDebug() << "logs to up: " << event;
}

void EventLogWriter::writeWithMachine(const QJsonObject &event) const
{
    if (!canWrite()) {
        writeEvent(event);
        return;
    }
    // A copy of the writer (the library's entry point): the task may outlive this object.
    QThreadPool::globalInstance()->start([writer = *this, event] {
        QJsonObject complete = event;
        // insert() replaces a "machine" value the event already has.
        complete.insert(QStringLiteral("machine"), systemInfo());
        writer.writeEvent(complete);
    });
}

void EventLogWriter::prepareMachine() const
{
    if (canWrite())
        QThreadPool::globalInstance()->start([] { systemInfo(); });
}
