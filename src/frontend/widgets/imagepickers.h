#pragma once

#include <QIcon>
#include <QPushButton>
#include <QWidget>

// The 72 x 72 plus button at the end of a row of screenshots.
class AddImageButton : public QPushButton
{
    Q_OBJECT

public:
    explicit AddImageButton(QWidget *parent = nullptr);

    bool isHovered() const { return hovered; }
    // The panel colour the button paints with now.
    QColor panelColor() const;

protected:
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool hovered;
};

// A program icon that darkens under the pointer and shows an edit badge; a left press
// asks the owner to let the user pick another icon.
class AppEntryIconEditor : public QWidget
{
    Q_OBJECT

public:
    explicit AppEntryIconEditor(QWidget *parent = nullptr);

    void setIcon(const QIcon &icon);
    void setIconSize(int size);
    int iconSideLength() const { return iconSize; }

    QIcon icon;

Q_SIGNALS:
    void clicked();

protected:
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool hovered;
    QIcon editIcon;
    int iconSize;
};
