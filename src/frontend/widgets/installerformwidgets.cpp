/*
 * Builds the pieces of an installer form: a drop area for one installer file, a warning bar and a
 * box of clickable links. In the drop area, the file dialog and a drop both end in selectPath(),
 * which stores the path, swaps the page layout and then emits fileSelectionChanged(). The two page
 * layouts take turns inside mainLayout, while their widgets stay children of the form and are
 * shown or hidden separately. A click on a link travels from LinkLabel through LinksContainer to
 * the owner, with the link's text as its identity. The drop area, the bar and the link box paint
 * their frame through one shared helper, and the border colour is derived from the fill.
 */
#include "installerformwidgets.h"

#include "builtinicons.h"
#include "custombuttons.h"

#include <widget/danchors.h>
#include <widget/dfontsizemanager.h>
#include <widget/dflowlayout.h>
#include <widget/diconbutton.h>
#include <widget/dpalettehelper.h>

#include <QApplication>
#include <QDebug>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStandardPaths>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

using Lyr::Gui::DPalette;
using Lyr::Widget::DAnchors;
using Lyr::Widget::DFlowLayout;
using Lyr::Widget::DFontSizeManager;
using Lyr::Widget::DIconButton;
using Lyr::Widget::DLabel;
using Lyr::Widget::DPaletteHelper;
using Lyr::Widget::DStyle;

namespace {

QColor itemBackground()
{
    const DPalette pal(QApplication::palette());
    return pal.color(pal.currentColorGroup(), DPalette::ItemBackground);
}

// Keeps the fill's colour and adds 20 to its alpha, capped at 255: alpha 100 gives 120, and alpha
// 250 gives 255 rather than an out-of-range 270.
QColor raisedBorder(const QColor &fill)
{
    QColor border = fill;
    border.setAlpha(qMin(255, fill.alpha() + 20));
    return border;
}

// The dashed rounded frame the installer form widgets share.
void paintDashedFrame(QWidget *widget, const QColor &fill, qreal dash, qreal gap)
{
    // The rectangle is inset by one pixel so that the stroke, centred on its edge, is not clipped.
    // In a 100 by 50 widget it runs from 1 to 99 and from 1 to 49, and the outer edge of the pen
    // reaches 99.5 and 49.5.
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(raisedBorder(fill), 1);
    // Dash lengths are counted in pen widths, so they equal pixels only while the pen is 1 wide.
    pen.setDashPattern({dash, gap});
    painter.setPen(pen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(1, 1, widget->width() - 2, widget->height() - 2), 8, 8);
}

} // namespace

