/*
 * Shows a picture as a rounded square thumbnail, with a veil for upload progress or failure and a
 * delete button that overhangs its corner. The setters store the upload state in the hover widget,
 * which paints it and turns a click into a retry only after a failure. The same state decides in
 * eventFilter whether hovering may bring up the delete button. That button is not a child of the
 * thumbnail but is moved into a surrounding native window, so the thumbnail has to keep it in
 * position and dispose of it.
 */
#include "uploadedimage.h"

#include "builtinicons.h"

#include <widget/diconbutton.h>
#include <widget/dfontsizemanager.h>

#include <QCursor>
#include <QDebug>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

using Lyr::Widget::DFontSizeManager;
using Lyr::Widget::DIconButton;

namespace {
// Side in pixels of the label, the thumbnail and the veil, which must agree for the veil to cover
// the picture exactly.
constexpr int kSide = 72;
}

UploadedImageHoverWidget::UploadedImageHoverWidget(QWidget *parent)
    : QWidget(parent)
    , state(Idle)
    , progress(0)
{
}

void UploadedImageHoverWidget::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && state == Failed)
        emit retry();
}

void UploadedImageHoverWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath veil;
    veil.setFillRule(Qt::WindingFill);
    // The same radius of 8 that setPicture() uses, so the veil's corners match the thumbnail's.
    veil.addRoundedRect(QRectF(0, 0, width(), height()), 8, 8);
    QColor black(Qt::black);
    black.setAlphaF(0.5);
    painter.fillPath(veil, black);

    if (state == Uploading) {
        // For a side of 72 the centre is 35, which puts the track at 17 to 53 across and 31 to 39
        // down.
        const int cx = (width() - 1) / 2;
        const int cy = (height() - 1) / 2;
        painter.setPen(Qt::NoPen);
        QColor track(Qt::white);
        track.setAlphaF(0.4);
        painter.setBrush(track);
        painter.drawRoundedRect(QRectF(cx - 18, cy - 4, 36, 8), 4, 4);
        QColor bar(Qt::white);
        bar.setAlphaF(0.8);
        painter.setBrush(bar);
        // Multiplying before dividing keeps the whole-number result useful: 50 percent gives 1800
        // / 100 = 18 of the 36 pixels, where 50 / 100 would give 0.
        painter.drawRoundedRect(QRectF(cx - 18, cy - 4, progress * 36 / 100, 8), 4, 4);
    } else if (state == Failed) {
        painter.setPen(QColor(QStringLiteral("#ffffff")));
        const int fh = fontMetrics().height();
        // The text may run past this rectangle, 62 pixels wide for a side of 72, instead of being
        // cut when a translation is longer.
        painter.drawText(QRect(5, (height() - fh) / 2, width() - 10, fh), Qt::AlignCenter | Qt::TextDontClip,
                         tr("Upload failed"));
    }
}

UploadedImage::UploadedImage(const QPixmap &picture, QWidget *parent)
    : QLabel(parent)
    , deleteButton(new DIconButton(parent))
    , hoverWidget(new UploadedImageHoverWidget(this))
{
    setFixedSize(kSide, kSide);
    setPicture(picture);
    setAttribute(Qt::WA_Hover, true);

    deleteButton->setFixedSize(30, 30);
    deleteButton->setIcon(BuiltinIcons::themeIcon(QStringLiteral("zel_tab_close")));
    deleteButton->setIconSize(QSize(30, 30));
    deleteButton->setFlat(true);
    deleteButton->setAttribute(Qt::WA_Hover, true);
    deleteButton->setAccessibleName(QStringLiteral("image_deletebtn"));
    deleteButton->hide();

    setMouseTracking(true);
    deleteButton->setMouseTracking(true);
    // The image filters its own events too, so hovering over it and over its button is handled in
    // one place.
    installEventFilter(this);
    deleteButton->installEventFilter(this);

    hoverWidget->setGeometry(0, 0, kSide, kSide);
    hoverWidget->hide();
    DFontSizeManager::instance()->bind(hoverWidget, DFontSizeManager::T10);

    connect(deleteButton, &DIconButton::clicked, this, &UploadedImage::deleteImage);
    connect(hoverWidget, &UploadedImageHoverWidget::retry, this, [this] {
        // The state changes before the signal goes out: if a receiver reports a new failure at
        // once, that state is not overwritten by this one.
        setUploadProgress(0);
        emit retry();
    });
}

UploadedImage::~UploadedImage()
{
    // The button belongs to another widget and would outlive the image. Deleting it later also
    // allows the image to be destroyed from a slot of the button's own click.
    if (deleteButton)
        deleteButton->deleteLater();
}

void UploadedImage::setPicture(const QPixmap &picture)
{
    setPixmap(roundedThumbnail(picture, 8));
}

