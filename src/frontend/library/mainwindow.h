#pragma once

#include <widget/dmainwindow.h>

#include <QJsonObject>
#include <QSemaphore>

#include <memory>

class IndexView;
class QAction;
class QMenu;
class SearchWidget;

// The program's one top-level window: the title bar with the search field in its middle
// and the menu entries "Feedback" and "Forums", and the navigation view with the sidebar
// and the pages. The menu and the pages are built right after the window's first paint.
class Mainwindow : public Lyr::Widget::DMainWindow
{
    Q_OBJECT

public:
    Mainwindow();
    ~Mainwindow() override;

    Q_INVOKABLE void showMyApps();
    Q_INVOKABLE bool confirmQuit();

    SearchWidget *searchWidget() const { return m_search; }
    IndexView *indexView() const { return m_indexView; }
    QAction *feedbackAction() const { return m_feedbackAction; }

    // Adds the "Feedback" and "Forums" entries to a title-bar menu (once per window).
    void initTitlebarMenu();
    // The start-up usage event (built on a pool thread at construction when the event-log
    // writer can write it), without the machine's description, which the writer adds.
    static QJsonObject startupEvent();
    // The forum page opened by "Forums".
    static QString forumUrl();

    // Places "Feedback" first and "Forums" before the fifth entry (or last) in a menu.
    static void placeMenuActions(QMenu *menu, QAction *feedback, QAction *forums);

protected Q_SLOTS:
    void themeChanged();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void moveEvent(QMoveEvent *event) override;

private:
    void onFeedback();
    void onForum();
    // The free area of the screen with the pointer, or of the window's own screen.
    QRect availableArea(bool screenWithPointer) const;

    SearchWidget *m_search;
    IndexView *m_indexView;
    QAction *m_feedbackAction = nullptr;
    // The window has been placed on its screen (at its first show), and the placement is
    // checked once more when the window manager has put its frame around the window.
    bool m_placed = false;
    bool m_checkPlacement = false;
    // Released once the window has been shown; the start-up usage event waits for it.
    std::shared_ptr<QSemaphore> m_shown = std::make_shared<QSemaphore>();
};
