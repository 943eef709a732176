#pragma once

#include <QProgressBar>

namespace Lyr {
namespace Widget {

// A thin progress bar without text: a rounded track filled in the highlight colour.
class DProgressBar : public QProgressBar
{
    Q_OBJECT

public:
    explicit DProgressBar(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace Widget
} // namespace Lyr
