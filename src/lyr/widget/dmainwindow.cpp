#include "dmainwindow.h"

#include "dapplication.h"
#include "dshadoweffect.h"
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

void DMainWindow::setTitlebarShadowEnabled(bool enabled)
{
    if (enabled == titlebarShadowEnabled())
        return;
    if (!enabled) {
        m_titlebar->setGraphicsEffect(nullptr);
        return;
    }
    // The shadow falls on the content below, so every repaint there draws the title bar's
    // effect: it keeps its blurred shadow instead of blurring the bar again each time.
    auto *shadow = new DShadowEffect(m_titlebar);
    shadow->setBlurRadius(12);
    shadow->setOffset(0, 2);
    shadow->setColor(QColor(0, 0, 0, 40));
    m_titlebar->setGraphicsEffect(shadow);
    m_titlebar->raise();
}

bool DMainWindow::titlebarShadowEnabled() const
{
    return qobject_cast<DShadowEffect *>(m_titlebar->graphicsEffect()) != nullptr;
}

} // namespace Widget
} // namespace Lyr
