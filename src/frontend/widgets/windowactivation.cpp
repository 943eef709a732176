#include "windowactivation.h"

#include <QEvent>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace WindowActivation {

namespace {

// The window's property that is true while its activation is expected.
constexpr char expectedProperty[] = "kwbActivationExpected";

// How long a window's activation is expected at the most.
constexpr int boundMs = 1000;

// Lives beside the window while its activation is expected, and ends the expectation as
// expect() describes.
class Expectation : public QObject
{
public:
    explicit Expectation(QWidget *window)
        : QObject(window)
        , m_window(window)
    {
        window->setProperty(expectedProperty, true);
        window->installEventFilter(this);
        connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow *focus) {
            if (focus && focus != m_window->windowHandle())
                end();
        });
        QTimer::singleShot(boundMs, this, [this] { end(); });
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && (event->type() == QEvent::WindowActivate || event->type() == QEvent::Hide))
            end();
        return false;
    }

private:
    void end()
    {
        if (m_ended)
            return;
        m_ended = true;
        m_window->removeEventFilter(this);
        m_window->setProperty(expectedProperty, QVariant());
        // It was painted as active: shown and still not active, it shows its inactive
        // colours now.
        if (m_window->isVisible() && !m_window->isActiveWindow())
            m_window->update();
        deleteLater();
    }

    QWidget *m_window;
    bool m_ended = false;
};

} // namespace

void expect(QWidget *window)
{
    if (!window || window->isActiveWindow() || window->property(expectedProperty).toBool())
        return;
    new Expectation(window);
}

bool paintsActive(const QWidget *widget)
{
    if (!widget)
        return false;
    const QWidget *window = widget->window();
    return window->isActiveWindow() || window->property(expectedProperty).toBool();
}

} // namespace WindowActivation
