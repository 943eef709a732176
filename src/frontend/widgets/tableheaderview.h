#pragma once

#include <QHeaderView>
#include <QList>

// A flat header: sections separated by thin lines, a thin line under them, left-aligned
// titles and a small sort arrow. Sections listed in disabledSections ignore clicks and
// double clicks (no sorting) and never show the arrow; they can still be resized.
class TableHeaderView : public QHeaderView
{
public:
    explicit TableHeaderView(Qt::Orientation orientation, QWidget *parent = nullptr);

    void setSectionClickEnabled(int section, bool enabled);
    void disableSectionClick(int section);
    bool isSectionClickEnabled(int section) const { return !disabledSections.contains(section); }

    QSize sizeHint() const override;

    int lineWidth;
    int endInset;

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QList<int> disabledSections;
    bool focusByKeyboard = false;
};
