#pragma once

#include <QColor>
#include <QPushButton>
#include <QString>

// The four states of a tile's action button. Run and Quit are the library's; Install and
// Installing belong to the catalogue's tiles, which reuse the layout.
enum class RunState : int { Run = 0, Quit = 1, Install = 2, Installing = 3 };

// The action button at the right end of a program tile. In Run and Quit it is painted in
// the accent style with a monochrome icon recoloured from the palette (Quit on a fixed
// red); it dims while its window is inactive. The owner reads state() on a click and
// decides; the button never changes its own state.
class RunStateButton : public QPushButton
{
    Q_OBJECT

public:
    explicit RunStateButton(QWidget *parent = nullptr);

    void setState(RunState state);
    RunState state() const { return m_state; }

    void setOverrideColor(const QColor &color);
    void clearOverrideColor();
    bool hasOverrideColor() const { return m_overrideColorSet; }
    QColor overrideColor() const { return m_overrideColor; }

    // Stores the flag only: no repaint, no recolouring.
    void setAccentStyle(bool accent) { m_accentStyle = accent; }
    bool accentStyle() const { return m_accentStyle; }
    bool isWindowActive() const { return m_windowActive; }

    // The colour the accent background is painted with now (alpha included).
    QColor backgroundColor() const;
    // The path of the SVG icon in use (empty while none was loaded).
    QString svgPath() const { return m_svgPath; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // One of our ":/" pictures, recoloured to the text colour.
    void loadSvgIcon(const QString &path);
    void refreshIconColor();

    // The SVG in use is kept by path; its parsed document is shared by every button.
    QString m_svgPath;
    bool m_overrideColorSet = false;
    QColor m_overrideColor;
    bool m_windowActive = true;
    bool m_accentStyle = true;
    RunState m_state = RunState::Run;
};
