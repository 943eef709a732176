#pragma once

#include <QJsonObject>
#include <QString>

// Sends usage events (compact JSON objects) to the desktop's event-log library
// "libkavlin-event-log.so", loaded at run time through the dynamic loader's search path.
// Without the library (or its "WriteEventLog") every event is dropped silently.
class EventLogWriter
{
public:
    // The process-wide writer, created (and the library loaded) on the first call.
    static EventLogWriter *instance();

    // A writer on a given library; events reach it only when `sendEvents` is true
    // (instance() passes: a "Release" build whose version does not begin with "@").
    EventLogWriter(const QString &library, bool sendEvents);

    // True when the library's "WriteEventLog" was found.
    bool isLoaded() const { return m_write != nullptr; }
    // True when writeEvent hands events to the library (it is loaded and events are
    // sent). An event that costs work to build (the machine's description) is built only
    // then: otherwise it would be dropped.
    bool canWrite() const { return m_write != nullptr && m_sendEvents; }

    // Writes the event as it is (callers build the whole envelope). Events above 50 KiB
    // are logged with the warning "logs is to big" and still written.
    void writeEvent(const QJsonObject &event) const;

private:
    using WriteFunction = bool (*)(const std::string &);
    WriteFunction m_write = nullptr;
    bool m_sendEvents = false;
};
