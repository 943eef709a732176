#pragma once

#include "dstyle.h"

#include <QAbstractButton>

namespace Lyr {
namespace Widget {

// A square button that shows only an icon; flat buttons paint a background only while
// hovered or pressed.
class DIconButton : public QAbstractButton
{
    Q_OBJECT

public:
    explicit DIconButton(QWidget *parent = nullptr);
    DIconButton(QStyle::StandardPixmap pixmap, QWidget *parent = nullptr);
    DIconButton(DStyle::StandardPixmap pixmap, QWidget *parent = nullptr);

    void setFlat(bool flat);
    bool isFlat() const { return m_flat; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    bool m_flat = false;
    bool m_hovered = false;
};

} // namespace Widget
} // namespace Lyr
