#pragma once

#include <QMainWindow>

namespace Lyr {
namespace Widget {

class DTitlebar;

// A main window with the toolkit's title bar (icon, title, menu) above its content.
class DMainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit DMainWindow(QWidget *parent = nullptr);

    DTitlebar *titlebar() const { return m_titlebar; }

    // A soft shadow along the lower edge of the title bar, over the window's content.
    void setTitlebarShadowEnabled(bool enabled);
    bool titlebarShadowEnabled() const;

private:
    DTitlebar *m_titlebar;
};

} // namespace Widget
} // namespace Lyr
