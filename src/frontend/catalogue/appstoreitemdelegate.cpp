#include "appstoreitemdelegate.h"

#include "appstoreitemmodel.h"
#include "storeappgrid.h"

#include <core/commonhelpers.h>
#include <widgets/networkimage.h>
#include <runstatebutton.h>
#include <widgets/scorecontainer.h>
#include <widgets/searchwidgets.h>

#include <gui/dguiapplicationhelper.h>
#include <gui/dpalette.h>
#include <gui/dtooltip.h>
#include <widget/dfontsizemanager.h>
#include <widget/dlabel.h>
#include <widget/dstyle.h>

#include <QApplication>
#include <QDebug>
#include <QHBoxLayout>
#include <QIcon>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QtMath>

#include <array>
#include <bitset>
#include <utility>

using Lyr::Gui::DGuiApplicationHelper;
using Lyr::Gui::DPalette;
using Lyr::Widget::DFontSizeManager;
using Lyr::Widget::DLabel;

namespace {

constexpr int tileWidth = 364;
constexpr int tileHeight = 96;
constexpr int tooltipWidth = 350;

// Where a child of the template lies in the template.
QRect rectIn(const QWidget *child, const QWidget *templateWidget)
{
    return QRect(child->mapTo(templateWidget, QPoint(0, 0)), child->size());
}

// A widget of the template rendered as it appears in a tile, on a transparent picture.
QPixmap renderPiece(QWidget *widget, qreal ratio)
{
    QPixmap picture(widget->size() * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    widget->render(&picture, QPoint(0, 0), QRegion(), QWidget::DrawChildren);
    return picture;
}

// The row of stars, each star rendered at its place. A rendering of the row draws only the
// children that have been shown, and the template's stars may not have been yet when the
// pieces are made before the window's first frame.
QPixmap renderStars(scoreContainer *stars, qreal ratio)
{
    QPixmap picture(stars->size() * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    for (starContainer *star : stars->starWidgets())
        painter.drawPixmap(star->pos(), renderPiece(star, ratio));
    return picture;
}

// The state a row's button shows: running wins over installed, installed over being set up.
RunState rowState(const AppStoreItemModel *model, const QModelIndex &index)
{
    if (model->isRunning(index))
        return RunState::Quit;
    if (model->isInstalled(index))
        return RunState::Run;
    if (model->isSetuping(index))
        return RunState::Installing;
    return RunState::Install;
}

void setupTipsLabel(DLabel *label)
{
    label->setForegroundRole(DPalette::TextTips);
    label->setElideMode(Qt::ElideRight);
    label->setWordWrap(false);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    DFontSizeManager::instance()->bind(label, DFontSizeManager::T10);
}

} // namespace

QString compatibilityText(int score)
{
    static const QStringList texts = {
        QObject::tr("No Ratings"),
        QObject::tr("Cannot start after installation"),
        QObject::tr("Only startup after installation"),
        QObject::tr("Some functions are available"),
        QObject::tr("Working well"),
        QObject::tr("Nearly perfect operation"),
    };
    return texts.at(qBound(0, score, 5));
}

HotLabel::HotLabel(QWidget *parent)
    : QLabel(parent)
{
    setFixedSize(22, 11);
    setAccessibleName(QStringLiteral("hotlabel"));
    setScaledContents(true);
    connect(DGuiApplicationHelper::instance(), &DGuiApplicationHelper::themeTypeChanged, this, [this] {
        if (isVisible())
            loadThemePicture();
    });
}

void HotLabel::loadThemePicture()
{
    const bool light = DGuiApplicationHelper::instance()->themeType() == DGuiApplicationHelper::LightType;
    const QString path = light ? QStringLiteral(":/images/hot_label.svg") : QStringLiteral(":/images/hot_label_dark.svg");
    const qreal ratio = devicePixelRatioF();
    QPixmap picture = QIcon(path).pixmap(size() * ratio); // safe-files: a ":/" resource
    picture.setDevicePixelRatio(ratio);
    setPixmap(picture);
}

StoreAppItemUI::StoreAppItemUI(QWidget *parent)
    : AppItemWidgetUI(parent)
    , versionLabel(new DLabel(this))
    , briefLabel(new DLabel(this))
    , hotLabel(new HotLabel(this))
{
    // The width is the grid's (364 where the row has room for it).
    setFixedHeight(tileHeight);
    setMinimumWidth(StoreGridMetrics::minimumTileWidth);
    resize(tileWidth, tileHeight);
    setupTipsLabel(versionLabel);
    setupTipsLabel(briefLabel);
    hotLabel->hide();
    infoText->hide();

    mainLayout->setContentsMargins(10, 6, 10, 6);

    // The name row: the badge stands right behind the name.
    infoLayout->removeWidget(nameLabel);
    auto *nameRow = new QHBoxLayout;
    nameRow->setContentsMargins(0, 0, 0, 0);
    nameRow->setSpacing(6);
    nameRow->addWidget(nameLabel, 0, Qt::AlignLeft);
    nameRow->addWidget(hotLabel, 1, Qt::AlignLeft);
    infoLayout->insertLayout(0, nameRow);

    auto *lines = new QVBoxLayout;
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(0);
    lines->addWidget(versionLabel);
    lines->addWidget(briefLabel);
    infoLayout->addLayout(lines);
}

namespace {

// One text line of a tile, drawn as its elided label draws itself.
struct TileText
{
    QFont font;
    QFontMetrics metrics { QFont() };
    QPalette palette;
    int alignment = 0;
    QStyle *style = nullptr;
    // A line laid out in the font itself: its lead and height.
    qreal lead = 0;
    qreal ascent = 0;
    qreal lineHeight = 0;
    // The resolution the label lays its text out for.
    int dpi = 0;
    // Which printable ASCII characters the font shows, asked once: most texts are made of
    // them alone.
    std::bitset<128> asciiInFont;

    void take(const DLabel *label)
    {
        font = label->font();
        metrics = QFontMetrics(font);
        dpi = label->logicalDpiY();
        asciiInFont.reset();
        for (ushort u = 0x20; u < 0x7f; ++u)
            asciiInFont[u] = metrics.inFont(QChar(u));
        palette = label->palette();
        alignment = int(label->alignment());
        style = label->style();
        const QFontMetricsF exact(font);
        lead = qCeil(qMax<qreal>(0, exact.leading()));
        ascent = exact.ascent();
        lineHeight = lead + exact.ascent() + exact.descent();
    }
    // A single line that the font shows without falling back to another: laid out as
    // every such line is, at the same height.
    bool isPlain(const QString &text) const
    {
        for (const QChar c : text) {
            const ushort u = c.unicode();
            if (u < 0x80 && u >= 0x20 && u != 0x7f) {
                if (!asciiInFont[u])
                    return false;
                continue;
            }
            if (u < 0x20 || (u >= 0x7f && u < 0xa0) || c.isSurrogate() || u == 0x2028 || u == 0x2029
                || !metrics.inFont(c))
                return false;
        }
        return true;
    }
    // The room a label of this text asks for.
    QSize sizeOf(const QString &text) const
    {
        return metrics.boundingRect(QRect(0, 0, 2000, 2000), alignment, text).size();
    }
    // Draws the text; returns the width sizeOf() gives it when drawing found that out
    // (a plain line that fits, laid out at the label's resolution), otherwise -1.
    int draw(QPainter *painter, const QRect &where, const QString &text, bool plain) const
    {
        if (text.isEmpty())
            return -1;
        painter->setFont(font);
        const bool simple = plain && alignment == int(Qt::AlignLeft | Qt::AlignVCenter);
        // Where the label's layout puts the line, without laying it out again.
        const qreal baseline = where.top() + (where.height() - lineHeight) / 2 + lead + ascent;
        if (simple && !text.back().isSpace()) {
            // Shaped once: a text that fits is drawn as laid out here, which is what eliding
            // would have kept and drawing would have shaped again.
            QTextLayout layout(text, font, painter->device());
            layout.setCacheEnabled(true); // the shaped line is drawn below
            QTextOption option;
            option.setWrapMode(QTextOption::NoWrap);
            option.setTextDirection(painter->layoutDirection()); // as drawing a text orders it
            layout.setTextOption(option);
            layout.beginLayout();
            QTextLine line = layout.createLine();
            layout.endLayout();
            if (line.isValid() && line.naturalTextWidth() <= where.width()) {
                painter->setPen(palette.color(QPalette::WindowText));
                line.draw(painter, QPointF(where.left(), baseline - line.ascent()));
                // The label measures the same single line, in whole pixels.
                return painter->device()->logicalDpiY() == dpi ? qCeil(line.naturalTextWidth()) : -1;
            }
        }
        const QString shown = metrics.elidedText(text, Qt::ElideRight, where.width());
        if (!simple) {
            style->drawItemText(painter, where, alignment, palette, true, shown, QPalette::WindowText);
            return -1;
        }
        painter->setPen(palette.color(QPalette::WindowText));
        painter->drawText(QPointF(where.left(), baseline), shown);
        return -1;
    }
};

// Where the pieces of a tile lie, for one kind of row: with or without the badge, and
// with texts of given heights (a line in a fallback font may be taller).
struct TileLayout
{
    QRect name, version, brief, stars, badge;
    // The row the name shares with the badge behind it.
    int nameRowWidth = 0;
    int badgeSpacing = 0;
};

// The contents rectangle of a label, where it draws its text, in the template.
QRect textRectIn(const DLabel *label, const QWidget *templateWidget)
{
    const int margin = label->margin();
    return QRect(rectIn(label, templateWidget).topLeft() + label->contentsRect().topLeft(),
        label->contentsRect().size())
        .adjusted(margin, margin, -margin, -margin);
}

} // namespace

struct AppStoreItemDelegate::TilePieces
{
    // What they were made for.
    QSize size;
    qreal ratio = 0;
    int theme = -1;
    qint64 applicationPalette = 0;
    qint64 tilePalette = 0;
    std::array<qint64, 4> childPalettes {};
    std::array<QFont, 3> labelFonts;
    bool buttonActive = true;

    QPixmap background;
    // The background laid on a plain colour, opaque: copied where drawing the translucent
    // one would blend it over a fill of that colour, to the same pixels.
    QColor opaqueColour;
    QPixmap opaqueBackground;
    QRect icon;
    int iconRadius = 0;
    TileText name, version, brief;
    QHash<quint64, TileLayout> layouts;
    QPixmap badgePicture;
    std::array<QPixmap, 6> starPictures;
    QRect button;
    std::array<QPixmap, 4> buttonPictures;

    bool madeFor(const StoreAppItemUI *tile, const QSize &tileSize, qreal tileRatio) const
    {
        return size == tileSize && ratio == tileRatio
            && theme == DGuiApplicationHelper::instance()->themeType()
            && applicationPalette == QApplication::palette().cacheKey()
            && tilePalette == tile->palette().cacheKey()
            && childPalettes[0] == tile->nameLabel->palette().cacheKey()
            && childPalettes[1] == tile->versionLabel->palette().cacheKey()
            && childPalettes[2] == tile->briefLabel->palette().cacheKey()
            && childPalettes[3] == tile->runButton->palette().cacheKey()
            && labelFonts[0] == tile->nameLabel->font() && labelFonts[1] == tile->versionLabel->font()
            && labelFonts[2] == tile->briefLabel->font() && buttonActive == tile->runButton->isWindowActive();
    }

    const QPixmap &backgroundOn(const QColor &colour)
    {
        if (!colour.isValid())
            return background;
        if (colour != opaqueColour || opaqueBackground.isNull()) {
            QImage laid(background.size(), QImage::Format_ARGB32_Premultiplied);
            laid.setDevicePixelRatio(ratio);
            laid.fill(colour);
            QPainter painter(&laid);
            painter.drawPixmap(0, 0, background);
            painter.end();
            opaqueBackground = QPixmap::fromImage(laid.convertToFormat(QImage::Format_RGB32));
            opaqueColour = colour;
        }
        return opaqueBackground;
    }
};

namespace {

// Lays the hidden template out for a row of these texts, with or without the badge, and
// notes where its pieces lie.
TileLayout layOut(QWidget *base, StoreAppItemUI *tile, qreal ratio, bool hot, const QString &name,
    const QString &version, const QString &brief)
{
    tile->hotLabel->setVisible(true); // beside the name, to measure the spacing
    tile->nameLabel->setText(name);
    tile->versionLabel->setText(version);
    tile->briefLabel->setText(brief);
    const auto settle = [&] {
        // Rendering lays a hidden window out; twice, as the first rendering makes the
        // stars, which asks for another layout.
        QImage scratch(base->size() * ratio, QImage::Format_ARGB32_Premultiplied);
        scratch.setDevicePixelRatio(ratio);
        base->render(&scratch, QPoint(0, 0), QRegion(), QWidget::DrawChildren);
        const QList<QWidget *> children = base->findChildren<QWidget *>();
        for (QWidget *child : children)
            QCoreApplication::sendPostedEvents(child, QEvent::LayoutRequest);
        QCoreApplication::sendPostedEvents(base, QEvent::LayoutRequest);
        base->render(&scratch, QPoint(0, 0), QRegion(), QWidget::DrawChildren);
    };
    settle();
    TileLayout layout;
    layout.badge = rectIn(tile->hotLabel, base);
    layout.badgeSpacing = layout.badge.left() - rectIn(tile->nameLabel, base).right() - 1;
    if (!hot) {
        tile->hotLabel->setVisible(false);
        settle();
    }
    layout.name = textRectIn(tile->nameLabel, base);
    layout.nameRowWidth = rectIn(tile->nameLabel->parentWidget(), base).right() + 1 - layout.name.left();
    layout.version = textRectIn(tile->versionLabel, base);
    layout.brief = textRectIn(tile->briefLabel, base);
    layout.stars = rectIn(tile->stars, base);
    tile->hotLabel->setVisible(false);
    return layout;
}

} // namespace

AppStoreItemDelegate::AppStoreItemDelegate(QObject *parent)
    : TemplateWidgetDelegate(parent)
{
}

AppStoreItemDelegate::~AppStoreItemDelegate() = default;

QSize AppStoreItemDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    // In a grid the tiles fill its rows.
    if (auto *view = qobject_cast<const AppStoreItemListView *>(parent()))
        return QSize(view->tileWidth(), tileHeight);
    return QSize(tileWidth, tileHeight);
}

QWidget *AppStoreItemDelegate::createTemplateWidget() const
{
    auto *wrapper = new QWidget;
    auto *layout = new QVBoxLayout(wrapper);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *tile = new StoreAppItemUI(wrapper);
    layout->addWidget(tile);
    // The stars are made now, while the template is plainly hidden. Made during a rendering,
    // which lets the hidden template pass for shown, each star would be hidden until a
    // queued show runs, and pieces made before the event loop turns had an empty star row.
    tile->stars->starWidgets();
    // The model drives the shared animation clock for the rows it waits for.
    tile->icon->setDrivesAnimation(false);
    if (qobject_cast<AppStoreItemListView *>(parent())) {
        auto *self = const_cast<AppStoreItemDelegate *>(this);
        connect(tile->runButton, &QPushButton::clicked, self, [self, tile] { self->onRunButtonClicked(tile); });
    }
    return wrapper;
}

void AppStoreItemDelegate::updateTemplateWidget(QWidget *widget, const QModelIndex &index) const
{
    auto *view = qobject_cast<QAbstractItemView *>(parent());
    auto *tile = widget ? widget->findChild<StoreAppItemUI *>() : nullptr;
    auto *model = view ? qobject_cast<AppStoreItemModel *>(view->model()) : nullptr;
    if (!tile || !model)
        return;
    const AppStoreViewUtils::StoreAppModelData data = model->appData(index);

    tile->nameLabel->setText(data.getAppName());
    tile->versionLabel->setText(QStringLiteral("%1%2").arg(tr("App Version: "), data.getPackageVersion()));
    tile->briefLabel->setText(data.getBriefInfo());
    const QString description = data.getDescInfo().isEmpty() ? data.getBriefInfo() : data.getDescInfo();
    tile->briefLabel->setToolTip(Lyr::Gui::plainToolTip(wrapText(description, tile, tooltipWidth)));

    const bool hot = data.getRecommend() == 1;
    if (hot && tile->hotLabel->pixmap(Qt::ReturnByValue).isNull())
        tile->hotLabel->loadThemePicture();
    tile->hotLabel->setVisible(hot);

    tile->setStars(data.getScore());
    tile->stars->setToolTip(compatibilityText(data.getScore()));

    const QVariant decoration = index.data(Qt::DecorationRole);
    const QIcon icon = decoration.canConvert<QIcon>() ? decoration.value<QIcon>() : QIcon();
    if (icon.isNull()) {
        tile->icon->setLoading(true);
    } else {
        tile->icon->setLoading(false);
        if (icon.cacheKey() != tile->icon->icon().cacheKey())
            tile->icon->setIcon(icon);
    }

    const RunState state = rowState(model, index);
    if (tile->runButton->state() != state)
        tile->runButton->setState(state);
}

void AppStoreItemDelegate::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (index == hoveredRow() || !paintPieces(painter, option, index)) {
        // The template (or the live tile over the hovered row) is translucent: the colour
        // beneath goes first.
        if (m_paintedOn.isValid())
            painter->fillRect(option.rect, m_paintedOn);
        TemplateWidgetDelegate::paint(painter, option, index);
    }
    if (m_paintedOn.isValid())
        m_paintedRows += option.rect;
}

