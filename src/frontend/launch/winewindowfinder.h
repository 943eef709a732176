#pragma once

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>

class X11Display;

// Finds the windows of Windows programs on an X connection of our own: a window counts
// when its process (its "_NET_WM_PID") is a Wine process, and, where the size is checked,
// when it is at least 121 by 121 pixels (smaller ones are splash screens and helper
// windows). What each process answered is kept while the process lives. Every call is
// made with the display's lock held; no Qt object and no event loop is needed, so a start
// can use it before the application object exists.
class WineWindowFinder
{
public:
    explicit WineWindowFinder(X11Display &display);

    // The environment entries of the window's process that matter here, keyed by their
    // prefix (programUuidKey): empty when the window has no pid, its process is no Wine
    // process, or (checkSize) the window is too small.
    QMap<QString, QString> wineWindowEnv(unsigned long window, bool checkSize);
    // The program ids of the Wine processes that own a window of the window manager's
    // client list of at least the size above, bottom to top.
    QStringList programsWithWindows();

    static const char programUuidKey[];

private:
    struct ProcessAnswer {
        quint64 startTime = 0;
        bool wine = false;
        bool hasUuid = false;
        QByteArray uuid;
    };
    const ProcessAnswer &processAnswer(quint32 pid);

    X11Display &display;
    QHash<quint32, ProcessAnswer> answers;
};
