#pragma once

#include <QFrame>
#include <QIcon>

class QHBoxLayout;
class QLabel;
class QMenu;
class QToolButton;

namespace Lyr {
namespace Widget {

// The title bar of a main window: the program icon, a title, room for widgets of the
// window, and the menu button whose menu ends with the standard entries (about, quit).
class DTitlebar : public QFrame
{
    Q_OBJECT
public:
    explicit DTitlebar(QWidget *parent = nullptr);

    void setTitle(const QString &title);
    QString title() const;
    void setIcon(const QIcon &icon);

    // The menu of the menu button; entries added to it come before the standard ones.
    QMenu *menu() const { return m_menu; }
    void setMenu(QMenu *menu);
    void setMenuVisible(bool visible);
    void setQuitMenuVisible(bool visible);

    // Window functions the title bar must not offer, as window flags; kept for the window
    // manager hints of the window (Qt::CustomizeWindowHint: the window decides itself).
    void setDisableFlags(Qt::WindowFlags flags);
    Qt::WindowFlags disableFlags() const { return m_disableFlags; }

    void addWidget(QWidget *widget, Qt::Alignment alignment = {});
    void removeWidget(QWidget *widget);

private:
    void addStandardEntries();

    QLabel *m_icon;
    QLabel *m_title;
    QHBoxLayout *m_custom;
    QToolButton *m_menuButton;
    QMenu *m_menu = nullptr;
    QAction *m_about = nullptr;
    QAction *m_quit = nullptr;
    bool m_quitVisible = true;
    Qt::WindowFlags m_disableFlags;
    // The icon given before the first paint, drawn right after it.
    QIcon m_pendingIcon;
    bool m_painted = false;
};

} // namespace Widget
} // namespace Lyr
