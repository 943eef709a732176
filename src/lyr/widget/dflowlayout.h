#pragma once

#include <QLayout>
#include <QList>

namespace Lyr {
namespace Widget {

// A layout that places its items left to right and wraps them onto further lines.
class DFlowLayout : public QLayout
{
    Q_OBJECT

public:
    explicit DFlowLayout(QWidget *parent = nullptr);
    ~DFlowLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;

    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;

    // The gaps between items of a line and between lines (the layout's spacing while unset).
    void setHorizontalSpacing(int spacing) { m_horizontalSpacing = spacing; invalidate(); }
    void setVerticalSpacing(int spacing) { m_verticalSpacing = spacing; invalidate(); }

private:
    int doLayout(const QRect &rect, bool apply) const;
    QList<QLayoutItem *> m_items;
    int m_horizontalSpacing = -1;
    int m_verticalSpacing = -1;
};

} // namespace Widget
} // namespace Lyr
