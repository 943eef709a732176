#pragma once

#include <widget/dfontsizemanager.h>

#include <QIcon>
#include <QImage>
#include <QString>

#include <functional>

class QHBoxLayout;
class QLabel;
class QObject;
class QWidget;

// Small pieces that several parts of the bottle settings window build alike.
namespace BottlesConfigViewHelpers {

// A section's title in the title colour of the current theme, following theme changes.
QLabel *sectionTitle(const QString &text, QWidget *parent,
                     Lyr::Widget::DFontSizeManager::SizeType size = Lyr::Widget::DFontSizeManager::T5);

// A row holding a description label that takes the spare width; callers add buttons to it.
QHBoxLayout *descriptionRow(const QString &text, QWidget *parent);

// A tile's picture from the program's icon file, at most twice the tile's icon size (for
// high-DPI screens), decoded off the GUI thread (BoundedImage::loadIcon): `show` gets it on
// the GUI thread while `tile` lives, and only when the file gives a picture.
void loadTileIcon(const QString &file, QObject *tile, std::function<void(const QIcon &)> show);

} // namespace BottlesConfigViewHelpers
