#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

// The processes of one lister report: process id (decimal text) -> executable name.
using ProcessList = QMap<QString, QString>;
// The windows of one lister report: (process id, window title) pairs, in report order.
using WindowList = QList<QPair<QString, QString>>;

// Reads the output of the Windows process lister "taskpeek.exe": "::process list", lines
// "pid - start time - name", "::window list", lines "pid - title", "::end". The bytes come
// from inside a bottle, so nothing about them is trusted: a line is cut at a NUL byte, a
// line longer than maxLineBytes is dropped whole (only maxLineBytes of it are ever kept),
// and lines outside a section are ignored. Wine's own services and the lister are left out
// of the process list; a window counts when its process is listed and its title is not an
// IME or DXGI helper window, a tray icon always.
class ListerProtocolReader
{
public:
    struct Report {
        ProcessList processes;
        WindowList windows;
    };

    // Reads more bytes of the output; returns the reports they completed, in order.
    QList<Report> feed(const QByteArray &bytes);

    // Bytes of an unfinished line held for the next feed (at most maxLineBytes).
    int pendingBytes() const { return m_partial.size(); }

    static constexpr int maxLineBytes = 64 * 1024;

private:
    enum class Section { None, Processes, Windows };

    void handleLine(const QByteArray &raw, QList<Report> *reports);

    QByteArray m_partial;
    bool m_skipping = false; // inside a line that was too long, up to its end
    Section m_section = Section::None;
    ProcessList m_processes;
    WindowList m_windows;
};
