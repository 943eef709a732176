#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace Lyr {
namespace Widget {

// Keeps one edge of a widget on an edge of another widget (a sibling or the parent),
// following it when it moves or resizes. A positive margin moves the anchored edge away
// from the anchor's edge towards the inside of the anchor; negative margins go the
// other way (for example a badge that overlaps a corner).
class DAnchors : public QObject
{
    Q_OBJECT

public:
    explicit DAnchors(QWidget *target);

    QWidget *target() const;

    void setLeft(QWidget *anchor, Qt::AnchorPoint edge);
    void setRight(QWidget *anchor, Qt::AnchorPoint edge);
    void setTop(QWidget *anchor, Qt::AnchorPoint edge);
    void setBottom(QWidget *anchor, Qt::AnchorPoint edge);
    void setLeftMargin(int margin);
    void setRightMargin(int margin);
    void setTopMargin(int margin);
    void setBottomMargin(int margin);

    // Places the target now.
    void updateGeometry();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Anchor {
        QPointer<QWidget> widget;
        Qt::AnchorPoint edge = Qt::AnchorLeft;
        int margin = 0;
    };
    void watch(QWidget *widget);
    int edgePosition(const Anchor &anchor) const;

    QPointer<QWidget> m_target;
    Anchor m_left, m_right, m_top, m_bottom;
};

} // namespace Widget
} // namespace Lyr