// Creates the widgets of both pages up front, so that switching pages never has to build or
// destroy any. The two page layouts start without a parent; showEmptyPage() attaches the first one
// at the end.
FileSelectWidget::FileSelectWidget(QWidget *parent)
    : QWidget(parent)
    , addButton(nullptr)
    , hintLabel(nullptr)
    , emptyLayout(new QVBoxLayout)
    , fileIconLabel(nullptr)
    , fileNameLabel(nullptr)
    , closeButton(nullptr)
    , fileCard(nullptr)
    , selectedLayout(new QVBoxLayout)
    , fileLayout(new QVBoxLayout)
    , mainLayout(new QVBoxLayout(this))
    , iconProvider(new QFileIconProvider)
{
    setAcceptDrops(true);
    mainLayout->setContentsMargins(0, 0, 0, 0);

    // The empty page.
    emptyLayout->setAlignment(Qt::AlignCenter);
    emptyLayout->setSpacing(10);
    emptyLayout->setContentsMargins(25, 25, 25, 25);
    addButton = new DIconButton(DStyle::SP_IncreaseElement, this);
    addButton->setFixedSize(36, 36);
    addButton->setAccessibleName(QStringLiteral("content_applist_addentry_btn"));
    addButton->setFlat(false);
    hintLabel = new DLabel(this);
    hintLabel->setTextFormat(Qt::RichText);
    hintLabel->setAlignment(Qt::AlignCenter);
    hintLabel->setOpenExternalLinks(true);
    hintLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    DFontSizeManager::instance()->bind(hintLabel, DFontSizeManager::T8);
    hintLabel->setForegroundRole(DPalette::PlaceholderText);
    hintLabel->setText(QStringLiteral("<div style='line-height: 1.2;'>%1</div>")
                           .arg(tr("Drag and drop the installation program here,<br/>or click the \" + \" "
                                   "button to add the installation program")));
    emptyLayout->addWidget(addButton, 0, Qt::AlignCenter);
    emptyLayout->addWidget(hintLabel, 1, Qt::Alignment(0xC4));

    // The selected page.
    selectedLayout->setAlignment(Qt::AlignCenter);
    selectedLayout->setSpacing(12);
    fileLayout->setAlignment(Qt::AlignCenter);
    fileLayout->setSpacing(4);
    fileIconLabel = new DLabel(this);
    fileIconLabel->setFixedSize(64, 64);
    fileIconLabel->setAlignment(Qt::AlignCenter);
    fileNameLabel = new DLabel(this);
    fileNameLabel->setAlignment(Qt::AlignCenter);
    fileNameLabel->setElideMode(Qt::ElideMiddle);
    fileNameLabel->setForegroundRole(DPalette::TextTips);
    DFontSizeManager::instance()->bind(fileNameLabel, DFontSizeManager::T6);
    fileLayout->addWidget(fileIconLabel, 0, Qt::AlignCenter);
    fileLayout->addWidget(fileNameLabel, 0, Qt::AlignCenter);
    fileCard = new CustomToolButton(this);
    fileCard->hovered = true;
    fileCard->opacity = 0.5f;
    fileCard->setFixedSize(128, 105);
    // Installing the layout also makes the card the parent of the icon and name labels, which were
    // created as children of the form.
    fileCard->setLayout(fileLayout);
    selectedLayout->addWidget(fileCard);

    closeButton = new QPushButton(this);
    closeButton->setIcon(BuiltinIcons::themeIcon(QStringLiteral("zel_tab_close")));
    closeButton->setFixedSize(32, 32);
    closeButton->setIconSize(QSize(32, 32));
    closeButton->setFlat(true);
    // The button sits in no layout; it is anchored to the card instead. The margins of -16 are
    // half of its 32 pixels, so it straddles the card's top right corner.
    auto *anchors = new DAnchors(closeButton);
    anchors->setLeft(fileCard, Qt::AnchorRight);
    anchors->setLeftMargin(-16);
    anchors->setBottom(fileCard, Qt::AnchorTop);
    anchors->setBottomMargin(-16);

    connect(addButton, &DIconButton::clicked, this, &FileSelectWidget::onAddButtonClicked);
    connect(closeButton, &QPushButton::clicked, this, &FileSelectWidget::onCloseButtonClicked);
    // Must come last, because it shows and hides widgets from both pages.
    showEmptyPage();
}

FileSelectWidget::~FileSelectWidget()
{
    // QFileIconProvider is not a QObject, so no parent deletes it.
    delete iconProvider;
    // Whichever page layout is detached is not owned by the widget.
    if (!emptyLayout->parent())
        delete emptyLayout;
    // The parent test still works here because QWidget deletes its children only after this body
    // has run. The attached layout is left to mainLayout; deleting it is not this destructor's
    // job.
    if (!selectedLayout->parent())
        delete selectedLayout;
}

QString FileSelectWidget::selectedFile() const
{
    return selectedFilePath;
}

// Reads the label, not the stored path, so the result has no directory: after selecting
// /tmp/setup.exe it is "setup.exe".
QString FileSelectWidget::shownFileName() const
{
    return fileNameLabel->text();
}

// Judges a path by its existence, its kind and the text after its last dot, ignoring case; the
// content is not read. "Setup.EXE" and "tool.v2.msi" pass if they are files, while a directory
// named "a.exe" does not.
bool FileSelectWidget::isAcceptedFile(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        return false;
    const QString suffix = info.suffix().toLower();
    return suffix == QLatin1String("exe") || suffix == QLatin1String("msi");
}

