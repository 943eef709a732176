#pragma once

#include <QComboBox>
#include <QPushButton>
#include <QToolButton>

#include <functional>

// The shared rounded hover background of the program's buttons and clickable rows.
// A plain mixin, placed as the second base beside the Qt widget base; owners and
// subclasses write its fields directly.
class CustomButtonBase
{
public:
    CustomButtonBase();

    // Paints the rounded background on the widget unconditionally.
    void paintHoverBackground(QWidget *widget);
    // Paints the background when `hovered` is set, and again while the pointer is over
    // the widget (so a hovered, permanently tinted button gets two coats).
    void paintBackground(QWidget *widget);

    bool hovered;
    float opacity;
    int radius;
    bool customRadius;
};

class CustomPushbutton : public QPushButton, public CustomButtonBase
{
    Q_OBJECT

public:
    explicit CustomPushbutton(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

class CustomToolButton : public QToolButton, public CustomButtonBase
{
    Q_OBJECT

public:
    explicit CustomToolButton(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A combo box drawn flat: icon, elided text and a down arrow, no frame.
class FlatComboBox : public QComboBox, public CustomButtonBase
{
    Q_OBJECT

public:
    explicit FlatComboBox(QWidget *parent = nullptr);

    bool flat;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// An icon push button that is raised only while the pointer is over it.
class CustomIconButton : public QPushButton
{
    Q_OBJECT

public:
    explicit CustomIconButton(QWidget *parent = nullptr);

    bool flatWhenIdle;

protected:
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
};

// Calls `clicked` when the user clicks the button while it is disabled. A disabled button
// takes no clicks, so a form whose button waits for input uses this to show what is still
// missing. The watch ends with the button or with `context`.
void onClickWhileDisabled(QAbstractButton *button, QObject *context, std::function<void()> clicked);
