#pragma once

// The pseudo-progress of an install script's run. The daemon reports only whole steps
// (current, total); between reports the shown percentage creeps on, ever slower, towards
// just below the next step's start, so the number moves without running ahead.
namespace SetupProgress {

struct Step {
    int start = 0; // percentage at which the reported step begins (at most 100)
    int cap = 1;   // highest percentage the creeping may reach within it
};

// The step of a report: start = cur x 100 / total, cap = (cur x 100 + 100) / total - 1,
// each limited to 100 before the cap's subtraction; a total of 0 or less counts as 1.
Step step(int curStep, int totalSteps);

// One tick of the creeping: nothing (false) when shown is 99 or not below the cap;
// otherwise shown goes up by one, and *intervalMs becomes the next tick's interval (200 ms
// plus 179800 ms times the cube of the step's completed share) when the step spans more
// than 0; it is left as it was otherwise.
bool tick(int &shown, const Step &step, int *intervalMs);

} // namespace SetupProgress
