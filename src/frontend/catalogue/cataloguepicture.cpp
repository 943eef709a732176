/*
 * Covers the pages with a stored image, choosing just once whether that image fits. The
 * constructor puts event filters on the pages and on their native window, and the first expose or
 * update request seen there runs decide(), with paintEvent() as the fallback. decide() tests the
 * load's picture against the pages' present size, pixel ratio and lookOf() text, and then keeps it
 * or emits unused().
 */
#include "cataloguepicture.h"

#include "cataloguefirstload.h"

#include <gui/dguiapplicationhelper.h>

#include <QCoreApplication>
#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <QWindow>

CataloguePagePicture::CataloguePagePicture(CatalogueFirstLoad *load, QWidget *pages)
    : QWidget(pages)
    , m_load(load)
{
    setAccessibleName(QStringLiteral("cataloguePagePicture"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(pages->rect());
    pages->installEventFilter(this);
    // windowHandle() is null until the native window exists; the decision then falls to the first
    // paintEvent().
    if (QWindow *window = pages->window()->windowHandle())
        window->installEventFilter(this);
    raise();
}

QString CataloguePagePicture::lookOf(const QWidget *pages)
{
    // The result is compared as a whole, so a change in one field is enough to refuse a picture.
    QStringList look{QCoreApplication::applicationVersion(),
                     QString::fromLatin1(pages->style()->metaObject()->className()),
                     QString::number(int(Lyr::Gui::DGuiApplicationHelper::instance()->themeType())),
                     pages->font().toString(),
                     QString::number(pages->devicePixelRatioF()),
                     QStringLiteral("%1x%2").arg(pages->width()).arg(pages->height())};
    const QPalette palette = pages->palette();
    for (int role = 0; role < QPalette::NColorRoles; ++role)
        look << palette.color(QPalette::Active, QPalette::ColorRole(role)).name(QColor::HexArgb);
    return look.join(QLatin1Char('|'));
}

void CataloguePagePicture::decide()
{
    m_decided = true;
    if (m_load) {
        // The picture is decoded on the load's thread while the window is made: what has
        // come by now is taken in.
        m_load->takeArrived();
        const CatalogueCache::PagePicture &picture = m_load->cachedPicture();
        // Widget sizes are logical: pages of 1000x640 at a ratio of 1.25 need an image of
        // 1250x800.
        const QSize pixels = size() * devicePixelRatioF();
        if (!picture.image.isNull() && picture.image.size() == pixels
            && qFuzzyCompare(picture.image.devicePixelRatio(), devicePixelRatioF())
            && picture.look == lookOf(parentWidget()))
            m_image = picture.image;
    }
    // The picture covers all of the pages: what it covers is not painted beneath it.
    setAttribute(Qt::WA_OpaquePaintEvent, !m_image.isNull());
    if (QWindow *window = parentWidget()->window()->windowHandle())
        window->removeEventFilter(this);
    if (m_image.isNull())
        emit unused();
}

void CataloguePagePicture::paintEvent(QPaintEvent *)
{
    if (!m_decided)
        decide();
    if (m_image.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), m_image);
}

bool CataloguePagePicture::eventFilter(QObject *watched, QEvent *event)
{
    // isWindowType() holds for the QWindow and not for the pages, so the pages' own update
    // requests decide nothing.
    if (!m_decided && watched->isWindowType()
        && (event->type() == QEvent::Expose || event->type() == QEvent::UpdateRequest))
        decide();
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        // Pages of another size are drawn otherwise.
        m_image = QImage();
        // Without an image nothing is painted here, so the pages beneath must be drawn again.
        setAttribute(Qt::WA_OpaquePaintEvent, false);
    }
    return false;
}
