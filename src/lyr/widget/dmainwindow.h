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

private:
    DTitlebar *m_titlebar;
};

} // namespace Widget
} // namespace Lyr
