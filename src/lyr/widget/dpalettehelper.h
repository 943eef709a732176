#pragma once

#include <core/dsingleton.h>
#include <gui/dpalette.h>

#include <QHash>
#include <QObject>

class QWidget;

namespace Lyr {
namespace Widget {

// The palette service: a widget's palette with the toolkit's extended colour types.
// Extended colours follow the widget's theme (its window colour) unless a caller sets
// its own through setPalette.
class DPaletteHelper : public QObject, public Core::DSingleton<DPaletteHelper>
{
    Q_OBJECT
    friend class Core::DSingleton<DPaletteHelper>;

public:
    Gui::DPalette palette(const QWidget *widget) const;
    // Sets the Qt part on the widget and keeps the extended part for it; the widget gets a
    // palette-change event whenever either part changed.
    void setPalette(QWidget *widget, const Gui::DPalette &palette);
    void resetPalette(QWidget *widget);

private:
    DPaletteHelper() = default;
    QHash<const QWidget *, Gui::DPalette> m_extended;
};

} // namespace Widget
} // namespace Lyr
