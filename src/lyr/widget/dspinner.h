#pragma once

#include <QWidget>

class QTimer;

namespace Lyr {
namespace Widget {

// A busy indicator: a ring of dots that turns while playing.
class DSpinner : public QWidget
{
    Q_OBJECT

public:
    explicit DSpinner(QWidget *parent = nullptr);

    bool isPlaying() const;
    void start();
    void stop();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QTimer *m_timer;
    int m_step = 0;
};

} // namespace Widget
} // namespace Lyr
