/*
 * Shows the components in a filtered, sorted list whose rows are painted by a delegate. Data runs
 * from ComponentsModel through a QSortFilterProxyModel to the view, so an index from the view is a
 * proxy index and has to be mapped before it is used on the model. A press on the button area goes
 * to the model's activate(), and the new states come back as item data. Hovering swaps an
 * installed row's text for "Reinstall" in the model itself, and clearHover() undoes that.
 */
#include "componentslistview.h"
#include <widgets/builtinicons.h>

#include "componentsmodel.h"

#include <widget/dfontsizemanager.h>
#include <widget/dpalettehelper.h>

#include <QMouseEvent>
#include <QPainter>
#include <QSortFilterProxyModel>

using Lyr::Widget::DFontSizeManager;

// Painting and hit testing share this rectangle, so the drawn button and the clickable area stay
// the same. A row at 0,0 of 400 by 56 has right() 399, which gives x 249 and y (56 - 30) / 2 = 13.
QRect ComponentsItemDelegate::buttonRect(const QRect &row)
{
    return QRect(row.right() - 150, row.top() + (row.height() - 30) / 2, 140, 30);
}

void ComponentsItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                   const QModelIndex &index) const
{
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const Lyr::Gui::DPalette palette = Lyr::Widget::DPaletteHelper::instance()->palette(opt.widget);
    const QPalette::ColorGroup group = (opt.state & QStyle::State_Enabled) ? QPalette::Active : QPalette::Disabled;
    // The 160 taken from the right keep the text off the button: in a 400 wide row the text ends
    // at x 239 and the button starts at 249.
    const QRect text = opt.rect.adjusted(10, 6, -160, -6);
    // The name at T6, the description under it at T9, the button text at T8: the sizes
    // of the toolkit's levels, which are pixel sizes.
    const DFontSizeManager *sizes = DFontSizeManager::instance();
    painter->setFont(sizes->get(DFontSizeManager::T6, QFont::Medium, opt.font));
    painter->setPen(palette.color(group, QPalette::Text));
    painter->drawText(text, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, index.data().toString());
    const QFont small = sizes->get(DFontSizeManager::T9, opt.font);
    painter->setFont(small);
    painter->setPen(palette.color(group, QPalette::PlaceholderText));
    painter->drawText(text, Qt::AlignLeft | Qt::AlignBottom | Qt::TextSingleLine,
                      QFontMetrics(small).elidedText(index.data(ComponentsModel::DescriptionRole).toString(),
                                                     Qt::ElideRight, text.width()));
    const auto state = ComponentsModel::ComponentState(index.data(ComponentsModel::StateRole).toInt());
    const QRect button = buttonRect(opt.rect);
    painter->setFont(sizes->get(DFontSizeManager::T8, opt.font));
    const auto *view = qobject_cast<const ComponentsListView *>(opt.widget);
    if (state == ComponentsModel::NotInstalled) {
        // Without a component repository no row offers to install.
        if (!view || view->components()->canInstall())
            BuiltinIcons::themeIcon(QStringLiteral("zel_download")).paint(painter, button.adjusted(button.width() - 30, 5, -10, -5));
    } else {
        painter->setPen(state == ComponentsModel::Failed ? palette.color(group, Lyr::Gui::DPalette::TextWarning)
                                                         : palette.color(group, QPalette::Text));
        painter->drawText(button, Qt::AlignRight | Qt::AlignVCenter,
                          index.data(ComponentsModel::StateTextRole).toString());
    }
    painter->restore();
}

QSize ComponentsItemDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The 56 is also the factor in the constructor's fixed height, so the two have to change
    // together.
    return QSize(QStyledItemDelegate::sizeHint(option, index).width(), 56);
}

