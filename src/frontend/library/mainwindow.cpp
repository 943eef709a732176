#include "mainwindow.h"

#include "indexview.h"
#include "windowplacement.h"

#include <core/appconstants.h>
#include <core/desktopservices.h>
#include <core/eventlogwriter.h>
#include <feedback/feedbackdialog.h>
#include <feedback/feedbackreport.h>
#include <toluhttpclient.h>
#include <widgets/builtinicons.h>
#include <widgets/searchwidgets.h>

#include <gui/dguiapplicationhelper.h>
#include <widget/dfirstpaint.h>
#include <widget/dtitlebar.h>

#include <QAction>
#include <QCloseEvent>
#include <QCursor>
#include <QDateTime>
#include <QDebug>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QMetaObject>
#include <QMoveEvent>
#include <QScreen>
#include <QShowEvent>
#include <QSemaphore>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <QtConcurrent>

namespace {

// Whether the first show has been handled (once per process).
bool firstShowHandled = false;

} // namespace

Mainwindow::Mainwindow()
    : DMainWindow(nullptr)
    , m_search(new SearchWidget(this))
    , m_indexView(new IndexView(m_search, this))
{
    // The window opens on the catalogue, whose requests carry the headers that describe
    // this machine: they are worked out on the thread pool while the window is made.
    ToluHttpClient::prepareDefaultHeaders();
    setAccessibleName(QStringLiteral("mainwindow"));
    // The name the window monitor's log lines show for this window.
    setObjectName(QStringLiteral("MainWindow"));

    setFixedSize(950, 700);
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    setTitlebarShadowEnabled(true);
    m_search->setMinimumSize(350, 36);
    auto *holder = new QWidget(this);
    auto *row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch();
    row->addWidget(m_search);
    row->addStretch();
    titlebar()->addWidget(holder);
    setCentralWidget(m_indexView);

    connect(Lyr::Gui::DGuiApplicationHelper::instance(), &Lyr::Gui::DGuiApplicationHelper::themeTypeChanged, this,
            &Mainwindow::themeChanged);
    themeChanged();

    // The start-up usage event is built on the global thread pool, and only when it will
    // be written: without the event-log library every event is dropped, and describing
    // the machine starts tools as child processes (lspci, lscpu, dpkg). The writer, which
    // loads the library on first use, is asked there too. The description waits for the
    // window to be painted (at most a few seconds) so that it does not slow down the first
    // paint.
    std::shared_ptr<QSemaphore> shown = m_shown;
    QtConcurrent::run([shown] {
        EventLogWriter *writer = EventLogWriter::instance();
        if (!writer->canWrite())
            return;
        shown->tryAcquire(1, 3000);
        writer->writeWithMachine(startupEvent());
    });
}

Mainwindow::~Mainwindow() = default;

QJsonObject Mainwindow::startupEvent()
{
    return QJsonObject{
        {QStringLiteral("tid"), 1001400000},
        {QStringLiteral("version"), clientVersion},
        {QStringLiteral("time"), QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))},
    };
}

QString Mainwindow::forumUrl()
{
    return communityForumUrl();
}

void Mainwindow::showMyApps()
{
    m_indexView->showMyApps();
}

bool Mainwindow::confirmQuit()
{
    return true;
}

void Mainwindow::themeChanged()
{
}

void Mainwindow::closeEvent(QCloseEvent *event)
{
    event->accept();
}

void Mainwindow::showEvent(QShowEvent *event)
{
    DMainWindow::showEvent(event);
    // The window is placed by the program, not left to the window manager, which may put
    // a window of this fixed size partly off a small screen: centred in the free area of
    // the screen with the pointer. The frame's size is known only once the window manager
    // has framed the window; moveEvent then checks the placement again.
    if (!m_placed && !event->spontaneous()) {
        m_placed = true;
        m_checkPlacement = true;
        move(centredInside(frameGeometry().size(), availableArea(true)));
    }
    if (firstShowHandled || event->spontaneous())
        return;
    firstShowHandled = true;
    // The menu entries and the side bar are made right behind the show, before the
    // window's first frame is painted (the window system answers the map after that): the
    // first frame has the window's final layout, the catalogue's room still empty. The
    // catalogue page follows right after that frame, with the categories and rows the
    // start has brought by then. The window is mapped without waiting for them.
    // The other pages are made when first visited.
    QMetaObject::invokeMethod(
        this,
        [this] {
            initTitlebarMenu();
            m_indexView->initPages();
            // The title bar's search field shows its icon in the first frame too, and its
            // clear button is there before it.
            m_search->addSearchIcon();
            m_search->addClearButton();
        },
        Qt::QueuedConnection);
    Lyr::Widget::callAfterFirstPaint(this, this, [this] { m_shown->release(); });
}

void Mainwindow::moveEvent(QMoveEvent *event)
{
    DMainWindow::moveEvent(event);
    if (!m_checkPlacement)
        return;
    // The frame as the window system has it now: the widget's own copy of the frame's
    // margins is taken at its move and resize events and can still be the empty one of
    // before the window manager framed the window.
    const QRect frame = windowHandle() ? windowHandle()->frameGeometry() : frameGeometry();
    if (frame.size() == size())
        return;
    m_checkPlacement = false;
    const QRect available = availableArea(false);
    if (!available.contains(frame))
        move(centredInside(frame.size(), available));
}

QRect Mainwindow::availableArea(bool screenWithPointer) const
{
    QScreen *screen = screenWithPointer ? QGuiApplication::screenAt(QCursor::pos()) : nullptr;
    if (!screen && windowHandle())
        screen = windowHandle()->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(QPoint(0, 0), frameGeometry().size());
}

void Mainwindow::placeMenuActions(QMenu *menu, QAction *feedback, QAction *forums)
{
    // The toolkit's own feedback entry gives way to ours; hidden, it still counts.
    const QString builtinFeedback = QCoreApplication::translate("TitleBarMenu", "Feedback");
    for (QAction *action : menu->actions()) {
        if (action->text() == builtinFeedback)
            action->setVisible(false);
    }
    const QList<QAction *> before = menu->actions();
    menu->insertAction(before.isEmpty() ? nullptr : before.first(), feedback);
    const QList<QAction *> entries = menu->actions();
    if (entries.size() >= 5)
        menu->insertAction(entries.at(4), forums);
    else
        menu->addAction(forums);
}

void Mainwindow::initTitlebarMenu()
{
    if (m_feedbackAction)
        return;
    m_feedbackAction = new QAction(tr("Feedback"), this);
    auto *forums = new QAction(tr("Forums"), this);
    forums->setObjectName(QStringLiteral("forumsAction"));
    m_feedbackAction->setObjectName(QStringLiteral("feedbackAction"));
    if (titlebar() && titlebar()->menu()) {
        qInfo() << "handle titlebar menu";
        placeMenuActions(titlebar()->menu(), m_feedbackAction, forums);
        titlebar()->setIcon(BuiltinIcons::themeIcon(QStringLiteral("kavlin-wine-builder")));
        titlebar()->setDisableFlags(Qt::CustomizeWindowHint);
    }
    connect(m_feedbackAction, &QAction::triggered, this, &Mainwindow::onFeedback);
    connect(forums, &QAction::triggered, this, &Mainwindow::onForum);
}

void Mainwindow::onFeedback()
{
    // The feedback form about the program itself (no bottle), run modally.
    runFeedbackDialog(QString(), tr("PELM Vexaria"), clientVersion, nullptr);
}

void Mainwindow::onForum()
{
    openUrlFor(this, QUrl(forumUrl()));
}