// Can be called again while the page is already up: the parent checks keep a layout from being
// removed or added twice. The widgets need their own show and hide calls, since taking a layout
// out of mainLayout leaves its widgets visible.
void FileSelectWidget::showEmptyPage()
{
    // Removing the item also clears the layout's parent, which is what the destructor tests to
    // find the detached page.
    if (selectedLayout->parent() == mainLayout)
        mainLayout->removeItem(selectedLayout);
    if (emptyLayout->parent() != mainLayout) {
        // addLayout() refuses a layout that already has a parent.
        emptyLayout->setParent(nullptr);
        mainLayout->addLayout(emptyLayout);
    }
    addButton->show();
    hintLabel->show();
    fileIconLabel->hide();
    fileNameLabel->hide();
    closeButton->hide();
    fileCard->hide();
}

// Mirror image of showEmptyPage(). selectPath() fills in the name and icon before calling it, so
// the card never appears with the details of the previous file.
void FileSelectWidget::showSelectedPage()
{
    if (emptyLayout->parent() == mainLayout)
        mainLayout->removeItem(emptyLayout);
    if (selectedLayout->parent() != mainLayout) {
        selectedLayout->setParent(nullptr);
        mainLayout->addLayout(selectedLayout);
    }
    addButton->hide();
    hintLabel->hide();
    fileIconLabel->show();
    fileNameLabel->show();
    fileCard->show();
    closeButton->show();
    // The button overlaps the card's corner, so it has to be above it to be seen and clicked
    // whole.
    closeButton->raise();
    fileCard->setFixedSize(128, 105);
}

// The single way in for a new file, used by the dialog and by drops. A rejected path returns
// before anything is changed, so the previous selection stays and no signal is sent.
void FileSelectWidget::selectPath(const QString &path)
{
    if (path.isEmpty()) {
        clearSelection();
        return;
    }
    if (!isAcceptedFile(path))
        return;
    selectedFilePath = path;
    const QFileInfo info(path);
    fileNameLabel->setText(info.fileName());
    QIcon icon = iconProvider->icon(info);
    // Falls back to a generic themed icon when the provider has none for this file.
    if (icon.isNull())
        icon = BuiltinIcons::themeIcon(QStringLiteral("application-x-executable"));
    fileIconLabel->setPixmap(icon.pixmap(QSize(64, 64)));
    showSelectedPage();
    // Emitted last, so a receiver that calls selectedFile() or shownFileName() already gets the
    // new values. Selecting the same path again emits again.
    emit fileSelectionChanged(path);
}

// Announces the cleared state with an empty path, even if nothing was selected before.
void FileSelectWidget::clearSelection()
{
    selectedFilePath.clear();
    showEmptyPage();
    emit fileSelectionChanged(QString());
}

void FileSelectWidget::onAddButtonClicked()
{
    const QString start = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    // The dialog takes its patterns from the parentheses, so a translation has to keep "(*.exe
    // *.msi)" unchanged.
    const QString path = QFileDialog::getOpenFileName(this, QString(), start,
                                                      tr("Windows Application Programs (*.exe *.msi)"));
    // Cancelling returns an empty string, which selectPath() would take as a request to clear; the
    // check keeps the current selection instead.
    if (!path.isEmpty())
        selectPath(path);
}

void FileSelectWidget::onCloseButtonClicked()
{
    clearSelection();
}

// Accepts any drag that carries URLs, because without acceptance here Qt would deliver no drop.
// The files themselves are checked in dropEvent().
void FileSelectWidget::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void FileSelectWidget::dropEvent(QDropEvent *event)
{
    QStringList accepted;
    const QList<QUrl> urls = event->mimeData()->urls();
    for (const QUrl &url : urls) {
        if (!url.isValid())
            continue;
        // A URL that is not a local file gives an empty path, which isAcceptedFile() rejects.
        const QString path = url.toLocalFile();
        if (isAcceptedFile(path))
            accepted.append(path);
    }
    if (accepted.isEmpty()) {
        event->ignore();
        return;
    }
    selectPath(accepted.first());
    event->acceptProposedAction();
}

void FileSelectWidget::paintEvent(QPaintEvent *)
{
    paintDashedFrame(this, itemBackground(), 3, 3);
}