ComponentsListView::ComponentsListView(QWidget *parent, bool fitHeight)
    : DListView(parent)
    , m_model(new ComponentsModel(this))
    , m_proxy(new QSortFilterProxyModel(this))
{
    setAccessibleName(QStringLiteral("components_listview"));
    if (fitHeight) {
        // Connected before setSourceModel() so that the reset it causes already sets the height.
        // The count is the proxy's, so a filter that leaves 3 rows gives 168 pixels.
        auto fit = [this] { setFixedHeight(56 * m_proxy->rowCount()); };
        connect(m_proxy, &QAbstractItemModel::rowsInserted, this, fit);
        connect(m_proxy, &QAbstractItemModel::rowsRemoved, this, fit);
        connect(m_proxy, &QAbstractItemModel::modelReset, this, fit);
    }
    m_proxy->setSourceModel(m_model);
    m_proxy->setFilterRole(ComponentsModel::FilterTextRole);
    m_proxy->setFilterCaseSensitivity(Qt::CaseInsensitive);
    m_proxy->setSortRole(ComponentsModel::SortKeyRole);
    // Sorts again when a key changes, which moves a row up once setComponentInstalled() turns its
    // key from "1" to "0".
    m_proxy->setDynamicSortFilter(true);
    m_proxy->sort(0, Qt::AscendingOrder);
    setModel(m_proxy);
    setResizeMode(QListView::Adjust);
    setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::NoSelection);
    setItemDelegate(new ComponentsItemDelegate(this));
    setSpacing(4);
    setMouseTracking(true);
}

void ComponentsListView::filter(const QString &str)
{
    m_proxy->setFilterFixedString(str);
}

void ComponentsListView::setComponentInstalled(const QString &name)
{
    m_model->setComponentInstalled(name);
}

void ComponentsListView::updateComponentState(QString name, QJsonObject statusObject)
{
    const int row = m_model->rowOf(name);
    if (row < 0)
        return;
    const QModelIndex index = m_model->index(row, 0);
    if (statusObject.value(QStringLiteral("status")).toString() != QLatin1String("failed")
        && statusObject.contains(QStringLiteral("description"))) {
        m_model->setData(index, ComponentsModel::Installing, ComponentsModel::StateRole);
        m_model->setData(index, ComponentsModel::tr("Installing"), ComponentsModel::StateTextRole);
    }
    update(m_proxy->mapFromSource(index));
}

void ComponentsListView::mousePressEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->pos());
    if (index.isValid() && (index.flags() & Qt::ItemIsEnabled)
        && ComponentsItemDelegate::buttonRect(visualRect(index)).contains(event->pos())) {
        // The hover is dropped before activate() changes the state, so the waiting text set there
        // is not touched by it afterwards.
        clearHover();
        m_model->activate(index.data().toString());
    }
}

void ComponentsListView::clearHover()
{
    // The member is emptied before setData(), whose change signals then find no hover recorded.
    // The text is put back only for a row still installed, since one that began installing
    // meanwhile carries its own text.
    const QModelIndex hovered = m_hovered;
    m_hovered = QPersistentModelIndex();
    if (hovered.isValid() && hovered.data(ComponentsModel::StateRole).toInt() == ComponentsModel::Installed)
        m_model->setData(hovered, tr("Installed"), ComponentsModel::StateTextRole);
}

void ComponentsListView::mouseMoveEvent(QMouseEvent *event)
{
    // m_hovered keeps a source index, which stays with its component when the proxy sorts or
    // filters; hence the mapping before the comparison.
    const QModelIndex index = m_proxy->mapToSource(indexAt(event->pos()));
    if (index == QModelIndex(m_hovered))
        return;
    clearHover();
    if (index.isValid() && m_model->canInstall()
        && index.data(ComponentsModel::StateRole).toInt() == ComponentsModel::Installed) {
        m_model->setData(index, tr("Reinstall"), ComponentsModel::StateTextRole);
        m_hovered = index;
    }
}

void ComponentsListView::leaveEvent(QEvent *event)
{
    // No move event arrives once the pointer is outside, so "Reinstall" would stay without this.
    clearHover();
    DListView::leaveEvent(event);
}
