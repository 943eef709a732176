#pragma once

#include <QIcon>
#include <QWidget>

class QVBoxLayout;
namespace Lyr {
namespace Widget {
class DLabel;
}
} // namespace Lyr

// One program tile of the bottle settings window: the icon above the name; selected and
// hovered tiles get a rounded band. The add tile holds a button instead of an icon.
class AppEntryButton : public QWidget
{
    Q_OBJECT

public:
    static constexpr int tileWidth = 74;

    explicit AppEntryButton(QWidget *parent = nullptr);

    void setText(const QString &text);
    QString text() const;
    void setIcon(const QIcon &icon);
    void setIconWidget(QWidget *widget);
    // The icon shown, null when none.
    QPixmap iconPixmap() const;
    bool isSelected() const { return selected; }
    void setSelected(bool value);

    bool hasIconWidget = false;
    bool selected = false;
    bool hovered = false;

Q_SIGNALS:
    void clicked();
    void rightClicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    Lyr::Widget::DLabel *nameLabel;
    Lyr::Widget::DLabel *iconLabel;
    QVBoxLayout *layout;
};
