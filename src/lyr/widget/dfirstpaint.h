#pragma once

#include <functional>

class QObject;
class QWidget;

namespace Lyr {
namespace Widget {

// Calls the function from the event loop right after the widget's first paint, so that
// work the first frame does not need (icon lookups, pages not shown yet, requests) never
// holds that frame back. The call is dropped when the context object goes first.
void callAfterFirstPaint(QWidget *widget, QObject *context, std::function<void()> function);

} // namespace Widget
} // namespace Lyr
