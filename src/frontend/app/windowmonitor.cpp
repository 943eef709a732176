#include "windowmonitor.h"

#include <QApplication>
#include <QDebug>
#include <QEvent>
#include <QWidget>

WindowMonitor::WindowMonitor(QObject *parent)
    : QObject(parent)
{ }

WindowMonitor::~WindowMonitor() = default;

void WindowMonitor::logWindow(QWidget *widget)
{
    qInfo() << "Top-level window objectname:" << widget->objectName()
            << " className:" << widget->metaObject()->className() << " Title: " << widget->windowTitle()
            << " winid: " << widget->winId();
}

bool WindowMonitor::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto *widget = static_cast<QWidget *>(watched);
        if (widget->isWindow() && !m_tracked.contains(watched))
            trackWindow(widget);
    }
    return false;
}

void WindowMonitor::trackWindow(QWidget *widget)
{
    m_tracked.insert(widget);
    // A destroyed window leaves the set at once, so a later object at the same address is
    // never taken for it.
    connect(widget, &QObject::destroyed, this, [this](QObject *object) { m_tracked.remove(object); });
    QApplication::setQuitOnLastWindowClosed(true);
    logWindow(widget);
}
