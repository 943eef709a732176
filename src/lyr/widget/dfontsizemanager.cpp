/*
 * Computes each level's pixel size as the generic size plus a fixed offset, and reapplies the
 * fonts of bound widgets when the generic size changes. Bindings are keyed by raw widget pointers,
 * so an entry must go when its widget is destroyed.
 */
#include "dfontsizemanager.h"

#include <QWidget>

namespace Lyr {
namespace Widget {

namespace {
// Offsets of every level from the generic size (T6).
constexpr int kOffsets[DFontSizeManager::NSizeTypes] = {26, 16, 10, 6, 3, 0, -1, -2, -3, -4};
} // namespace

int DFontSizeManager::fontPixelSize(SizeType type) const
{
    if (type < T1 || type >= NSizeTypes)
        type = T6;
    // With the generic size 14, T1 gives 40 and T10 gives 10. With 3, T10 would be -1, and the
    // floor makes it 1, since Qt needs a pixel size above 0.
    return qMax(1, m_genericPixelSize + kOffsets[type]);
}

QFont DFontSizeManager::get(SizeType type, const QFont &base) const
{
    QFont font = base;
    font.setPixelSize(fontPixelSize(type));
    return font;
}

QFont DFontSizeManager::get(SizeType type, int weight, const QFont &base) const
{
    QFont font = get(type, base);
    if (weight >= 0)
        font.setWeight(weight);
    return font;
}

void DFontSizeManager::apply(QWidget *widget, SizeType type, int weight) const
{
    widget->setFont(get(type, weight, widget->font()));
}

void DFontSizeManager::bind(QWidget *widget, SizeType type, int weight)
{
    if (!widget)
        return;
    // Rebinding a bound widget only replaces its entry, without a second connection.
    if (!m_bindings.contains(widget))
        connect(widget, &QObject::destroyed, this, [this, widget] { m_bindings.remove(widget); });
    m_bindings.insert(widget, {type, weight});
    apply(widget, type, weight);
}

void DFontSizeManager::unbind(QWidget *widget)
{
    m_bindings.remove(widget);
}

void DFontSizeManager::setFontGenericPixelSize(int size)
{
    if (size <= 0 || size == m_genericPixelSize)
        return;
    m_genericPixelSize = size;
    // Widgets are updated first, so receivers of fontChanged find the new fonts in place.
    for (auto it = m_bindings.cbegin(); it != m_bindings.cend(); ++it)
        apply(it.key(), it.value().type, it.value().weight);
    emit fontChanged();
}

} // namespace Widget
} // namespace Lyr
