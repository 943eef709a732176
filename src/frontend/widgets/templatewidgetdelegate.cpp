/*
 * Paints view rows as pictures of one template widget and keeps a second, live copy over the row
 * under the mouse. The parent has to be the item view: its viewport sends the events from which
 * eventFilter finds the hovered row, and it hosts the live copy. Both templates are made on
 * painting, and until the base one exists the filter ignores events and sizeHint gives the
 * default. Subclasses supply the widget and fill it with a row's data; hoveredIndex tells paint
 * which row to leave to the live copy.
 */
#include "templatewidgetdelegate.h"

#include <QAbstractItemView>
#include <QHoverEvent>
#include <QMouseEvent>
#include <QPainter>

TemplateWidgetDelegate::TemplateWidgetDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
    , buttonsHeld(Qt::NoButton)
{
    if (QAbstractItemView *view = itemView()) {
        view->viewport()->installEventFilter(this);
        view->viewport()->setAttribute(Qt::WA_Hover, true);
    }
}

QAbstractItemView *TemplateWidgetDelegate::itemView() const
{
    return qobject_cast<QAbstractItemView *>(parent());
}

TemplateWidgetDelegate::~TemplateWidgetDelegate()
{
    // The base template has no parent that would delete it. The pointer is null if it was never
    // made, and deleting null does nothing.
    delete baseTemplate.data();
}

void TemplateWidgetDelegate::ensureBaseTemplate() const
{
    if (baseTemplate)
        return;
    // The picture template is a window of its own that is never shown. Rendering a hidden
    // widget lays out the whole window it belongs to first; as a child of the viewport
    // that would be the main window, once for every row painted.
    QWidget *widget = createHiddenTemplate(QStringLiteral("template_base"));
    if (!widget)
        return;
    widget->setParent(nullptr);
    widget->setAttribute(Qt::WA_DontShowOnScreen);
    widget->hide();
    // Has to be stored before followViewLook(), which returns early while there is no base
    // template.
    baseTemplate = widget;
    followViewLook();
}

void TemplateWidgetDelegate::followViewLook() const
{
    QAbstractItemView *view = itemView();
    if (!baseTemplate || !view)
        return;
    // What it would inherit from the viewport as its child.
    baseTemplate->setPalette(view->viewport()->palette());
    baseTemplate->setFont(view->viewport()->font());
    baseTemplate->setLayoutDirection(view->viewport()->layoutDirection());
    baseTemplate->setLocale(view->viewport()->locale());
}

void TemplateWidgetDelegate::ensureHoveredTemplate() const
{
    if (!hoveredTemplate)
        hoveredTemplate = createHiddenTemplate(QStringLiteral("template_hovered"));
}

QWidget *TemplateWidgetDelegate::createHiddenTemplate(const QString &name) const
{
    QAbstractItemView *view = itemView();
    if (!view || !view->viewport())
        return nullptr;
    QWidget *widget = createTemplateWidget();
    if (!widget)
        return nullptr;
    widget->setParent(view->viewport());
    widget->setObjectName(name);
    widget->setAccessibleName(name);
    // An explicitly hidden child stays hidden when its parent is shown, so the template does not
    // appear together with the viewport.
    widget->hide();
    return widget;
}

void TemplateWidgetDelegate::resizeTemplateWidget(const QStyleOptionViewItem &option) const
{
    // Only the base template is sized here; the live one gets its rectangle in
    // updateHoveredWidget().
    if (baseTemplate)
        baseTemplate->resize(option.rect.size());
}

void TemplateWidgetDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                   const QModelIndex &index) const
{
    ensureBaseTemplate();
    ensureHoveredTemplate();
    resizeTemplateWidget(option);

    if (index == hoveredIndex && hoveredTemplate) {
        // The live widget stands for this row, so its data is refreshed and no picture is drawn.
        updateTemplateWidget(hoveredTemplate, index);
        return;
    }
    if (baseTemplate) {
        updateTemplateWidget(baseTemplate, index);
        painter->save();
        painter->translate(option.rect.topLeft());
        // DrawChildren without DrawWindowBackground leaves out the template's own background, so
        // what is already painted behind the row shows through. The translation above puts the
        // picture's origin at the row's corner.
        baseTemplate->render(painter, QPoint(0, 0),
                             QRegion(0, 0, option.rect.width(), option.rect.height()),
                             QWidget::DrawChildren);
        painter->restore();
        return;
    }
    QStyledItemDelegate::paint(painter, option, index);
}

QSize TemplateWidgetDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (baseTemplate)
        return baseTemplate->sizeHint();
    return QStyledItemDelegate::sizeHint(option, index);
}

bool TemplateWidgetDelegate::eventFilter(QObject *object, QEvent *event)
{
    QAbstractItemView *view = itemView();
    if (!baseTemplate || !view || object != view->viewport())
        return false;
    switch (event->type()) {
    case QEvent::PaletteChange:
    case QEvent::FontChange:
    case QEvent::LayoutDirectionChange:
    case QEvent::LocaleChange:
        // The base template is outside the viewport's widget tree, so Qt does not pass these
        // changes on to it.
        followViewLook();
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
        // buttons() is the state after the event: releasing the last held button gives NoButton,
        // and hovering works again.
        buttonsHeld = static_cast<QMouseEvent *>(event)->buttons();
        break;
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        buttonsHeld = mouse->buttons();
        if (mouse->buttons() != Qt::NoButton)
            break;
        updateHoveredWidget(mouse->localPos().toPoint(), event, view);
        break;
    }
    case QEvent::HoverEnter:
    case QEvent::HoverMove: {
        // The button state comes from the last mouse event, because the hover event is not asked
        // for one.
        if (buttonsHeld != Qt::NoButton)
            break;
        auto *hover = static_cast<QHoverEvent *>(event);
        updateHoveredWidget(hover->posF().toPoint(), event, view);
        break;
    }
    case QEvent::Leave:
    case QEvent::HoverLeave:
        if (hoveredTemplate)
            hoveredTemplate->hide();
        // The row has to be forgotten: on return to the same row updateHoveredWidget() would
        // otherwise see no change and leave the live copy hidden.
        hoveredIndex = QPersistentModelIndex();
        break;
    default:
        break;
    }
    return QStyledItemDelegate::eventFilter(object, event);
}

void TemplateWidgetDelegate::updateHoveredWidget(const QPoint &pos, QEvent *, QAbstractItemView *view)
{
    const QModelIndex idx = view->indexAt(pos);
    if (!hoveredTemplate)
        return;
    // Moves within one row end here, so the live copy is not hidden, filled and shown again for
    // each of them.
    if (idx == hoveredIndex)
        return;
    // An invalid index is stored as well, so over empty space no row counts as hovered and the
    // live copy stays hidden.
    hoveredIndex = idx;
    hoveredTemplate->hide();
    if (!idx.isValid())
        return;
    updateTemplateWidget(hoveredTemplate, idx);
    const QRect rect = view->visualRect(idx);
    if (!rect.contains(pos))
        return;
    hoveredTemplate->setGeometry(rect);
    hoveredTemplate->show();
    hoveredTemplate->raise();
}
