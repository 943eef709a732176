#include "winewindowfinder.h"

#include "wineprocessinfo.h"
#include "x11display.h"

const char WineWindowFinder::programUuidKey[] = "_ZEL_WINE_PROGRAM_UUID=";

namespace {

// Windows smaller than this in either direction are splash screens, helper windows and
// the like, not the program's window.
constexpr int minimumWindowSide = 121;
// The answers of this many processes are kept at most; the cache starts over beyond it.
constexpr int maximumCachedProcesses = 512;

} // namespace

WineWindowFinder::WineWindowFinder(X11Display &display)
    : display(display)
{
}

QMap<QString, QString> WineWindowFinder::wineWindowEnv(unsigned long window, bool checkSize)
{
    QMap<QString, QString> env;
    // A window that went away between the list and this request answers with an error;
    // it counts as a window without a pid and taints nothing after it.
    display.clearError();
    const quint32 pid = display.windowPid(window);
    if (pid == 0 || display.error())
        return env;
    const ProcessAnswer &answer = processAnswer(pid);
    if (!answer.wine)
        return env;
    if (checkSize) {
        const QSize size = display.windowSize(window);
        if (display.error() || !size.isValid() || size.width() < minimumWindowSide
            || size.height() < minimumWindowSide) {
            return env;
        }
    }
    if (answer.hasUuid)
        env.insert(QLatin1String(programUuidKey), QString::fromUtf8(answer.uuid));
    return env;
}

QStringList WineWindowFinder::programsWithWindows()
{
    QStringList found;
    display.clearError();
    const QList<unsigned long> windows = display.clientWindows();
    for (unsigned long window : windows) {
        const QMap<QString, QString> env = wineWindowEnv(window, true);
        const auto it = env.constFind(QLatin1String(programUuidKey));
        if (it != env.constEnd())
            found.append(it.value());
    }
    // An error belongs to this scan only.
    display.clearError();
    return found;
}

const WineWindowFinder::ProcessAnswer &WineWindowFinder::processAnswer(quint32 pid)
{
    const quint64 started = WineProcessInfo::startTime(pid);
    auto it = answers.find(pid);
    // A process's maps and environment do not change in a way that matters here; a pid
    // that now names another process (another start time) is asked again.
    if (it != answers.end() && started != 0 && it->startTime == started)
        return *it;
    if (answers.size() >= maximumCachedProcesses)
        answers.clear();
    ProcessAnswer answer;
    answer.startTime = started;
    answer.wine = WineProcessInfo::isWineProcess(pid);
    if (answer.wine) {
        answer.uuid = WineProcessInfo::environmentEntry(pid, QByteArray(programUuidKey),
                                                        &answer.hasUuid);
    }
    return *answers.insert(pid, answer);
}
