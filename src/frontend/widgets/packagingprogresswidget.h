#pragma once

#include <QWidget>

class BottlesSetupIcon;
class DetailControlButton;
class QLabel;
class QProgressBar;
class QPropertyAnimation;
namespace Lyr {
namespace Widget {
class DLabel;
}
} // namespace Lyr

// A page title: T3, demi-bold, in the theme's title colour (it follows the theme).
QLabel *packagingTitleLabel(const QString &text, QWidget *parent);

// A progress page: the loading animation, a title with the percentage, a 280 x 10 bar
// (0 to 100) that moves to each new value in an animation, a hint line and the button
// that expands the logs.
class ShowPackagingProgressWidget : public QWidget
{
    Q_OBJECT

public:
    explicit ShowPackagingProgressWidget(QWidget *parent = nullptr);

    // Animates the bar to value; value 100 with stop set stops the loading animation.
    void setProgress(int value, bool stop = false);
    void setTextFormat(const QString &format);
    void setAnimationDuration(int msecs);

    BottlesSetupIcon *loadingIcon;
    QLabel *titleLabel;
    QProgressBar *progressBar;
    Lyr::Widget::DLabel *tipLabel;
    DetailControlButton *detailButton;

Q_SIGNALS:
    void expandLogs();

private:
    void showValue(int value);

    QString m_format;
    QPropertyAnimation *m_animation;
};