void AppStoreItemDelegate::setPaintedOn(const QColor &colour)
{
    m_paintedOn = colour.isValid() && colour.alpha() == 255 ? colour : QColor();
    m_paintedRows = QRegion();
}

QRegion AppStoreItemDelegate::takePaintedRows()
{
    return std::exchange(m_paintedRows, QRegion());
}

void AppStoreItemDelegate::paintFromTemplate(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    TemplateWidgetDelegate::paint(painter, option, index);
}

AppStoreItemDelegate::TilePieces *AppStoreItemDelegate::tilePieces(const QSize &size, qreal ratio) const
{
    ensureBaseTemplate();
    QWidget *base = baseTemplateWidget();
    auto *tile = base ? base->findChild<StoreAppItemUI *>() : nullptr;
    if (!tile)
        return nullptr;
    if (m_pieces && m_pieces->madeFor(tile, size, ratio))
        return m_pieces.get();

    auto pieces = std::make_unique<TilePieces>();
    base->resize(size);
    tile->hotLabel->loadThemePicture();
    layOut(base, tile, ratio, false, QString(), QString(), QString());

    pieces->size = size;
    pieces->ratio = ratio;
    pieces->theme = DGuiApplicationHelper::instance()->themeType();
    pieces->applicationPalette = QApplication::palette().cacheKey();
    pieces->tilePalette = tile->palette().cacheKey();
    pieces->childPalettes = { tile->nameLabel->palette().cacheKey(), tile->versionLabel->palette().cacheKey(),
        tile->briefLabel->palette().cacheKey(), tile->runButton->palette().cacheKey() };
    pieces->labelFonts = { tile->nameLabel->font(), tile->versionLabel->font(), tile->briefLabel->font() };
    pieces->buttonActive = tile->runButton->isWindowActive();

    // The tile alone paints its background.
    pieces->background = QPixmap(size * ratio);
    pieces->background.setDevicePixelRatio(ratio);
    pieces->background.fill(Qt::transparent);
    tile->render(&pieces->background, tile->mapTo(base, QPoint(0, 0)), QRegion(), {});

    pieces->icon = rectIn(tile->icon, base);
    pieces->iconRadius = Lyr::Widget::DStyle::frameRadius(tile->icon);
    pieces->name.take(tile->nameLabel);
    pieces->version.take(tile->versionLabel);
    pieces->brief.take(tile->briefLabel);
    pieces->badgePicture = renderPiece(tile->hotLabel, ratio);
    for (int score = 0; score < int(pieces->starPictures.size()); ++score) {
        tile->setStars(score);
        pieces->starPictures[score] = renderStars(tile->stars, ratio);
    }
    pieces->button = rectIn(tile->runButton, base);
    const RunState state = tile->runButton->state();
    for (int i = 0; i < int(pieces->buttonPictures.size()); ++i) {
        tile->runButton->setState(RunState(i));
        pieces->buttonPictures[i] = renderPiece(tile->runButton, ratio);
    }
    tile->runButton->setState(state);
    m_pieces = std::move(pieces);
    ++m_piecesMade;
    return m_pieces.get();
}

