#include "sidebarview.h"

#include "builtinicons.h"

#include <gui/dguiapplicationhelper.h>
#include <widget/dpalettehelper.h>

#include <QApplication>
#include <QCursor>
#include <QPainter>
#include <QStandardItemModel>

using Lyr::Gui::DGuiApplicationHelper;
using Lyr::Gui::DPalette;
using Lyr::Widget::DPaletteHelper;

namespace {
bool isDarkTheme()
{
    return DGuiApplicationHelper::instance()->themeType() == DGuiApplicationHelper::DarkType;
}
} // namespace

SidebarView::SidebarView(QWidget *parent)
    : QTreeView(parent)
{
    setFrameShape(QFrame::NoFrame);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setRootIsDecorated(false);
    setIndentation(0);
    setHeaderHidden(true);
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    setItemDelegate(new SideBarItemDelegate(this));
}

SideBarItemDelegate::SideBarItemDelegate(QAbstractItemView *parent)
    : DStyledItemDelegate(parent)
{
}

QSize SideBarItemDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return QSize(160, 38);
}

void SideBarItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                const QModelIndex &index) const
{
    if (!index.isValid()) {
        DStyledItemDelegate::paint(painter, option, index);
        return;
    }
    painter->save();
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    painter->setRenderHint(QPainter::Antialiasing);

    const QWidget *view = option.widget;
    const DPalette pa = DPaletteHelper::instance()->palette(view);
    QColor base = view ? view->palette().color(QPalette::Base) : QApplication::palette().color(QPalette::Base);
    if (isDarkTheme())
        base = DGuiApplicationHelper::adjustColor(base, 5, 0);

    const auto *model = qobject_cast<const QStandardItemModel *>(index.model());
    QStandardItem *item = model ? model->itemFromIndex(index) : nullptr;
    if (!item) {
        DStyledItemDelegate::paint(painter, option, index);
        painter->restore();
        return;
    }

    QRect rowRect = opt.rect;
    if (qApp->devicePixelRatio() > 1.0)
        rowRect.adjust(0, 1, 0, -1);
    const QRect bgRect = rowRect.adjusted(10, 0, -10, 0);

    const bool group = item->hasChildren();
    const bool selected = opt.state & QStyle::State_Selected;
    const bool hovered = opt.state & QStyle::State_MouseOver;
    const bool enabled = opt.state & QStyle::State_Enabled;
    const bool active = opt.state & QStyle::State_Active;

    QIcon::Mode mode;
    if (selected && !group) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(option.palette.color(QPalette::Active, QPalette::Highlight));
        painter->drawRoundedRect(bgRect, 8, 8);
        mode = QIcon::Selected;
    } else {
        if (hovered) {
            if (group) {
                const auto *itemView = qobject_cast<const QTreeView *>(parent());
                drawExpandArrow(painter, bgRect, itemView && itemView->isExpanded(index));
            }
            drawHoverBackground(painter, pa, bgRect, base);
        }
        mode = enabled ? QIcon::Normal : QIcon::Disabled;
    }

    QPalette::ColorGroup cg = QPalette::Disabled;
    if (enabled)
        cg = active ? QPalette::Active : QPalette::Inactive;

    drawItemIcon(opt, painter, rowRect, QSize(24, 24), mode, cg);

    QColor textColor = group ? QColor(Qt::gray) : QApplication::palette().color(QPalette::Text);
    const bool windowActive = view && view->window()->isActiveWindow();
    if (mode == QIcon::Selected)
        textColor = windowActive ? QColor(Qt::white) : opt.palette.color(cg, QPalette::HighlightedText);
    else if (!windowActive)
        textColor = opt.palette.color(cg, QPalette::Text);
    painter->setPen(textColor);

    const QFont font = view ? view->font() : QApplication::font();
    const QFontMetrics fm(font);
    QString text = index.data(Qt::DisplayRole).toString();
    const int available = rowRect.width() - 78;
    if (fm.horizontalAdvance(text) > available)
        text = fm.elidedText(text, Qt::ElideRight, available);
    const int x = rowRect.left() + (group ? 20 : 48);
    const int y = rowRect.top() + (rowRect.height() - fm.lineSpacing()) / 2;
    painter->setFont(font);
    painter->drawText(QRect(x, y, rowRect.width(), rowRect.height()), Qt::AlignLeft, text);
    painter->restore();
}

void SideBarItemDelegate::drawExpandArrow(QPainter *painter, const QRect &r, bool expanded) const
{
    painter->save();
    const int c = (r.height() - 12) / 2;
    const int top = r.top() + c;
    const QRect hoverRect(QPoint(r.right() - 24, top - 2), QPoint(r.right() - 8, top + 14));
    painter->setPen(Qt::NoPen);
    painter->setBrush(isDarkTheme() ? Qt::white : Qt::black);
    if (auto *view = qobject_cast<QWidget *>(parent())) {
        const QPoint cursor = view->mapFromGlobal(QCursor::pos());
        if (hoverRect.contains(cursor)) {
            painter->setOpacity(0.1);
            painter->drawRoundedRect(hoverRect, 8, 8);
        }
    }
    painter->setOpacity(1.0);
    painter->setPen(Qt::gray);
    const QIcon icon = BuiltinIcons::themeIcon(expanded ? QStringLiteral("go-up") : QStringLiteral("go-down"));
    icon.paint(painter, QRect(QPoint(r.right() - 22, top), QPoint(r.right() - 11, top + 11)),
               Qt::AlignCenter, QIcon::Normal, QIcon::Off);
    painter->restore();
}

void SideBarItemDelegate::drawHoverBackground(QPainter *painter, const DPalette &pa, const QRect &r,
                                              const QColor &base) const
{
    const QColor color = isDarkTheme()
        ? DGuiApplicationHelper::adjustColor(base, 5, 0)
        : pa.color(QPalette::Active, DPalette::ObviousBackground).lighter(150);
    painter->setPen(Qt::NoPen);
    painter->setBrush(color);
    painter->drawRoundedRect(r, 8, 8);
}

void SideBarItemDelegate::drawItemIcon(const QStyleOptionViewItem &opt, QPainter *painter,
                                       const QRect &r, const QSize &iconSize, QIcon::Mode mode,
                                       QPalette::ColorGroup group) const
{
    const bool selected = opt.state & QStyle::State_Selected;
    painter->setPen(opt.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
    const int left = r.left() + 16;
    const int top = r.top() + (r.height() - iconSize.height()) / 2;
    const QRect iconRect(QPoint(left, top), QPoint(left + iconSize.width(), top + iconSize.height()));
    opt.icon.paint(painter, iconRect, opt.decorationAlignment, mode,
                   (opt.state & QStyle::State_Open) ? QIcon::On : QIcon::Off);
}
