/*
 * Shows a chosen item as a tile with icon, name and a delete badge, and reports below it whether
 * the item is valid. The outer widget is given a path and then a picture and text; the inner tile
 * draws them and emits a signal that starts the check. After a delay the check's result sets the
 * state, the status text and the finished signal. The badge is a child of the window instead of
 * the tile, so the tile has to move, show, hide and delete it itself.
 */
#include "addfilewidget.h"

#include "chosenfilecheck.h"

#include <widgets/builtinicons.h>

#include <gui/dpalette.h>
#include <gui/dtooltip.h>
#include <widget/dfontsizemanager.h>
#include <widget/diconbutton.h>
#include <widget/dlabel.h>
#include <widget/dpalettehelper.h>
#include <widget/dspinner.h>

#include <QDebug>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

using Lyr::Gui::DPalette;
using Lyr::Widget::DFontSizeManager;
using Lyr::Widget::DLabel;

namespace {
// Size of the icon label and of the picture cut for it in roundedPixmap().
constexpr int IconWidth = 46;
constexpr int IconHeight = 56;
constexpr int CheckDelayMs = 2000;
} // namespace

// ---- FileIconWidget

FileIconWidget::FileIconWidget(QObject *badgeParent, QWidget *parent)
    : QWidget(parent)
    , m_badge(new Lyr::Widget::DIconButton(qobject_cast<QWidget *>(badgeParent)))
    , m_iconLabel(new DLabel(this))
    , m_nameLabel(new DLabel(this))
{
    setFixedSize(128, 128);
    m_badge->setObjectName(QStringLiteral("addfile_delete"));
    m_badge->setFixedSize(32, 32);
    m_badge->setIcon(BuiltinIcons::themeIcon(QStringLiteral("zel_tab_close")));
    m_badge->setIconSize(QSize(32, 32));
    m_badge->hide();
    m_badge->setFlat(true);
    m_badge->setAttribute(Qt::WA_Hover);

    m_iconLabel->setFixedSize(IconWidth, IconHeight);
    DFontSizeManager::instance()->bind(m_nameLabel, DFontSizeManager::T8, 0);
    m_nameLabel->setForegroundRole(DPalette::TextTips);
    m_nameLabel->setElideMode(Qt::ElideMiddle);
    m_nameLabel->setFixedSize(112, 17);
    m_nameLabel->setAlignment(Qt::AlignCenter);

    auto *layout = new QVBoxLayout(this);
    layout->addSpacing(15);
    layout->addWidget(m_iconLabel, 0, Qt::AlignHCenter);
    layout->addSpacing(8);
    layout->addWidget(m_nameLabel);
    layout->addStretch();

    connect(m_badge, &QAbstractButton::clicked, this, [this] {
        // The signal goes out first and lets the page switch back to its drop area; the badge is
        // then hidden even if no receiver has hidden the tile.
        Q_EMIT deleteFile();
        if (m_badge)
            m_badge->hide();
    });
}

FileIconWidget::~FileIconWidget()
{
    // The badge lives in the window, not in the tile: it goes with the tile.
    if (m_badge)
        m_badge->deleteLater();
}

void FileIconWidget::setFile(const QPixmap &pixmap, const QString &text)
{
    m_iconLabel->setPixmap(roundedPixmap(pixmap, 6));
    m_nameLabel->setText(text);
    m_nameLabel->setToolTip(Lyr::Gui::plainToolTip(text));
    updateCloseButtonPosition();
    if (m_badge)
        m_badge->show();
    // Comes last, when the tile is complete. The connected check starts within this call, so the
    // path to check must already be set.
    Q_EMIT checkFileValid();
}

QPixmap FileIconWidget::roundedPixmap(const QPixmap &source, int radius)
{
    const QSize size(IconWidth, IconHeight);
    QPixmap result(size);
    result.fill(Qt::transparent);
    if (source.isNull())
        return result;
    // Scales until both sides cover the target, then cuts out the middle. A 256 by 256 picture
    // becomes 56 by 56; the cut starts at x = (56 - 46) / 2 = 5 and y = 0, losing 5 columns on
    // each side and no rows.
    const QPixmap scaled = source.scaled(size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    QPainter painter(&result);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, IconWidth, IconHeight), radius, radius);
    painter.setClipPath(clip, Qt::ReplaceClip);
    const QRect middle(
        (scaled.width() - IconWidth) / 2, (scaled.height() - IconHeight) / 2, IconWidth, IconHeight);
    painter.drawPixmap(QPoint(0, 0), scaled, middle);
    return result;
}