void AppStoreItemDelegate::prepareTiles(const QSize &size, qreal ratio) const
{
    if (size.isValid())
        tilePieces(size, ratio);
}

bool AppStoreItemDelegate::paintPieces(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    auto *view = qobject_cast<QAbstractItemView *>(parent());
    auto *model = view ? qobject_cast<AppStoreItemModel *>(view->model()) : nullptr;
    if (!model || !painter->device() || option.direction == Qt::RightToLeft)
        return false;
    const qreal ratio = painter->device()->devicePixelRatioF();
    TilePieces *pieces = tilePieces(option.rect.size(), ratio);
    if (!pieces)
        return false;
    const AppStoreViewUtils::StoreAppModelData data = model->appData(index);
    const QString name = data.getAppName();
    const QString version = QStringLiteral("%1%2").arg(tr("App Version: "), data.getPackageVersion());
    // The labels show these as plain text, as they are drawn here: a name that looks like
    // markup is drawn as written.
    const QString brief = data.getBriefInfo();
    // The live template is made on the first paint, as rows rendered from the template do.
    ensureHoveredTemplate();

    // Rows of texts in the labels' own fonts share a layout; a text that falls back to
    // another font may make its line taller.
    const bool hot = data.getRecommend() == 1;
    const bool plainName = pieces->name.isPlain(name);
    const bool plainVersion = pieces->version.isPlain(version);
    const bool plainBrief = pieces->brief.isPlain(brief);
    const auto lineKind = [](const TileText &text, const QString &line, bool plain) -> quint64 {
        return plain ? 0 : quint64(quint16(text.sizeOf(line).height()) + 1);
    };
    const quint64 kind = quint64(hot) | lineKind(pieces->name, name, plainName) << 1
        | lineKind(pieces->version, version, plainVersion) << 18
        | lineKind(pieces->brief, brief, plainBrief) << 35;
    auto layout = pieces->layouts.constFind(kind);
    if (layout == pieces->layouts.constEnd()) {
        // Kinds are few (fonts and line counts); a flood of odd texts starts afresh.
        if (pieces->layouts.size() >= 64)
            pieces->layouts.clear();
        QWidget *base = baseTemplateWidget();
        layout = pieces->layouts.insert(
            kind, layOut(base, base->findChild<StoreAppItemUI *>(), ratio, hot, name, version, brief));
    }

    painter->save();
    painter->translate(option.rect.topLeft());
    painter->drawPixmap(0, 0, pieces->backgroundOn(m_paintedOn));

    const QVariant decoration = index.data(Qt::DecorationRole);
    const QIcon icon = decoration.canConvert<QIcon>() ? decoration.value<QIcon>() : QIcon();
    painter->save();
    painter->translate(pieces->icon.topLeft());
    NetworkImageLabel::paintImage(painter, pieces->icon.size(), icon, icon.isNull(), pieces->iconRadius);
    painter->restore();

    // The name keeps the width it asks for, as far as its row (less the badge) allows; it
    // is elided to that room either way.
    QRect nameRect = layout->name;
    const int nameRoom = layout->nameRowWidth - (hot ? layout->badgeSpacing + layout->badge.width() : 0);
    nameRect.setWidth(nameRoom);
    const int drawnWidth = pieces->name.draw(painter, nameRect, name, plainName);
    if (hot) {
        const int nameWidth = qMin(drawnWidth >= 0 ? drawnWidth : pieces->name.sizeOf(name).width(), nameRoom);
        painter->drawPixmap(
            nameRect.left() + nameWidth + layout->badgeSpacing, layout->badge.top(), pieces->badgePicture);
    }
    pieces->version.draw(painter, layout->version, version, plainVersion);
    pieces->brief.draw(painter, layout->brief, brief, plainBrief);

    const int score = qBound(0, data.getScore(), int(pieces->starPictures.size()) - 1);
    painter->drawPixmap(layout->stars.topLeft(), pieces->starPictures[score]);
    painter->drawPixmap(pieces->button.topLeft(), pieces->buttonPictures[int(rowState(model, index))]);
    painter->restore();
    return true;
}

void AppStoreItemDelegate::onRunButtonClicked(StoreAppItemUI *tile)
{
    auto *view = qobject_cast<AppStoreItemListView *>(parent());
    const QModelIndex index = hoveredRow();
    if (!view || !index.isValid())
        return;
    switch (tile->runButton->state()) {
    case RunState::Run:
        qInfo() << "start clicked";
        emit view->appStarted(index);
        break;
    case RunState::Quit:
        emit view->appStoped(index);
        break;
    case RunState::Install:
        emit view->appSetup(index);
        break;
    case RunState::Installing:
        break;
    }
}
