/*
 * Builds the page where a user picks a Windows application from a local file, a download address
 * or an unpacked folder. A click on a tab row is turned into a call of one of the three select
 * methods, which swaps the tab icons and brings the page with the same number to the front. The
 * file and folder pages each hold a two-page stack of their own: page 0 is the drop area, page 1
 * the tile of the chosen item. A drop and a dialog both end in showFile(), which hands the path to
 * the tile and so starts its check; the tile's delete signal leads back to page 0. Run is passed
 * to whichever page is in front.
 */
#include "addappswidget.h"

#include "addfilewidget.h"

#include <widgets/builtinicons.h>

#include <gui/dguiapplicationhelper.h>
#include <gui/dpalette.h>
#include <widget/dfontsizemanager.h>
#include <widget/dlabel.h>
#include <widget/dlistview.h>
#include <widget/dpalettehelper.h>

#include <QDebug>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLineEdit>
#include <QMimeData>
#include <QMimeDatabase>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QUrl>
#include <QVBoxLayout>

using Lyr::Gui::DGuiApplicationHelper;
using Lyr::Gui::DPalette;
using Lyr::Widget::DFontSizeManager;
using Lyr::Widget::DLabel;

namespace {

// The order is the tab order: 0 local file, 1 online file, 2 portable folder. The selected icons
// below use the same order, so a tab added to one list needs an entry at the same place in the
// other.
const QStringList &defaultIcons()
{
    static const QStringList icons { QStringLiteral(":/images/localfile_default.svg"),
        QStringLiteral(":/images/onlinedown_default.svg"), QStringLiteral(":/images/greenfile_default.svg") };
    return icons;
}

const QStringList &selectedIcons()
{
    static const QStringList icons { QStringLiteral(":/images/localfile.svg"),
        QStringLiteral(":/images/onlinedown.svg"), QStringLiteral(":/images/greenfile.svg") };
    return icons;
}

DLabel *tipsLabel(const QString &text, QWidget *parent)
{
    auto *label = new DLabel(text, parent);
    DFontSizeManager::instance()->bind(label, DFontSizeManager::T8, 0);
    label->setForegroundRole(DPalette::TextTips);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// A label showing the picture of our resources at `path` (":/...").
DLabel *pictureLabel(const QString &path, QWidget *parent)
{
    auto *label = new DLabel(parent);
    label->setFixedSize(154, 154);
    // The application-wide ratio is read once, when the label is built, so the picture is not
    // rendered again if the ratio changes later.
    const qreal ratio = qApp->devicePixelRatio();
    QPixmap pixmap = QIcon(path).pixmap(QSize(154, 154) * ratio); // safe-files: a ":/" resource
    // Tells Qt how dense the pixels are. At a ratio of 2 the pixmap is requested at 308 by 308
    // pixels, and this makes it count as 154 by 154, the label's fixed size; without it the
    // picture would be taken for twice that size and cut off.
    pixmap.setDevicePixelRatio(ratio);
    label->setPixmap(pixmap);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// The dashed rounded frame of a source page.
void paintSourceFrame(QWidget *page)
{
    // The colour is looked up at each paint, so a changed palette shows with the next repaint. The
    // border is a darker shade of the button colour and the fill is the same colour at alpha 100
    // of 255.
    const QColor base = Lyr::Widget::DPaletteHelper::instance()->palette(page).color(QPalette::Button);
    QPainter painter(page);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(base.darker(120), 1.0, Qt::DashLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    QColor fill = base;
    fill.setAlpha(100);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(0, 0, page->width(), page->height()), 8, 8);
}

// The icon of an item by its MIME type, found by name. The type's icon name may come from
// a MIME package a program registered for the user: it is looked up only as a plain name.
QPixmap itemPixmap(const QString &name)
{
    // The local page passes a bare file name and the portable page a full folder path, which Qt
    // can recognise as a directory.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(name);
    QIcon icon = BuiltinIcons::themeIcon(type.iconName());
    // Goes from the most specific icon to the most general: the type's own, then its generic
    // family, then a plain executable. If the last one is missing too, the result is a null
    // pixmap, which the tile turns into an empty transparent picture.
    if (icon.isNull())
        icon = BuiltinIcons::themeIcon(type.genericIconName());
    if (icon.isNull())
        icon = BuiltinIcons::themeIcon(QStringLiteral("application-x-executable"));
    return icon.pixmap(QSize(256, 256), QIcon::Normal, QIcon::Off);
}

// The drop area of a source page: hint, picture, drag text and the add button.
QWidget *dropArea(QWidget *page, DLabel *hint, DLabel *picture, DLabel *drag, QPushButton *add)
{
    // The layout makes the passed widgets children of this area, although they were created as
    // children of the page. The area does not accept drops itself, so a drag over it is delivered
    // to the page, where setAcceptDrops() switches dropping on and off.
    auto *area = new QWidget(page);
    auto *layout = new QVBoxLayout(area);
    layout->addSpacing(30);
    layout->addWidget(hint, 0, Qt::AlignHCenter);
    layout->addSpacing(40);
    layout->addWidget(picture, 0, Qt::AlignHCenter);
    layout->addSpacing(20);
    layout->addWidget(drag, 0, Qt::AlignHCenter);
    layout->addSpacing(40);
    auto *row = new QHBoxLayout;
    row->addWidget(add, 0, Qt::AlignHCenter);
    layout->addLayout(row);
    layout->addStretch();
    return area;
}

} // namespace

// ---- CustomStyleItemDelegate

QSize CustomStyleItemDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    // The size is fixed and the item's own size hint role is not consulted. Of the 136 pixels
    // paint() uses the upper 116 and leaves 20 as the gap to the next row.
    return QSize(116, 136);
}

void CustomStyleItemDelegate::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (!index.isValid() || !index.model()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // Works on a copy because the option is const. initStyleOption() fills in the item's values,
    // among them a decoration size reduced to what the icon can deliver.
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    // Moving the bottom edge up by 20 takes the gap out of the area for highlight, icon and title:
    // a row 136 high leaves 116.
    opt.rect.setBottom(opt.rect.bottom() - 20);
    const QRect rect = opt.rect;

    const QVariant decoration = index.data(Qt::DecorationRole);
    const QIcon icon = decoration.canConvert<QIcon>() ? decoration.value<QIcon>() : QIcon();
    const QString text = index.data(Qt::DisplayRole).toString();
    QSize iconSize = opt.decorationSize;
    // An item without a usable decoration size gets the size the icon would have in the whole row,
    // measured with the untouched option.rect.
    if (iconSize.width() < 1 || iconSize.height() < 1)
        iconSize = icon.actualSize(option.rect.size(), QIcon::Normal, QIcon::Off);

    const QFontMetrics metrics = painter->fontMetrics();
    const int f = metrics.height();
    const int w = iconSize.width();
    const int h = iconSize.height();
    // Icon and title are centred as one block. With an 80 pixel icon, a font height of 20 and a
    // row 116 wide, the block is 20 + 80 + 5 = 105 high, top is (116 - 105) / 2 = 5, iconLeft is
    // 18, and the title starts at 5 + 80 = 85. The extra 5 pixels therefore lie below the title,
    // not between it and the icon.
    const int blockHeight = f + h + 5;
    const int top = (rect.height() - blockHeight) / 2;
    const int iconLeft = (rect.width() - w) / 2;
    const int textLeft = (rect.width() - metrics.horizontalAdvance(text)) / 2;

    // The painter is shared with the view and the rest of this method, so the pen, brush and
    // render hint set here are undone by restore(). Otherwise the title would be drawn without a
    // pen.
    auto fillBackground = [&](const QColor &color) {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(color);
        painter->drawRoundedRect(rect, 6, 6);
        painter->restore();
    };
    // Selection is tested first, so a selected row keeps its highlight while the mouse is over it.
    // The highlight colour is nearly transparent on the light theme and half transparent
    // otherwise.
    if (opt.state & QStyle::State_Selected) {
        QColor color
            = DGuiApplicationHelper::instance()->applicationPalette().color(QPalette::Highlight).darker(120);
        color.setAlphaF(
            DGuiApplicationHelper::instance()->themeType() == DGuiApplicationHelper::LightType ? 0.1 : 0.5);
        fillBackground(color);
    } else if (opt.state & QStyle::State_MouseOver) {
        fillBackground(QColor(190, 190, 190, 100));
    }

    icon.paint(painter, QRect(rect.left() + iconLeft, rect.top() + top, w, h), Qt::AlignCenter, QIcon::Normal,
        QIcon::Off);
    // The title is centred through the rectangle's left edge, not through a flag: textLeft is half
    // the free width, and with vertical centring alone the text starts at that edge.
    painter->drawText(
        QRect(rect.left() + textLeft, rect.top() + top + h, rect.width(), f), Qt::AlignVCenter, text);
}

// ---- AddLocalFileWidget

AddLocalFileWidget::AddLocalFileWidget(QWidget *parent)
    : QWidget(parent)
    , m_pictureLabel(pictureLabel(QStringLiteral(":/images/upload_localfile.svg"), this))
    , m_hintLabel(tipsLabel(tr("支持本地exe应用(exe、msi、yml)格式"), this))
    , m_dragLabel(tipsLabel(tr("拖拽文件至此或"), this))
    , m_addButton(new QPushButton(tr("添加本地文件"), this))
    , m_tile(new AddFileWidget(this))
    , m_stack(new QStackedWidget(this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    m_addButton->setFixedSize(141, 36);
    // The order of the two pages matters: showFile() and slotDeleteFile() switch between them by
    // number, 0 for the drop area and 1 for the tile, and currentPage() reports that number.
    m_stack->addWidget(dropArea(this, m_hintLabel, m_pictureLabel, m_dragLabel, m_addButton));
    m_stack->addWidget(m_tile);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_stack);
    setAcceptDrops(true);

    connect(m_addButton, &QPushButton::clicked, this, &AddLocalFileWidget::onBtnAddLocalFileClicked);
    connect(m_tile, &AddFileWidget::deleteFile, this, &AddLocalFileWidget::slotDeleteFile);
}

int AddLocalFileWidget::currentPage() const
{
    return m_stack->currentIndex();
}

void AddLocalFileWidget::execBtnRun()
{
    qDebug() << "AddLocalFileWidget::execBtnRun";
}

bool AddLocalFileWidget::isSupportedFile(const QString &path)
{
    // The test ignores case and looks at the path text only; the file is not opened. An empty path
    // matches none of the endings and is refused.
    for (const char *ending : { ".exe", ".msi", ".yml" }) {
        if (path.contains(QLatin1String(ending), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

void AddLocalFileWidget::onBtnAddLocalFileClicked()
{
    qDebug() << "onBtnAddLocalFileClicked";
    QFileDialog dialog(this);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilter(tr("安装程序、应用程序打包脚本(*.exe *.msi *.yml)"));
    // The dialog runs its own event loop inside the click handler, so the button is released
    // first; otherwise it could stay drawn as pressed while the dialog is open.
    m_addButton->setDown(false);
    const int result = dialog.exec();
    // Brings the window back to the front after the dialog, whether a file was accepted or not.
    window()->activateWindow();
    // Cancelling leaves the stored path and the page on show as they were.
    if (result != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    m_FilePath = dialog.selectedFiles().constFirst();
    m_FileName = QFileInfo(m_FilePath).fileName();
    showFile();
}

// Common end of the dialog and the drop; both must have set m_FilePath and m_FileName before.
// Dropping is switched off while an item is shown, and slotDeleteFile() switches it on again.
void AddLocalFileWidget::showFile()
{
    setAcceptDrops(false);
    // The path must be set before setFile(), because setFile() emits the signal that starts the
    // check, and the check takes its copy of the path at that moment. In the reverse order it
    // would look at the previous item.
    m_tile->setCheckPath(m_FilePath);
    m_tile->setFile(itemPixmap(m_FileName), m_FileName);
    m_stack->setCurrentIndex(1);
}

void AddLocalFileWidget::slotDeleteFile()
{
    setAcceptDrops(true);
    // Leaving page 1 hides the tile, and its hide event also removes the delete badge, which is a
    // child of the window and would not vanish with the stack page.
    m_stack->setCurrentIndex(0);
}

void AddLocalFileWidget::paintEvent(QPaintEvent *event)
{
    // The frame's painter is local to the helper and has ended before the base class handler runs.
    // The child widgets are painted afterwards, on top of the frame.
    paintSourceFrame(this);
    QWidget::paintEvent(event);
}

void AddLocalFileWidget::dragEnterEvent(QDragEnterEvent *event)
{
    // Any drag with URLs is let in here; which kind of item is taken is decided in dropEvent().
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void AddLocalFileWidget::dropEvent(QDropEvent *event)
{
    if (!event->mimeData()->hasUrls())
        return;
    // Only the first URL of a drop is used. A URL that is not a local file gives an empty path,
    // which the check below turns down.
    const QString path = event->mimeData()->urls().constFirst().toLocalFile();
    if (!isSupportedFile(path)) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    m_FilePath = path;
    m_FileName = QFileInfo(path).fileName();
    showFile();
}

// ---- AddOnlineFileWidget

AddOnlineFileWidget::AddOnlineFileWidget(QWidget *parent)
    : QWidget(parent)
    , m_pictureLabel(pictureLabel(QStringLiteral(":/images/upload_onlinefile.svg"), this))
    , m_hintLabel(tipsLabel(tr("如：") + QStringLiteral("https://example.com/downloads/setup.exe"), this))
    , m_lineEdit(new QLineEdit(this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    m_lineEdit->setPlaceholderText(tr("请输入在线文件下载地址"));
    m_lineEdit->setClearButtonEnabled(true);
    m_lineEdit->setFixedSize(370, 36);
    m_lineEdit->setAlignment(Qt::AlignCenter);

    auto *layout = new QVBoxLayout(this);
    layout->addSpacing(80);
    layout->addWidget(m_pictureLabel, 0, Qt::AlignHCenter);
    layout->addSpacing(20);
    layout->addWidget(m_lineEdit, 0, Qt::AlignHCenter);
    layout->addSpacing(10);
    layout->addWidget(m_hintLabel, 0, Qt::AlignHCenter);
    layout->addSpacing(20);
    layout->addStretch();

    connect(m_lineEdit, &QLineEdit::textChanged, this, &AddOnlineFileWidget::onlinePathChanged);
}

void AddOnlineFileWidget::execBtnRun()
{
    qDebug() << "AddOnlineFileWidget::execBtnRun";
}

void AddOnlineFileWidget::onlinePathChanged(QString onlinepath)
{
    // Runs on every change of the line edit, so the address is up to date without a confirm step.
    // The clear button stores an empty string, and the text is not checked here.
    m_OnlinePath = onlinepath;
}

void AddOnlineFileWidget::paintEvent(QPaintEvent *event)
{
    paintSourceFrame(this);
    QWidget::paintEvent(event);
}

// ---- AddGreenFileWidget

AddGreenFileWidget::AddGreenFileWidget(QWidget *parent)
    : QWidget(parent)
    , m_pictureLabel(pictureLabel(QStringLiteral(":/images/upload_greenfile.svg"), this))
    , m_hintLabel(tipsLabel(tr("请上传解压后的绿色软件"), this))
    , m_dragLabel(tipsLabel(tr("拖拽文件至此或"), this))
    , m_addButton(new QPushButton(tr("添加本地目录"), this))
    , m_tile(new AddFileWidget(this))
    , m_stack(new QStackedWidget(this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    m_addButton->setFixedSize(141, 36);
    // Same page numbers as on the local page: 0 is the drop area, 1 the tile.
    m_stack->addWidget(dropArea(this, m_hintLabel, m_pictureLabel, m_dragLabel, m_addButton));
    m_stack->addWidget(m_tile);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_stack);
    setAcceptDrops(true);

    connect(m_addButton, &QPushButton::clicked, this, &AddGreenFileWidget::onBtnAddGreenFileClicked);
    connect(m_tile, &AddFileWidget::deleteFile, this, &AddGreenFileWidget::slotDeleteFile);
}

int AddGreenFileWidget::currentPage() const
{
    return m_stack->currentIndex();
}

void AddGreenFileWidget::execBtnRun()
{
    qDebug() << "AddGreenFileWidget::execBtnRun";
}

void AddGreenFileWidget::onBtnAddGreenFileClicked()
{
    qDebug() << "onBtnAddGreenFileClicked";
    QFileDialog dialog(this);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    m_addButton->setDown(false);
    const int result = dialog.exec();
    window()->activateWindow();
    // A cancelled dialog keeps the earlier folder and the page on show.
    if (result != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    m_FolderPath = dialog.selectedFiles().constFirst();
    qDebug() << "m_FolderPath " << m_FolderPath;
    showFile();
}

void AddGreenFileWidget::showFile()
{
    setAcceptDrops(false);
    // Same order as on the local page: the path first, since setFile() starts the check that reads
    // it. The full folder path also serves as the tile's text, where the label shortens it in the
    // middle if it is too long.
    m_tile->setCheckPath(m_FolderPath);
    m_tile->setFile(itemPixmap(m_FolderPath), m_FolderPath);
    m_stack->setCurrentIndex(1);
}

void AddGreenFileWidget::slotDeleteFile()
{
    setAcceptDrops(true);
    m_stack->setCurrentIndex(0);
}

void AddGreenFileWidget::paintEvent(QPaintEvent *event)
{
    paintSourceFrame(this);
    QWidget::paintEvent(event);
}

void AddGreenFileWidget::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void AddGreenFileWidget::dropEvent(QDropEvent *event)
{
    if (!event->mimeData()->hasUrls())
        return;
    const QString path = event->mimeData()->urls().constFirst().toLocalFile();
    // The counterpart of the local page's test: a URL without a local path and a regular file are
    // both refused, and the chosen folder stays unchanged.
    if (path.isEmpty() || !QFileInfo(path).isDir()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    m_FolderPath = path;
    showFile();
}

// ---- AddAppsHelperWidget

AddAppsHelperWidget::AddAppsHelperWidget(QWidget *parent)
    : QWidget(parent)
    , m_tabList(new Lyr::Widget::DListView(this))
    , m_tabModel(new QStandardItemModel(this))
    , m_pageStack(new QStackedWidget(this))
    , m_runButton(new QPushButton(tr("运行"), this))
    , m_localPage(new AddLocalFileWidget(this))
    , m_onlinePage(new AddOnlineFileWidget(this))
    , m_greenPage(new AddGreenFileWidget(this))
{
    m_tabList->setFrameShape(QFrame::NoFrame);
    m_tabList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Setting the model also gives the view its selection model, which selectTab() requires;
    // without one it returns before changing anything.
    m_tabList->setModel(m_tabModel);
    m_tabList->setIconSize(QSize(80, 80));
    m_tabList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Three rows of 136 pixels make 408, which fits into 500, so the tabs can do without the
    // scroll bar that is switched off above.
    m_tabList->setFixedHeight(500);
    m_tabList->setSelectionMode(QAbstractItemView::SingleSelection);
    // A view does not take ownership of its delegate; the list as parent is what deletes it.
    m_tabList->setItemDelegate(new CustomStyleItemDelegate(m_tabList));
    m_tabList->setFixedWidth(116);
    m_tabList->setAccessibleName(QStringLiteral("addapps_tablist"));

    // The numbers given by this order are used by the select methods and by the switch in
    // onBtnRunClicked(), and they match the tab rows. Change them together.
    m_pageStack->addWidget(m_localPage);
    m_pageStack->addWidget(m_onlinePage);
    m_pageStack->addWidget(m_greenPage);

    auto *left = new QWidget(this);
    auto *leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->addWidget(m_tabList);

    // The suggested action of the page.
    m_runButton->setDefault(true);
    m_runButton->setFixedSize(150, 40);

    auto *row = new QWidget(this);
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(10);
    rowLayout->addWidget(left);
    rowLayout->addWidget(m_pageStack, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(row);
    layout->addSpacing(10);
    layout->addWidget(m_runButton, 0, Qt::AlignRight | Qt::AlignBottom);

    connect(m_runButton, &QPushButton::clicked, this, &AddAppsHelperWidget::onBtnRunClicked);
    // Only a click on a row switches tabs; keyboard moves of the selection do not.
    connect(m_tabList, &QAbstractItemView::clicked, this, [this](const QModelIndex &index) {
        if (index.row() < 0 || index.row() >= m_tabEntries.size())
            return;
        // The row number is also the index into m_tabEntries, as the constructor appends the rows
        // in that order. The call stays in the widget's thread, so the automatic connection type
        // makes it a direct call.
        m_tabEntries.at(index.row()).method.invoke(this, Qt::AutoConnection);
    });

    // QT_TR_NOOP only marks the titles for the translation tools; the tr() call in the loop does
    // the actual lookup.
    const char *const titles[] = { QT_TR_NOOP("本地文件"), QT_TR_NOOP("在线文件"), QT_TR_NOOP("绿色文件") };
    // These strings must match the Q_INVOKABLE declarations exactly, including the empty
    // parentheses. After a rename indexOfMethod() would return -1, the entry would hold an invalid
    // method, and a click on the tab would do nothing, with no compile error.
    const char *const methods[]
        = { "onSelectLocalFileClicked()", "onSelectOnlineFileClicked()", "onSelectGreenFileClicked()" };
    QList<TabEntry> entries;
    for (int tab = 0; tab < 3; ++tab) {
        const QMetaObject *meta = metaObject();
        entries << TabEntry { defaultIcons().at(tab), tr(titles[tab]),
            meta->method(meta->indexOfMethod(methods[tab])) };
    }
    m_tabEntries = entries;
    for (const TabEntry &entry : qAsConst(m_tabEntries)) {
        auto *item = new QStandardItem;
        item->setData(QIcon(entry.defaultIcon), Qt::DecorationRole);
        item->setData(entry.title, Qt::DisplayRole);
        item->setData(QSize(116, 116), Qt::SizeHintRole);
        item->setData(QBrush(Qt::transparent), Qt::BackgroundRole);
        // The model takes ownership of the item.
        m_tabModel->appendRow(item);
    }
    // Has to come after the rows are appended, because selectTab() uses the model items without a
    // null test.
    onSelectLocalFileClicked();
}

QString AddAppsHelperWidget::tabIcon(int tab, bool selected)
{
    // value() returns an empty string for a tab number outside the lists, where at() would assert.
    return (selected ? selectedIcons() : defaultIcons()).value(tab);
}

void AddAppsHelperWidget::selectTab(int index)
{
    if (!m_tabList->selectionModel())
        return;
    m_tabModel->item(index)->setData(QIcon(tabIcon(index, true)), Qt::DecorationRole);
    // The guard matters for the first call from the constructor and for a click on the current
    // tab: both numbers are equal then, and the default icon would overwrite the selected one just
    // set.
    if (index != m_CurrentTab)
        m_tabModel->item(m_CurrentTab)->setData(QIcon(tabIcon(m_CurrentTab, false)), Qt::DecorationRole);
    // Updated last, since the lines above still need the number of the tab being left. The view's
    // selection is not touched here, only icons and this number.
    m_CurrentTab = index;
}

void AddAppsHelperWidget::onSelectLocalFileClicked()
{
    qDebug() << "onSelectLocalFileClicked";
    selectTab(0);
    m_pageStack->setCurrentIndex(0);
}

void AddAppsHelperWidget::onSelectOnlineFileClicked()
{
    qDebug() << "onSelectOnlineFileClicked";
    selectTab(1);
    m_pageStack->setCurrentIndex(1);
}

void AddAppsHelperWidget::onSelectGreenFileClicked()
{
    qDebug() << "onSelectGreenFileClicked";
    selectTab(2);
    m_pageStack->setCurrentIndex(2);
}

void AddAppsHelperWidget::onBtnRunClicked()
{
    // Goes by the page in front and not by m_CurrentTab. The default branch covers the -1 an empty
    // stack reports.
    switch (m_pageStack->currentIndex()) {
    case 0:
        m_localPage->execBtnRun();
        break;
    case 1:
        m_onlinePage->execBtnRun();
        break;
    case 2:
        m_greenPage->execBtnRun();
        break;
    default:
        break;
    }
}

// ---- AddAppsWidget

AddAppsWidget::AddAppsWidget(QWidget *parent)
    : QWidget(parent)
    , m_helper(new AddAppsHelperWidget(this))
{
    setAccessibleName(QStringLiteral("addappswidget"));
    auto *title = new DLabel(tr("添加应用"), this);
    title->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    DFontSizeManager::instance()->bind(title, DFontSizeManager::T5, QFont::DemiBold);
    title->setForegroundRole(DPalette::TextTitle);
    auto *description = new DLabel(tr("可尝试任意添加windows应用文件，即可在PELM系统运行"), this);
    description->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    DFontSizeManager::instance()->bind(description, DFontSizeManager::T8, 0);
    description->setForegroundRole(DPalette::TextTips);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(title, 0, Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(description, 0, Qt::AlignLeft | Qt::AlignTop);
    layout->addSpacing(10);
    layout->addWidget(m_helper);
    // The stretch takes up spare height, so the title, description and tabs stay at the top when
    // the window grows.
    layout->addStretch();
}
