#pragma once

#include <QEvent>
#include <QWidget>

#include <functional>

// Notes, at a widget's first paint, whether a condition held by then (a window's first
// frame showing what it should, and nothing it should not yet).
struct FirstPaintProbe : QObject
{
    FirstPaintProbe(QWidget *widget, std::function<bool()> check)
        : m_check(std::move(check))
    {
        widget->installEventFilter(this);
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !seen) {
            seen = true;
            held = m_check();
            watched->removeEventFilter(this);
        }
        return false;
    }
    bool seen = false;
    bool held = false;

private:
    std::function<bool()> m_check;
};
