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

private:
    int doLayout(const QRect &rect, bool apply) const;
    QList<QLayoutItem *> m_items;
};

} // namespace Widget
} // namespace Lyr
