/*
 * Builds small interface pieces and hands them to callers, which place them in their own layouts.
 * The title and the tile picture can both change after the call returns, so each is tied to an
 * object whose lifetime limits the later update.
 */
#include "bottlesconfigviewhelpers.h"

#include "debugginglogsview.h"

#include <gui/dguiapplicationhelper.h>
#include <widget/dlabel.h>
#include <widgets/boundedimage.h>

#include <QHBoxLayout>
#include <QLabel>

using namespace Lyr::Widget;

namespace BottlesConfigViewHelpers {

QLabel *sectionTitle(const QString &text, QWidget *parent, DFontSizeManager::SizeType size)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    DFontSizeManager::instance()->bind(label, size, 63);
    applyTitleColor(label);
    // The label is also the connection's context object, so destroying it ends the connection and
    // the lambda cannot touch a dead label.
    QObject::connect(Lyr::Gui::DGuiApplicationHelper::instance(),
                     &Lyr::Gui::DGuiApplicationHelper::themeTypeChanged, label, [label] { applyTitleColor(label); });
    return label;
}

QHBoxLayout *descriptionRow(const QString &text, QWidget *parent)
{
    // The layout is created without a parent, so the caller must add it to one.
    auto *row = new QHBoxLayout;
    row->setAlignment(Qt::AlignLeft);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto *label = new DLabel(text, parent);
    DFontSizeManager::instance()->bind(label, DFontSizeManager::T8);
    row->addWidget(label, 1);
    return row;
}

void loadTileIcon(const QString &file, QObject *tile, std::function<void(const QIcon &)> show)
{
    if (file.isEmpty())
        return;
    BoundedImage::loadIcon(file, QSize(88, 88), tile, [show](const QIcon &icon) {
        if (!icon.isNull())
            show(icon);
    });
}

} // namespace BottlesConfigViewHelpers
