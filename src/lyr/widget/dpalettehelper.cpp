/*
 * Joins a widget's live Qt palette with extended colours pinned per widget in a hash. Reading
 * starts from the widget's palette and adds the pinned colours; setting updates the hash before
 * the widget, so palette-change handlers already read the new colours. Resetting drops both.
 */
#include "dpalettehelper.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

namespace Lyr {
namespace Widget {

using Gui::DPalette;

Gui::DPalette DPaletteHelper::palette(const QWidget *widget) const
{
    const QPalette base = widget ? widget->palette() : QApplication::palette();
    auto it = widget ? m_extended.constFind(widget) : m_extended.constEnd();
    if (it == m_extended.constEnd())
        return DPalette(base);
    DPalette result = it.value();
    // Only the Qt part is replaced: the pinned copy's Qt colours may be out of date.
    static_cast<QPalette &>(result) = base;
    return result;
}

void DPaletteHelper::setPalette(QWidget *widget, const Gui::DPalette &palette)
{
    if (!widget)
        return;
    const DPalette before = this->palette(widget);
    // Extended colours that equal the theme's defaults are not pinned, so they keep
    // following the theme.
    if (palette == DPalette(static_cast<const QPalette &>(palette))) {
        if (m_extended.remove(widget) == 0) {
            // nothing pinned before either
        }
    } else {
        // The key is a bare address that a later widget may reuse, so the entry must go when the
        // widget does.
        if (!m_extended.contains(widget))
            connect(widget, &QObject::destroyed, this, [this, widget] { m_extended.remove(widget); });
        m_extended.insert(widget, palette);
    }
    const QPalette oldQt = widget->palette();
    widget->setPalette(palette);
    // Qt sends no event when only extended colours differ, so it is sent here.
    if (widget->palette() == oldQt && !(before == this->palette(widget))) {
        QEvent event(QEvent::PaletteChange);
        QApplication::sendEvent(widget, &event);
    }
}

void DPaletteHelper::resetPalette(QWidget *widget)
{
    if (!widget)
        return;
    m_extended.remove(widget);
    widget->setPalette(QPalette());
}

} // namespace Widget
} // namespace Lyr
