#include "dtitlebar.h"

#include "dapplication.h"
#include "dfirstpaint.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QToolButton>

namespace Lyr {
namespace Widget {

DTitlebar::DTitlebar(QWidget *parent)
    : QFrame(parent)
    , m_icon(new QLabel(this))
    , m_title(new QLabel(this))
    , m_custom(new QHBoxLayout)
    , m_menuButton(new QToolButton(this))
{
    setObjectName(QStringLiteral("DTitlebar"));
    setFixedHeight(50);
    // The title may name a program or a bottle: plain text.
    m_title->setTextFormat(Qt::PlainText);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 0, 10, 0);
    layout->addWidget(m_icon);
    layout->addLayout(m_custom, 1);
    layout->addWidget(m_title);
    layout->addStretch();
    m_menuButton->setObjectName(QStringLiteral("DTitlebarMenuButton"));
    m_menuButton->setPopupMode(QToolButton::InstantPopup);
    m_menuButton->setText(QStringLiteral("\u2630"));
    m_menuButton->setAutoRaise(true);
    layout->addWidget(m_menuButton);
    setMenu(new QMenu(this));
    callAfterFirstPaint(this, this, [this] {
        m_painted = true;
        if (!m_pendingIcon.isNull())
            setIcon(m_pendingIcon);
    });
}

void DTitlebar::setTitle(const QString &title)
{
    m_title->setText(title);
}
QString DTitlebar::title() const
{
    return m_title->text();
}

void DTitlebar::setIcon(const QIcon &icon)
{
    // Drawing a theme icon looks it up in the icon theme (thousands of file checks for a
    // name the theme lacks). Before the title bar's first paint the icon is kept, its room
    // held, and drawn right after that paint.
    if (!m_painted && !icon.isNull()) {
        m_pendingIcon = icon;
        m_icon->setFixedSize(32, 32);
        return;
    }
    m_pendingIcon = QIcon();
    m_icon->setPixmap(icon.pixmap(32, 32));
}

void DTitlebar::setDisableFlags(Qt::WindowFlags flags)
{
    m_disableFlags = flags;
}

void DTitlebar::setMenu(QMenu *menu)
{
    if (!menu)
        return;
    m_menu = menu;
    m_menuButton->setMenu(menu);
    addStandardEntries();
}

void DTitlebar::addStandardEntries()
{
    // Added each time the menu is about to show, so entries the window adds later still
    // come first.
    connect(
        m_menu, &QMenu::aboutToShow, this,
        [this] {
            delete m_about;
            delete m_quit;
            m_about = m_menu->addAction(tr("About"), this, [] {
                if (DApplication *app = dApp)
                    app->handleAboutAction();
            });
            m_quit = m_menu->addAction(tr("Exit"), this, [] {
                if (DApplication *app = dApp)
                    app->handleQuitAction();
                else
                    QCoreApplication::quit();
            });
            m_quit->setVisible(m_quitVisible);
        },
        Qt::UniqueConnection);
}

void DTitlebar::setMenuVisible(bool visible)
{
    m_menuButton->setVisible(visible);
}

void DTitlebar::setQuitMenuVisible(bool visible)
{
    m_quitVisible = visible;
    if (m_quit)
        m_quit->setVisible(visible);
}

void DTitlebar::addWidget(QWidget *widget, Qt::Alignment alignment)
{
    m_custom->addWidget(widget, 0, alignment);
}

void DTitlebar::removeWidget(QWidget *widget)
{
    m_custom->removeWidget(widget);
    widget->setParent(nullptr);
}

} // namespace Widget
} // namespace Lyr