// The labels, the button and the content layout are created without a parent and get one when they
// are placed in the container.
DependencyWarningWidget::DependencyWarningWidget(QWidget *parent)
    : QWidget(parent)
    , iconLabel(new DLabel)
    , textLabel(new DLabel)
    , closeButton(new DIconButton)
    , contentLayout(new QHBoxLayout)
    , closable(false)
    , alert(false)
{
    contentLayout->setContentsMargins(12, 12, 24, 12);
    contentLayout->setSpacing(12);

    iconLabel->setFixedSize(20, 36);
    QIcon warning = BuiltinIcons::themeIcon(QStringLiteral("dialog-warning"));
    // An icon theme may lack this name; the style's own warning icon then takes its place.
    if (warning.isNull())
        warning = style()->standardIcon(QStyle::SP_MessageBoxWarning);
    iconLabel->setPixmap(warning.pixmap(QSize(20, 20), QIcon::Normal, QIcon::Off));
    iconLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    textLabel->setWordWrap(true);
    textLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    textLabel->setForegroundRole(DPalette::TextTips);
    textLabel->setOpenExternalLinks(true);
    // With the format fixed to rich text, whatever setText() receives is read as HTML, so a
    // literal angle bracket or ampersand has to be escaped by the caller.
    textLabel->setTextFormat(Qt::RichText);
    // This call replaces the whole set of flags, so link access must be named next to text
    // selection or the links could no longer be clicked.
    textLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    DFontSizeManager::instance()->bind(textLabel, DFontSizeManager::T7);

    closeButton->setIcon(BuiltinIcons::themeIcon(QStringLiteral("window-close-symbolic")));
    closeButton->setFixedSize(20, 20);
    closeButton->setIconSize(QSize(12, 12));
    closeButton->setFlat(true);
    // Hidden explicitly, so that showing the bar does not bring the button up with it;
    // setClosable(true) reveals it.
    closeButton->setVisible(closable);
    // The click is only passed on as a signal. The bar does not hide itself, so the owner decides
    // what closing means.
    connect(closeButton, &DIconButton::clicked, this, &DependencyWarningWidget::closeClicked);

    auto *container = new QWidget(this);
    container->setLayout(contentLayout);
    contentLayout->addWidget(iconLabel, 0, Qt::AlignTop);
    contentLayout->addWidget(textLabel, 1, Qt::AlignVCenter);
    contentLayout->addWidget(closeButton, 0, Qt::AlignVCenter);
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The container fills the bar, so that the wrapped text gets the height it needs at
    // the bar's width (a long warning grows the bar instead of losing its lines).
    outer->addWidget(container);
}

void DependencyWarningWidget::setText(const QString &text)
{
    textLabel->setText(text);
}

QString DependencyWarningWidget::text() const
{
    return textLabel->text();
}

// Replaces the warning icon set by the constructor. There is no fallback here: a null icon leaves
// the space blank.
void DependencyWarningWidget::setIcon(const QIcon &icon)
{
    iconLabel->setPixmap(icon.pixmap(QSize(20, 20), QIcon::Normal, QIcon::Off));
}

// The tint is not stored; the repaint asks fillColor(), which reads this flag.
void DependencyWarningWidget::setAlert(bool on)
{
    alert = on;
    update();
}

// The flag is kept beside the button's visibility because a child of a hidden bar reports itself
// as not visible, and isClosable() must be right before the bar is shown.
void DependencyWarningWidget::setClosable(bool on)
{
    closable = on;
    closeButton->setVisible(on);
}

// The alert tint is a red at one tenth opacity, so the background shows through. Its alpha is
// about 25 of 255, which raisedBorder() lifts to about 45 for the dashes.
QColor DependencyWarningWidget::fillColor() const
{
    if (alert) {
        QColor red(245, 80, 88);
        red.setAlphaF(0.1);
        return red;
    }
    return itemBackground();
}

QColor DependencyWarningWidget::borderColor(const QColor &fill)
{
    return raisedBorder(fill);
}

void DependencyWarningWidget::paintEvent(QPaintEvent *)
{
    paintDashedFrame(this, fillColor(), 4, 2);
}

