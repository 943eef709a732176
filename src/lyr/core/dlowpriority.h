#pragma once

#include <functional>

class QObject;

namespace Lyr {
namespace Core {

// Runs `call` from `context`'s event loop at Qt::LowEventPriority: after the events already
// waiting, among them a widget's pending paint (Qt posts those at low priority too), where
// a zero-time timer or a queued call would run before it. Nothing runs once `context` is
// gone. Call it from `context`'s thread.
void postLowPriority(QObject *context, std::function<void()> call);

} // namespace Core
} // namespace Lyr