QPixmap UploadedImage::roundedThumbnail(const QPixmap &picture, int radius)
{
    QPixmap result(kSide, kSide);
    // A new pixmap has undefined contents; the fill keeps the corners clear and makes a null
    // picture an empty square.
    result.fill(Qt::transparent);
    if (picture.isNull())
        return result;
    // Scales until the shorter side fills the square; the middle is cut out below. A picture of
    // 200 by 100 becomes 144 by 72, and the cut starts at x = (144 - 72) / 2 = 36.
    const QPixmap scaled = picture.scaled(kSide, kSide, Qt::KeepAspectRatioByExpanding,
                                          Qt::SmoothTransformation);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, kSide, kSide), radius, radius);
    painter.setClipPath(clip);
    painter.drawPixmap(QPoint(0, 0), scaled,
                       QRect((scaled.width() - kSide) / 2, (scaled.height() - kSide) / 2, kSide, kSide));
    return result;
}

void UploadedImage::setUploadProgress(int percent)
{
    hoverWidget->state = UploadedImageHoverWidget::Uploading;
    // Clamped so that the bar stays within its track: 120 is kept as 100.
    hoverWidget->progress = qBound(0, percent, 100);
    hoverWidget->update();
    if (deleteButton)
        deleteButton->hide();
    // isHidden() tells whether the veil itself was hidden, whereas isVisible() would also be false
    // while a parent is not shown.
    if (hoverWidget->isHidden())
        hoverWidget->show();
}

void UploadedImage::setUploadFailed()
{
    if (hoverWidget->isHidden())
        hoverWidget->show();
    hoverWidget->state = UploadedImageHoverWidget::Failed;
    hoverWidget->update();
    if (deleteButton) {
        // Placed before it is shown, because placing may move the button to another parent and
        // would then keep it hidden.
        placeCloseButton();
        deleteButton->show();
        deleteButton->raise();
    }
}

void UploadedImage::setUploadFinished()
{
    if (deleteButton)
        deleteButton->hide();
    hoverWidget->state = UploadedImageHoverWidget::Finished;
    update();
    hoverWidget->hide();
}

bool UploadedImage::isUploadFailed() const
{
    return hoverWidget->state == UploadedImageHoverWidget::Failed;
}

void UploadedImage::placeCloseButton()
{
    if (!deleteButton)
        return;
    // The nearest ancestor with a native window. As its child the button can reach beyond the
    // image without being clipped by the image or the widgets between them.
    QWidget *top = nativeParentWidget();
    if (!top) {
        qWarning() << "Oops, parent is not a widget";
        return;
    }
    if (deleteButton->parentWidget() != top) {
        // Reparenting hides a widget: keep the button as visible as it was.
        const bool visible = !deleteButton->isHidden();
        deleteButton->setParent(top);
        deleteButton->setVisible(visible);
        deleteButton->raise();
    }
    const QPoint corner = mapTo(top, QPoint(width() - 1, 0));
    // From the top right pixel (71, 0) this gives (52, -11) in the image's coordinates, so the
    // button of 30 by 30 stands out 10 pixels to the right and 11 above.
    deleteButton->move(corner - QPoint(19, 11));
}

bool UploadedImage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == this) {
        switch (event->type()) {
        case QEvent::HoverEnter:
            // Only the idle and failed states offer the button on hover; during an upload and
            // after it has finished the pointer does not bring it up.
            if (deleteButton && deleteButton->isHidden()
                && (hoverWidget->state == UploadedImageHoverWidget::Idle
                    || hoverWidget->state == UploadedImageHoverWidget::Failed)) {
                placeCloseButton();
                deleteButton->show();
                deleteButton->raise();
            }
            break;
        case QEvent::Paint:
            // The button does not move along with the image by itself, so a repaint is used to put
            // it back at the corner.
            if (deleteButton && deleteButton->isVisible())
                placeCloseButton();
            break;
        case QEvent::HoverLeave: {
            // The area around the overhanging button, 53 to 92 across and -19 to 20 down in the
            // image's coordinates. A pointer found there has probably gone to the button, which
            // must then stay so that it can be clicked.
            const QRect around(mapToGlobal(QPoint(width() - 1 - 18, -19)),
                               mapToGlobal(QPoint(width() - 1 + 21, 20)));
            if (deleteButton && !around.contains(QCursor::pos()))
                deleteButton->hide();
            break;
        }
        default:
            break;
        }
    } else if (deleteButton && watched == deleteButton && event->type() == QEvent::HoverLeave) {
        // Leaving the button for the image keeps it shown; leaving it for anywhere else hides it.
        const QRect own(mapToGlobal(QPoint(0, 0)), size());
        if (!own.contains(QCursor::pos()))
            deleteButton->hide();
    }
    // The events are only watched: they go on to the base class, so painting and clicks work as
    // usual.
    return QLabel::eventFilter(watched, event);
}
