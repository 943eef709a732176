#include "dfirstpaint.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace Lyr {
namespace Widget {

namespace {

// Watches one widget for its first paint event and then goes away.
class FirstPaintWatcher : public QObject
{
public:
    FirstPaintWatcher(QWidget *widget, QObject *context, std::function<void()> function)
        : QObject(widget)
        , m_context(context)
        , m_function(std::move(function))
    {
        widget->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_fired) {
            m_fired = true;
            watched->removeEventFilter(this);
            // The timer is queued behind the rest of this paint and its flush.
            if (m_context)
                QTimer::singleShot(0, m_context, std::move(m_function));
            deleteLater();
        }
        return false;
    }

private:
    QPointer<QObject> m_context;
    std::function<void()> m_function;
    bool m_fired = false;
};

} // namespace

void callAfterFirstPaint(QWidget *widget, QObject *context, std::function<void()> function)
{
    new FirstPaintWatcher(widget, context, std::move(function));
}

} // namespace Widget
} // namespace Lyr
