#include "dmainwindow.h"

#include "dapplication.h"
#include "dtitlebar.h"

namespace Lyr {
namespace Widget {

DMainWindow::DMainWindow(QWidget *parent)
    : QMainWindow(parent)
    , m_titlebar(new DTitlebar(this))
{
    setMenuWidget(m_titlebar);
    if (DApplication *app = dApp)
        m_titlebar->setIcon(app->productIcon());
    connect(this, &QWidget::windowTitleChanged, m_titlebar, &DTitlebar::setTitle);
}

} // namespace Widget
} // namespace Lyr