void FileIconWidget::updateCloseButtonPosition()
{
    if (!m_badge)
        return;
    QWidget *window = nativeParentWidget();
    if (!window) {
        qWarning() << "parent is not a widget";
        return;
    }
    // Reparenting hides a widget in Qt, which is why setFile() and showEvent() call show() after
    // this method and not before.
    if (m_badge->parentWidget() != window)
        m_badge->setParent(window);
    // Centres the 32 by 32 badge on the tile's top right corner: half its size, 16, is taken off
    // both coordinates. Part of it lies outside the tile, where a child of the tile would be
    // clipped.
    const QPoint corner = mapTo(window, QPoint(width() - 1, 0));
    m_badge->move(corner - QPoint(16, 16));
    m_badge->raise();
}

void FileIconWidget::paintEvent(QPaintEvent *event)
{
    const QColor base = Lyr::Widget::DPaletteHelper::instance()->palette(this).color(QPalette::Button);
    QPainter painter(this);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = base;
    fill.setAlpha(112);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(0, 0, width(), height()), 6, 6);
    painter.restore();
    painter.end();
    QWidget::paintEvent(event);
    // The tile can be moved by a layout without being shown again, so the badge is also brought
    // back to the corner at each repaint.
    updateCloseButtonPosition();
}

void FileIconWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    updateCloseButtonPosition();
    if (m_badge)
        m_badge->show();
}

void FileIconWidget::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A child of the window does not follow the tile's visibility. Without this the badge would
    // stay on screen after a switch to another tab or stack page.
    if (m_badge)
        m_badge->hide();
}

// ---- AddFileWidget

AddFileWidget::AddFileWidget(QWidget *parent)
    : QWidget(parent)
    , m_iconTile(new FileIconWidget(this, nullptr))
    , m_statusLabel(new DLabel(this))
    , m_spinner(new Lyr::Widget::DSpinner)
{
    DFontSizeManager::instance()->bind(m_statusLabel, DFontSizeManager::T8, 0);
    m_statusLabel->setForegroundRole(DPalette::TextTips);
    m_spinner->setFixedSize(20, 20);
    m_spinner->hide();

    auto *statusRow = new QWidget(this);
    auto *statusLayout = new QHBoxLayout(statusRow);
    statusLayout->addWidget(m_spinner, 0, Qt::AlignHCenter);
    statusLayout->addSpacing(8);
    statusLayout->addWidget(m_statusLabel, 0, Qt::AlignHCenter);
    statusLayout->addStretch();

    auto *layout = new QVBoxLayout(this);
    layout->addSpacing(110);
    // The tile and the spinner are created without a parent; adding them to the layouts gives them
    // one and with it an owner.
    layout->addWidget(m_iconTile, 0, Qt::AlignHCenter);
    layout->addSpacing(40);
    layout->addWidget(statusRow, 0, Qt::AlignHCenter);
    layout->addStretch();

    connect(m_iconTile, &FileIconWidget::deleteFile, this, &AddFileWidget::deleteFile);
    connect(m_iconTile, &FileIconWidget::checkFileValid, this, &AddFileWidget::startFileCheck);
}

void AddFileWidget::setFile(const QPixmap &pixmap, const QString &text)
{
    m_iconTile->setFile(pixmap, text);
}

void AddFileWidget::startFileCheck()
{
    m_spinner->show();
    m_spinner->start();
    m_state = Checking;
    // Resets the warning colour a failed check may have left behind; the valid branch below relies
    // on this and sets only the text.
    m_statusLabel->setForegroundRole(DPalette::TextTips);
    m_statusLabel->setText(tr("文件校验中，请稍等..."));
    // Each check looks at the item it was started for, even when another item has been
    // chosen meanwhile; the later check writes last.
    const QString path = m_checkPath;
    // With this widget as the context object, a pending check is dropped if the widget is
    // destroyed before the delay is over.
    QTimer::singleShot(CheckDelayMs, Qt::CoarseTimer, this, [this, path] {
        const bool valid = ChosenFileCheck::isValidItem(path);
        m_state = valid ? Valid : Invalid;
        if (valid) {
            m_statusLabel->setText(tr("该文件为有效文件"));
        } else {
            m_statusLabel->setForegroundRole(DPalette::TextWarning);
            m_statusLabel->setText(tr("该文件解析错误，请重新选择"));
        }
        m_spinner->stop();
        m_spinner->hide();
        // Emitted after the state, text and spinner are updated, so a receiver finds the widget in
        // its final condition.
        Q_EMIT checkFinished(valid);
    });
}
