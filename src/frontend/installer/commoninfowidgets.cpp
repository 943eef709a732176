/*
 * Builds the information dialogs: an item is an optional heading above a framed two-column form,
 * and the dialog stacks such items in a column. The row builders create styled labels and hand
 * them to the form, alone or grouped in a nested horizontal layout. Link labels carry a marker
 * property, by which Field::removeLink later finds them at either depth. When an item is taken out
 * or hidden, the dialog changes its own height through one shared geometry animation.
 */
#include "commoninfowidgets.h"

#include <searchwidgets.h>

#include <widget/dfontsizemanager.h>
#include <widget/dframe.h>
#include <widget/dlabel.h>

#include <QDesktopServices>
#include <QEasingCurve>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPropertyAnimation>
#include <QUrl>
#include <QVBoxLayout>

using Lyr::Gui::DPalette;
using Lyr::Widget::DFontSizeManager;
using Lyr::Widget::DFrame;
using Lyr::Widget::DLabel;

namespace {

// Link labels are told from other labels by this property, not by their text.
const char linkLabelProperty[] = "kwbInfoLink";

// Created without a parent; the form takes ownership when the caller passes the group to addRow.
QHBoxLayout *rowGroup()
{
    auto *group = new QHBoxLayout;
    group->setAlignment(Qt::AlignLeft);
    group->setContentsMargins(0, 0, 0, 0);
    group->setSpacing(6);
    return group;
}

void removeLinksFrom(QLayout *layout, const QString &text)
{
    // Walks backwards because takeAt moves the later items down: after removing index 1 of 3, the
    // old index 2 becomes 1 and a forward loop would skip it.
    for (int i = layout->count() - 1; i >= 0; --i) {
        QLayoutItem *item = layout->itemAt(i);
        if (QLayout *nested = item->layout()) {
            removeLinksFrom(nested, text);
            continue;
        }
        QWidget *widget = item->widget();
        auto *label = qobject_cast<QLabel *>(widget);
        if (!label || !label->property(linkLabelProperty).toBool() || label->text() != text)
            continue;
        // Deleting the layout item does not delete its label, so the label is hidden at once and
        // deleted from the event loop. That keeps it alive if the removal was started by its own
        // pressed signal.
        delete layout->takeAt(i);
        label->hide();
        label->deleteLater();
    }
}

} // namespace

CommonInfoItemWidget::Field::Field(QFormLayout *form, QLayoutItem *item)
    : form(form)
    , item(item)
{
}

void CommonInfoItemWidget::Field::removeLink(const QString &text)
{
    // form turns null by itself when the form layout is destroyed; item is a plain pointer and
    // does not.
    if (!form || !item)
        return;
    if (QLayout *layout = item->layout()) {
        removeLinksFrom(layout, text);
        return;
    }
    auto *label = qobject_cast<QLabel *>(item->widget());
    if (label && label->property(linkLabelProperty).toBool() && label->text() == text) {
        // The form deletes the layout item here, so item must be cleared before anything else uses
        // it; count() then gives 0.
        form->removeWidget(label);
        item = nullptr;
        label->hide();
        label->deleteLater();
    }
}

int CommonInfoItemWidget::Field::count() const
{
    if (!form || !item)
        return 0;
    // Counts direct items only: a row made by addActionsRow with three actions gives 3, and one
    // with no actions gives 0.
    if (QLayout *layout = item->layout())
        return layout->count();
    return item->widget() ? 1 : 0;
}

// The column holds the heading, when there is a title, and the frame below it. A subtitle without
// a title is not shown, since it is added only inside the heading.
CommonInfoItemWidget::CommonInfoItemWidget(const QString &title, const QString &subtitle, QWidget *parent)
    : QWidget(parent)
    , formLayout(new QFormLayout)
    , frame(new DFrame(this))
{
    auto *column = new QVBoxLayout(this);
    column->setSpacing(0);
    column->setContentsMargins(0, 0, 0, 0);

    if (!title.isEmpty()) {
        auto *heading = new QHBoxLayout;
        heading->setSpacing(6);
        heading->setAlignment(Qt::AlignLeft);
        heading->setContentsMargins(10, 0, 0, 6);
        auto *headingLabel = new DLabel(title, this);
        headingLabel->setTextFormat(Qt::PlainText);
        headingLabel->setForegroundRole(DPalette::TextTitle);
        DFontSizeManager::instance()->bind(headingLabel, DFontSizeManager::T5, 63);
        heading->addWidget(headingLabel, 0, Qt::AlignLeft | Qt::AlignVCenter);
        if (!subtitle.isEmpty())
            heading->addWidget(createTipsLabel(subtitle), 0, Qt::AlignLeft | Qt::AlignVCenter);
        column->addLayout(heading);
    }

    // Gives the item its default rounded, filled look; it needs the frame to exist already, but
    // not the form's rows.
    setFlat(false);
    formLayout->setSpacing(6);
    formLayout->setContentsMargins(10, 10, 10, 10);
    formLayout->setFormAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    formLayout->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    frame->setLayout(formLayout);
    column->addWidget(frame);
}

