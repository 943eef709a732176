#pragma once

#include <appitemwidgetui.h>
#include <widgets/templatewidgetdelegate.h>

#include <QLabel>

namespace Lyr {
namespace Widget {
class DLabel;
}
} // namespace Lyr

// The "hot" badge behind a recommended application's name.
class HotLabel : public QLabel
{
    Q_OBJECT

public:
    explicit HotLabel(QWidget *parent = nullptr);

    // Loads the badge picture of the current theme.
    void loadThemePicture();
};

// One catalogue tile: the library tile's layout with a version line, a one-line
// description and the hot badge; the info text stays hidden.
class StoreAppItemUI : public AppItemWidgetUI
{
    Q_OBJECT

public:
    explicit StoreAppItemUI(QWidget *parent = nullptr);

    Lyr::Widget::DLabel *versionLabel;
    Lyr::Widget::DLabel *briefLabel;
    HotLabel *hotLabel;
};

// The tooltip of a catalogue score: how well the application works.
QString compatibilityText(int score);

// Draws catalogue rows as 364 x 96 tiles from one hidden template tile and lays one live
// tile over the row under the mouse, whose button starts, quits or installs the row's
// application through the list view.
class AppStoreItemDelegate : public TemplateWidgetDelegate
{
    Q_OBJECT

public:
    explicit AppStoreItemDelegate(QObject *parent = nullptr);

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // Public for tests: fills a template from a row.
    void updateTemplateWidget(QWidget *widget, const QModelIndex &index) const override;
    QWidget *createTemplateWidget() const override;

private:
    void onRunButtonClicked(StoreAppItemUI *tile);
};
