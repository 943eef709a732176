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
    auto *label = new QLabel(text, parent);
    DFontSizeManager::instance()->bind(label, size, 63);
    applyTitleColor(label);
    QObject::connect(Lyr::Gui::DGuiApplicationHelper::instance(),
                     &Lyr::Gui::DGuiApplicationHelper::themeTypeChanged, label, [label] { applyTitleColor(label); });
    return label;
}

QHBoxLayout *descriptionRow(const QString &text, QWidget *parent)
{
    auto *row = new QHBoxLayout;
    row->setAlignment(Qt::AlignLeft);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto *label = new DLabel(text, parent);
    DFontSizeManager::instance()->bind(label, DFontSizeManager::T8);
    row->addWidget(label, 1);
    return row;
}

QImage tileIconImage(const QString &file)
{
    return BoundedImage::readFile(file, QSize(88, 88));
}

} // namespace BottlesConfigViewHelpers
