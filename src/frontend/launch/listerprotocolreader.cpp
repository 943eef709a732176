/*
 * Turns a byte stream that arrives in pieces of any size into finished process reports. feed cuts
 * the bytes at newlines and carries an unfinished line over to the next call; handleLine
 * interprets each whole line according to the section that the last header opened. Both lists are
 * members and stay filled between calls until their own header clears them. Windows are checked
 * against the processes read so far, so the process section has to come before the window section.
 */
#include "listerprotocolreader.h"

#include <QDebug>
#include <QSet>
#include <QStringList>

#include <cstring>

namespace {

const QString fieldSeparator = QStringLiteral(" - ");
const QString trayIconTitle = QStringLiteral("__wine_tray_icon");

// Wine's own services, the shell, the lister and the launch helpers: never the program.
// Compared case-sensitively.
const QSet<QString> &ignoredProcessNames()
{
    static const QSet<QString> names{
        QStringLiteral("taskpeek.exe"),   QStringLiteral("proc-launcher.exe"),
        QStringLiteral("start.exe"),      QStringLiteral("winemenubuilder.exe"),
        QStringLiteral("services.exe"),   QStringLiteral("winedevice.exe"),
        QStringLiteral("plugplay.exe"),   QStringLiteral("svchost.exe"),
        QStringLiteral("explorer.exe"),   QStringLiteral("conhost.exe"),
        QStringLiteral("rpcss.exe"),      QStringLiteral("mscorsvw.exe"),
    };
    return names;
}

const QSet<QString> &ignoredWindowTitles()
{
    static const QSet<QString> titles{QStringLiteral("Default IME"),
                                      QStringLiteral("DXGI device window")};
    return titles;
}

} // namespace

QList<ListerProtocolReader::Report> ListerProtocolReader::feed(const QByteArray &bytes)
{
    QList<Report> reports;
    int start = 0;
    while (start < bytes.size()) {
        const char *from = bytes.constData() + start;
        const void *newline = memchr(from, '\n', size_t(bytes.size() - start));
        const int end = newline ? int(static_cast<const char *>(newline) - bytes.constData()) : bytes.size();
        if (!m_skipping) {
            // The room counts what earlier calls left in m_partial: with 65000 bytes held, 536
            // more fit and a piece of 537 drops the whole line.
            const int room = maxLineBytes - m_partial.size();
            if (end - start > room) {
                // Longer than any line of the protocol: dropped, not kept in memory.
                qWarning() << "the process lister wrote a line longer than" << maxLineBytes << "bytes: dropped";
                m_partial.clear();
                m_skipping = true;
            } else {
                m_partial.append(from, end - start);
            }
        }
        // The bytes after the last newline wait in m_partial or, while skipping, are discarded;
        // the state stays as it is until a later call brings the line end.
        if (!newline)
            break;
        if (!m_skipping)
            handleLine(m_partial, &reports);
        m_partial.clear();
        m_skipping = false;
        start = end + 1;
    }
    return reports;
}

void ListerProtocolReader::handleLine(const QByteArray &raw, QList<Report> *reports)
{
    // Decoding stops at a NUL byte; the line end is not part of the line.
    QString line = QString::fromUtf8(raw.constData(), int(qstrnlen(raw.constData(), uint(raw.size()))));
    if (line.endsWith(QLatin1Char('\r')))
        line.chop(1);
    qDebug().noquote() << "stdout:" << line;
    if (line.startsWith(QLatin1String("::process list"))) {
        m_processes.clear();
        m_section = Section::Processes;
        return;
    }
    if (line.startsWith(QLatin1String("::window list"))) {
        m_windows.clear();
        m_section = Section::Windows;
        return;
    }
    if (line.startsWith(QLatin1String("::end"))) {
        // The report gets its own copies, so clearing the members for the next report leaves it
        // unchanged.
        reports->append(Report{m_processes, m_windows});
        return;
    }

    const QStringList fields = line.split(fieldSeparator);
    const QString pid = fields.value(0);
    switch (m_section) {
    case Section::Processes: {
        // pid - start time - name; the name may itself contain the separator.
        const QString name = fields.mid(2).join(fieldSeparator);
        if (ignoredProcessNames().contains(name))
            return;
        if (!pid.isEmpty() && !name.isEmpty())
            m_processes.insert(pid, name);
        return;
    }
    case Section::Windows: {
        const QString title = fields.mid(1).join(fieldSeparator);
        // Windows of ignored processes drop out too, because their ids never entered m_processes.
        if (title == trayIconTitle
            || (!pid.isEmpty() && m_processes.contains(pid) && !ignoredWindowTitles().contains(title)))
            m_windows.append(qMakePair(pid, title));
        return;
    }
    case Section::None:
        return;
    }
}
