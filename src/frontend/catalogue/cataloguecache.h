#pragma once

#include <QDateTime>
#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QSize>
#include <QString>
#include <QUrl>

// The catalogue's first page as the main window last showed it from a fresh answer: the
// categories, the first category's first page in the default order and the decoded icons
// of the tiles of the page's first view, at the size the tiles draw them. A start reads it
// before its own requests go out, so that the catalogue page shows that page as it is made
// (right after the window's first frame) without waiting for the network; the fresh answers
// then confirm it or replace it.
//
// It is one file in the program's cache folder, which a program in a bottle can replace
// with anything (a link, a pipe, a hard link, a huge file, garbage): it is read through
// SafeFiles within maxBytes, and whatever breaks a bound or does not parse is not used. It
// serves only the catalogue at the same address, in the same language and at the same icon
// size, for maxAgeDays. Its icons are PNG pictures of at most maxIconSide pixels a side,
// checked in their header before BoundedImage decodes them.
namespace CatalogueCache {

constexpr qint64 maxBytes = 2 * 1024 * 1024;
constexpr int maxCategories = 200;
constexpr int maxIconSide = 256;
constexpr int maxAgeDays = 30;

struct FirstPage {
    QString baseUrl;
    QString language;
    QSize iconSize;
    QDateTime savedAt;
    // The answers as the catalogue client reads them.
    QJsonObject categories;
    QJsonObject page;
    // The category whose page it is.
    int category = -1;
    // The first view's icons that were in, decoded at iconSize.
    QList<QPair<QUrl, QImage>> icons;
};

// The picture of the main window's pages (the sidebar and the catalogue's first page) as
// they last settled on that page, kept beside it: the window's first frame shows it, and
// the pages' widgets, made right after, take its place with the same pixels. It belongs to
// the page file it was taken with (its saved time) and is used only where the pages are
// drawn as they were: the same look (lookOf) at the same size in device pixels. It is a
// PNG of at most maxPictureSide pixels a side in a file of at most maxPictureBytes.
constexpr qint64 maxPictureBytes = 8 * 1024 * 1024;
constexpr int maxPictureSide = 2048;

struct PagePicture {
    // The page file's saved time.
    QDateTime pageSavedAt;
    QString look;
    QImage image;
};

// The picture's file name in the folder.
QString pictureFileName();

// Reads the picture kept with `page` in `folder` on the calling thread (it decodes). True
// with *picture set when it is there, within the bounds, and taken with that page file;
// otherwise false, with why (empty when there is simply no file).
bool readPicture(const QString &folder, const FirstPage &page, PagePicture *picture, QString *why);

// Writes the picture, taken of the page whose file was saved at picture.pageSavedAt from
// the catalogue at baseUrl in `language`. False with why when it could not be written or
// would break a bound.
bool writePicture(const QString &folder, const QString &baseUrl, const QString &language, const PagePicture &picture,
                  QString *why);

// The folder of the file: "kavlin-wine-builder-catalogue" in the cache location.
QString folder();
// The file's name in it.
QString fileName();

// Reads the file in `folder` on the calling thread (never the GUI thread's work: it decodes
// the icons). True with *page set when it is there, within every bound, and for this
// catalogue, language and icon size, with at most maxRows rows; otherwise false, with why
// (empty when there is simply no file).
bool read(const QString &folder, const QString &baseUrl, const QString &language, const QSize &iconSize, int maxRows,
          FirstPage *page, QString *why);

// Writes the page to the file in `folder` (a new file that takes the old one's place). False
// with why when it could not be written, or when it would break a bound (it is then not
// written).
bool write(const QString &folder, const FirstPage &page, QString *why);

} // namespace CatalogueCache
