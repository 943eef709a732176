#pragma once

#include <QPersistentModelIndex>
#include <QPointer>
#include <QStyledItemDelegate>

class QAbstractItemView;

// Draws rows from a template widget: a hidden base template (a window of its own that is
// never shown, with the viewport's palette, font and direction) is filled with each row's
// data and rendered as a picture, while a live hovered template lies over the row under
// the mouse, so its buttons can be pressed as if every row were a widget.
class TemplateWidgetDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit TemplateWidgetDelegate(QObject *parent = nullptr);
    ~TemplateWidgetDelegate() override;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool eventFilter(QObject *object, QEvent *event) override;

    QWidget *baseTemplateWidget() const { return baseTemplate; }
    QWidget *hoveredTemplateWidget() const { return hoveredTemplate; }
    QModelIndex hoveredRow() const { return hoveredIndex; }

protected:
    virtual QWidget *createTemplateWidget() const = 0;
    virtual void updateTemplateWidget(QWidget *widget, const QModelIndex &index) const = 0;

    void ensureBaseTemplate() const;
    void ensureHoveredTemplate() const;
    // A hidden template widget on the view's viewport with this object and accessible
    // name; null without a view or a widget.
    QWidget *createHiddenTemplate(const QString &name) const;
    void resizeTemplateWidget(const QStyleOptionViewItem &option) const;
    void updateHoveredWidget(const QPoint &pos, QEvent *event, QAbstractItemView *view);

private:
    QAbstractItemView *itemView() const;
    void followViewLook() const;

    // Templates are made lazily from const paint; the viewport owns the hovered one, this
    // delegate the base one.
    mutable QPersistentModelIndex hoveredIndex;
    mutable QPointer<QWidget> baseTemplate;
    mutable QPointer<QWidget> hoveredTemplate;
    // Buttons held over the viewport: Qt turns every mouse move into a hover move as
    // well, and the live template must not follow either during a press or a drag.
    Qt::MouseButtons buttonsHeld;
};