// The member text is set here and nowhere else. It is what linkText() and linkClicked() report, so
// a later setText() on the label would change the display but not the link's identity.
LinkLabel::LinkLabel(const QString &linkText, QWidget *parent)
    : DLabel(linkText, parent)
    , text(linkText)
    , hovered(false)
{
    setCursor(Qt::PointingHandCursor);
    updateColor();
}

// The colour is stored in a style sheet, so this has to run after each change of hovered.
void LinkLabel::updateColor()
{
    const DPalette pal = DPaletteHelper::instance()->palette(this);
    QColor c = pal.color(pal.currentColorGroup(), QPalette::Highlight);
    // A factor of 110 divides the brightness by 1.1, for example from 220 to 200.
    if (hovered)
        c = c.darker(110);
    setStyleSheet(QStringLiteral("color: %1;").arg(c.name()));
}

void LinkLabel::enterEvent(QEvent *event)
{
    hovered = true;
    updateColor();
    DLabel::enterEvent(event);
}

void LinkLabel::leaveEvent(QEvent *event)
{
    hovered = false;
    updateColor();
    DLabel::leaveEvent(event);
}

// Fires on press rather than on release. The base class still uses the label after the signal, so
// a receiver must not delete it directly; LinksContainer::removeLink() defers the deletion.
void LinkLabel::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        emit linkClicked(text);
    DLabel::mousePressEvent(event);
}

void LinkLabel::paintEvent(QPaintEvent *event)
{
    // The text is drawn first and the underline goes on top of it.
    DLabel::paintEvent(event);
    if (!hovered)
        return;
    QPainter painter(this);
    const DPalette pal = DPaletteHelper::instance()->palette(this);
    painter.setPen(QPen(pal.color(pal.currentColorGroup(), QPalette::Highlight), 1));
    // The qualified call is needed because the member named text hides the base class function.
    // The line covers just the width of the text, starting at the left edge, not the width of the
    // label.
    const int w = QFontMetrics(font()).horizontalAdvance(DLabel::text());
    painter.drawLine(0, height() - 2, w, height() - 2);
}

LinksContainer::LinksContainer(QWidget *parent)
    : QWidget(parent)
    , flowLayout(new DFlowLayout(this))
{
    flowLayout->setContentsMargins(16, 16, 16, 16);
    flowLayout->setSpacing(8);
    setMinimumHeight(40);
}

// The text serves as the key for removal and for linkClicked(), so a second link with the same
// text, compared with case, is refused with a warning.
void LinksContainer::addLink(const QString &text)
{
    for (const LinkLabel *link : qAsConst(links)) {
        if (link->linkText() == text) {
            qWarning() << "Link with text" << text << "already exists";
            return;
        }
    }
    auto *link = new LinkLabel(text, this);
    connect(link, &LinkLabel::linkClicked, this, &LinksContainer::onLinkClicked);
    flowLayout->addWidget(link);
    links.append(link);
    update();
}

// Returns false if no link has this text. The first match is enough because addLink() admits no
// duplicates.
bool LinksContainer::removeLink(const QString &text)
{
    LinkLabel *found = nullptr;
    for (LinkLabel *link : qAsConst(links)) {
        if (link->linkText() == text) {
            found = link;
            break;
        }
    }
    if (!found)
        return false;
    const int index = flowLayout->indexOf(found);
    // takeAt() hands over the layout item, which the caller must delete. That frees the item only;
    // the label lives on until its own deletion below.
    if (index >= 0)
        delete flowLayout->takeAt(index);
    links.removeOne(found);
    // Hidden at once because the deletion waits for the event loop. The delay matters when a
    // linkClicked() receiver removes the link: the label is then still inside its
    // mousePressEvent().
    found->hide();
    found->deleteLater();
    update();
    return true;
}

// The texts come in the order in which the links were added.
QStringList LinksContainer::linkTexts() const
{
    QStringList texts;
    for (const LinkLabel *link : links)
        texts.append(link->linkText());
    return texts;
}

// Merges the signals of the single labels into one, so the owner connects once and tells the links
// apart by their text.
void LinksContainer::onLinkClicked(const QString &text)
{
    emit linkClicked(text);
}

void LinksContainer::paintEvent(QPaintEvent *)
{
    paintDashedFrame(this, itemBackground(), 4, 2);
}