DLabel *CommonInfoItemWidget::createTitleLabel(const QString &text)
{
    auto *label = new DLabel(text, this);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    DFontSizeManager::instance()->bind(label, DFontSizeManager::T6, 57);
    return label;
}

DLabel *CommonInfoItemWidget::createValueLabel(const QString &text)
{
    auto *label = new DLabel(text, this);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    DFontSizeManager::instance()->bind(label, DFontSizeManager::T6);
    return label;
}

// The label has no parent until a layout adopts it, so a caller must add it to one. The marker
// property set here is what makes removeLink consider it; a label built elsewhere with the same
// text is left alone.
HightLightText *CommonInfoItemWidget::createLinkLabel(const QString &text)
{
    auto *label = new HightLightText;
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setProperty(linkLabelProperty, true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setCursor(Qt::PointingHandCursor);
    DFontSizeManager::instance()->bind(label, DFontSizeManager::T6);
    return label;
}

DLabel *CommonInfoItemWidget::createTipsLabel(const QString &text)
{
    auto *label = new DLabel(text, this);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setForegroundRole(DPalette::TextTips);
    DFontSizeManager::instance()->bind(label, DFontSizeManager::T7);
    return label;
}

CommonInfoItemWidget *CommonInfoItemWidget::addRow(const QString &title, const QString &text)
{
    formLayout->addRow(createTitleLabel(title), createValueLabel(text));
    return this;
}

CommonInfoItemWidget *CommonInfoItemWidget::addLinkRow(const QString &title, const QString &url)
{
    // The address is both the visible text and the copy captured for opening, so removeLink(url)
    // matches this row's label.
    HightLightText *link = createLinkLabel(url);
    connect(link, &HightLightText::pressed, this,
            [url] { QDesktopServices::openUrl(QUrl(url, QUrl::TolerantMode)); });
    formLayout->addRow(createTitleLabel(title), link);
    return this;
}

CommonInfoItemWidget *CommonInfoItemWidget::addRowWithTips(const QString &title, const QString &text,
                                                           const QString &tips)
{
    QHBoxLayout *group = rowGroup();
    group->addWidget(createValueLabel(text), 0, Qt::AlignLeft | Qt::AlignVCenter);
    // The tip takes the rest of the row and wraps there rather than running past the
    // dialog's edge.
    DLabel *tipsLabel = createTipsLabel(tips);
    tipsLabel->setWordWrap(true);
    // Stretch 1 against the value's 0 gives the tip the spare width, which its word wrap then
    // fills.
    group->addWidget(tipsLabel, 1);
    formLayout->addRow(createTitleLabel(title), group);
    return this;
}

CommonInfoItemWidget *CommonInfoItemWidget::addActionsRow(const QString &title, const QStringList &actions)
{
    QHBoxLayout *group = rowGroup();
    for (const QString &action : actions) {
        HightLightText *link = createLinkLabel(action);
        // The action is captured by value because the loop variable refers to the caller's list,
        // which may be gone when the link is pressed.
        connect(link, &HightLightText::pressed, this, [this, action] { emit actionClicked(action); });
        group->addWidget(link);
    }
    formLayout->addRow(createTitleLabel(title), group);
    return this;
}

CommonInfoItemWidget *CommonInfoItemWidget::addWidgetRow(const QString &title, QWidget *widget)
{
    formLayout->addRow(createTitleLabel(title), widget);
    return this;
}

// The frame has two background roles, the toolkit's and Qt's own. The toolkit's setBackgroundRole
// hides the inherited one, so the latter has to be called with the QFrame qualifier; changing the
// look means setting both.
CommonInfoItemWidget *CommonInfoItemWidget::setFlat(bool flat)
{
    frame->setLineWidth(0);
    if (flat) {
        frame->setBackgroundRole(DPalette::NoType);
        frame->QFrame::setBackgroundRole(QPalette::NoRole);
    } else {
        frame->QFrame::setBackgroundRole(QPalette::Window);
        frame->setBackgroundRole(DPalette::ItemBackground);
    }
    frame->setFrameRounded(!flat);
    return this;
}

CommonInfoItemWidget *CommonInfoItemWidget::setFormMargins(const QMargins &margins)
{
    formLayout->setContentsMargins(margins);
    return this;
}

CommonInfoItemWidget::Field CommonInfoItemWidget::fieldAt(int row) const
{
    // A row without a field, or a row number out of range, gives a null item; the returned Field
    // then counts 0 and removes nothing.
    return Field(formLayout, formLayout->itemAt(row, QFormLayout::FieldRole));
}

// Items go into a content widget's layout rather than the dialog's own, so item indexes count only
// what addItemWidget added. The animation drives the dialog's geometry property, which moves and
// sizes the window in one step.
CommonInfoBaseDialog::CommonInfoBaseDialog(QWidget *parent)
    : DDialog(parent)
    , contentLayout(new QVBoxLayout)
    , geometryAnimation(new QPropertyAnimation(this, "geometry", this))
{
    contentLayout->setContentsMargins(10, 10, 10, 10);
    contentLayout->setSpacing(20);
    auto *content = new QWidget(this);
    content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    content->setLayout(contentLayout);
    addContent(content);
    geometryAnimation->setDuration(400);
    geometryAnimation->setEasingCurve(QEasingCurve::OutQuart);
}

void CommonInfoBaseDialog::addItemWidget(QWidget *widget)
{
    contentLayout->addWidget(widget);
}

void CommonInfoBaseDialog::setItemSpacing(int spacing)
{
    // animateHeight reads this spacing too, so a change also alters how far later removals shrink
    // the dialog.
    contentLayout->setSpacing(spacing);
}

int CommonInfoBaseDialog::itemCount() const
{
    return contentLayout->count();
}

CommonInfoItemWidget *CommonInfoBaseDialog::itemWidgetAt(int index) const
{
    if (index < 0 || index >= contentLayout->count())
        return nullptr;
    // The cast gives null for a widget of another class, so null does not by itself mean that the
    // index is out of range.
    return qobject_cast<CommonInfoItemWidget *>(contentLayout->itemAt(index)->widget());
}

void CommonInfoBaseDialog::takeItemAt(int index)
{
    if (index < 0 || index >= contentLayout->count())
        return;
    QLayoutItem *item = contentLayout->takeAt(index);
    if (!item)
        return;
    // Must come before the item is deleted, because the distance is computed from the item's
    // geometry.
    animateHeight(item, false);
    if (QWidget *widget = item->widget()) {
        widget->hide();
        widget->deleteLater();
    } else if (QLayout *layout = item->layout()) {
        // A nested layout is its own layout item: deleted later, once.
        layout->deleteLater();
        return;
    }
    // Frees only the layout's wrapper around the widget; the widget itself goes through
    // deleteLater above.
    delete item;
}

void CommonInfoBaseDialog::hideItemAt(int index)
{
    if (index < 0 || index >= contentLayout->count())
        return;
    // itemAt leaves the item in the column, so the indexes of the others stay as they are, unlike
    // after takeItemAt.
    QLayoutItem *item = contentLayout->itemAt(index);
    if (QWidget *widget = item->widget())
        widget->hide();
    animateHeight(item, false);
}

void CommonInfoBaseDialog::animateHeight(QLayoutItem *item, bool grow)
{
    if (!isVisible() || !item)
        return;
    // Removing an item 80 pixels high with a spacing of 20 gives -100: a bottom edge at 499 ends
    // at 399, while the top, left and right edges stay.
    const int change = (item->geometry().height() + contentLayout->spacing()) * (grow ? 1 : -1);
    const QRect start = geometry();
    QRect end = start;
    end.setBottom(start.bottom() + change);
    // There is one animation for the dialog, so a running one is stopped and the new one starts
    // from the geometry the dialog has at this moment.
    geometryAnimation->stop();
    geometryAnimation->setStartValue(start);
    geometryAnimation->setEndValue(end);
    geometryAnimation->start();
}
