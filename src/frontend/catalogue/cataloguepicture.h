#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>

class CatalogueFirstLoad;

// The picture of the main window's pages as they last settled on the catalogue's first
// page (CatalogueCache::PagePicture), shown over the pages in the window's first frame:
// the catalogue page is made right after that frame, and until it shows its first page
// complete the user sees that page as it was, rather than an empty room. It is a child of
// the pages as large as they are, and lets the mouse through to them.
//
// It decides as the window's first frame is asked for (its first expose or update, before
// anything is painted): the picture the start's load has brought by then is shown when it
// was taken of pages of the same look (lookOf) at the same size in device pixels;
// otherwise it says so (unused()) then, and its owner takes it away before that frame.
class CataloguePagePicture : public QWidget
{
    Q_OBJECT

public:
    CataloguePagePicture(CatalogueFirstLoad *load, QWidget *pages);

    // What the pages' drawing depends on besides their size: the program's version, the
    // style, the colour theme, the font and the palette.
    static QString lookOf(const QWidget *pages);

    // Whether it has decided, and found a picture to show.
    bool decided() const { return m_decided; }
    bool showsPicture() const { return !m_image.isNull(); }

Q_SIGNALS:
    // It found no picture for the pages.
    void unused();

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void decide();

    QPointer<CatalogueFirstLoad> m_load;
    bool m_decided = false;
    QImage m_image;
};
