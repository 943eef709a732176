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

    // Writes a usage event with the machine's description (systemInfo()) added under
    // "machine". Describing the machine starts tools as child processes (lspci, lscpu, dpkg)
    // that take a while, so it is done only when the event will be written (canWrite) and
    // never on the calling thread: the event is completed and written on the global thread
    // pool. Otherwise the event goes to writeEvent as it is, which drops it. Events are built
    // without "machine": this is where it is added, so that no caller describes the machine
    // for an event that is dropped.
    void writeWithMachine(const QJsonObject &event) const;

    // Starts describing the machine on the global thread pool when events will be written,
    // and does nothing otherwise. A run calls it as it begins, so that the event written at
    // its end finds the description made (the process may be about to end then).
    void prepareMachine() const;

private:
    using WriteFunction = bool (*)(const std::string &);
    WriteFunction m_write = nullptr;
    bool m_sendEvents = false;
};
