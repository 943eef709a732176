/*
 * Turns whole-step reports into a range of percentages and moves the shown number through it, one
 * percent per tick at growing intervals.
 */
#include "setupprogress.h"

#include <QtGlobal>

namespace SetupProgress {

Step step(int curStep, int totalSteps)
{
    const int t = totalSteps > 0 ? totalSteps : 1;
    Step s;
    s.start = qMin(curStep * 100 / t, 100);
    // Step 1 of 4 gives start 25 and cap 49.
    s.cap = qMin((curStep * 100 + 100) / t, 100) - 1;
    return s;
}

bool tick(int &shown, const Step &step, int *intervalMs)
{
    if (shown == 99 || shown >= step.cap)
        return false;
    ++shown;
    const int span = step.cap - step.start;
    if (span > 0) {
        const double x = 1.0 - double(step.cap - shown) / double(span);
        *intervalMs = int(x * x * x * 179800.0) + 200;
    }
    return true;
}

} // namespace SetupProgress
