#pragma once

#include <QImage>
#include <QList>
#include <QWidget>

class QTimer;

// The 120 x 140 loading animation: 150 embedded frames played every 16 ms. The frames are
// decoded (in parallel) on the first start and kept for the widget's life.
class BottlesSetupIcon : public QWidget
{
    Q_OBJECT

public:
    explicit BottlesSetupIcon(QWidget *parent = nullptr);

    // Starts from the first frame unless already running.
    void start();
    // Stops; the frame shown stays.
    void stop();
    bool isRunning() const;
    int frameIndex() const { return m_index; }

    static QImage loadFrame(int number);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void step();

    QTimer *m_timer;
    QList<QImage> m_frames;
    int m_index = 0;
    QImage m_current;
};
