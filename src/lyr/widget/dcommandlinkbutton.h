#pragma once

#include <QAbstractButton>

namespace Lyr {
namespace Widget {

// A button drawn as a link: its text in the highlight colour, no panel.
class DCommandLinkButton : public QAbstractButton
{
    Q_OBJECT

public:
    explicit DCommandLinkButton(const QString &text, QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace Widget
} // namespace Lyr
