#pragma once

#include <gui/dguiapplicationhelper.h>

#include <QWidget>

class QGraphicsColorizeEffect;
class QLabel;
class QMenu;
class QVBoxLayout;
namespace Lyr {
namespace Widget {
class DCommandLinkButton;
class DLabel;
}
} // namespace Lyr

// The "Show details" / "Put away details" switch with a small arrow above it. It only
// reports: its owner shows or hides the details on expand() and shrink().
class DetailControlButton : public QWidget
{
    Q_OBJECT

public:
    explicit DetailControlButton(QWidget *parent = nullptr);

    void setTexts(const QString &showText, const QString &hideText);
    bool isExpanded() const { return expanded; }
    QString caption() const;
    QString arrowPath() const;
    Lyr::Widget::DCommandLinkButton *button() const { return linkButton; }

Q_SIGNALS:
    void expand();
    void shrink();

public Q_SLOTS:
    void onMouseRelease();
    void themeChanged();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void setArrow(const QString &path);

    Lyr::Widget::DLabel *arrowLabel;
    QVBoxLayout *layout;
    Lyr::Widget::DCommandLinkButton *linkButton;
    QGraphicsColorizeEffect *colorizeEffect;
    bool expanded;
    QString hideText;
    QString showText;
    QString currentArrow;
};

// A 16 x 16 help icon that pops up its help text while the pointer rests on it.
class HelpHoverButton : public QWidget
{
    Q_OBJECT

public:
    HelpHoverButton(const QString &tip, QWidget *parent = nullptr);

    QMenu *popupWidget() const { return popup; }
    QString iconPath() const { return currentIcon; }

public Q_SLOTS:
    void onThemeTypeChanged(Lyr::Gui::DGuiApplicationHelper::ColorType themeType);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QString tip;
    QLabel *iconLabel;
    QMenu *popup;
    Lyr::Widget::DLabel *tipLabel;
    QString currentIcon;
};
