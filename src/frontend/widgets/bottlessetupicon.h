#pragma once

#include <QImage>
#include <QWidget>

class QTimer;

// The 120 x 140 loading animation: 150 embedded frames played every 16 ms. A frame is
// decoded when it is first painted and kept for the process, shared by every animation.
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
    int m_index = 0;
    bool m_started = false; // nothing is shown before the first start
};
