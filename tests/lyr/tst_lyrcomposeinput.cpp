// The compose input context reads its table before the first key: when a text field has
// the focus, with no key and no event to the field; under any other input module nothing
// is done. Real X key presses (XTEST) then compose with the table it read.

#include <core/dlowpriority.h>
#include <gui/dcomposeinput.h>
#include <kwbtest.h>

#include <QApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/inotify.h>
#include <unistd.h>

namespace {

// A real press and release of the key of an X keysym ("q") through XTEST, on a connection
// of its own to Qt's display; false without the key or the extension. Defined at the end,
// past Xlib's macros, which clash with Qt's names.
bool typeKey(const char *keysym);

// The events that would show a key or text handed to a widget.
class KeyEvents : public QObject
{
public:
    QList<QEvent::Type> seen;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::InputMethod:
            seen << event->type();
            break;
        default:
            break;
        }
        return false;
    }
};

} // namespace

class TestLyrComposeInput : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void otherModulesSendNothing_data();
    void otherModulesSendNothing();
    void readBeforeFirstKey();

private:
    // Whether the compose file was opened since the start.
    bool composeFileOpened();
    // Runs the events posted so far at low priority, and those before them.
    bool runPosted();
    // Gives the focus to the button (no text input) and then, unless `button`, to the field.
    bool focus(bool button);
    // Types the keys into the field until it reads `expected`; see the definition.
    bool typeInto(const QList<QByteArray> &keys, const QString &expected);

    QTemporaryDir m_dir;
    int m_inotify = -1;
    bool m_opened = false;
    QWidget m_window;
    QPushButton *m_button = nullptr;
    QLineEdit *m_field = nullptr;
    KeyEvents m_events;
};

void TestLyrComposeInput::initTestCase()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        KWB_SKIP(QStringLiteral("needs an X display (the compose input context is Qt's on X)"));
    // A table of its own, read in place of the locale's: "q" then "z" make "@".
    QVERIFY(m_dir.isValid());
    const QString composeFile = m_dir.filePath(QStringLiteral("Compose"));
    QFile file(composeFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("<q> <z> : \"@\"\n");
    file.close();
    qputenv("XCOMPOSEFILE", QFile::encodeName(composeFile));
    m_inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    QVERIFY(m_inotify >= 0);
    QVERIFY(inotify_add_watch(m_inotify, QFile::encodeName(composeFile).constData(), IN_OPEN) >= 0);

    auto *layout = new QHBoxLayout(&m_window);
    m_button = new QPushButton(QStringLiteral("button"));
    m_button->setFocusPolicy(Qt::StrongFocus);
    m_field = new QLineEdit;
    layout->addWidget(m_button);
    layout->addWidget(m_field);
    m_field->installEventFilter(&m_events);
    m_window.show();
    m_window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&m_window));
}

void TestLyrComposeInput::cleanupTestCase()
{
    if (m_inotify >= 0)
        close(m_inotify);
}

bool TestLyrComposeInput::composeFileOpened()
{
    char buffer[4096];
    while (read(m_inotify, buffer, sizeof buffer) > 0)
        m_opened = true;
    return m_opened;
}

bool TestLyrComposeInput::runPosted()
{
    bool ran = false;
    Lyr::Core::postLowPriority(this, [&ran] { ran = true; });
    return QTest::qWaitFor([&ran] { return ran; });
}

bool TestLyrComposeInput::focus(bool button)
{
    m_button->setFocus();
    if (!QTest::qWaitFor([this] { return m_button->hasFocus(); }))
        return false;
    if (button)
        return true;
    m_field->setFocus();
    return QTest::qWaitFor([this] { return m_field->hasFocus(); });
}

void TestLyrComposeInput::otherModulesSendNothing_data()
{
    QTest::addColumn<QByteArray>("module");
    QTest::newRow("ibus") << QByteArray("ibus");
    QTest::newRow("fcitx") << QByteArray("fcitx");
    QTest::newRow("fcitx5") << QByteArray("fcitx5");
    QTest::newRow("xim") << QByteArray("xim");
    QTest::newRow("none") << QByteArray("none");
}

void TestLyrComposeInput::otherModulesSendNothing()
{
    QFETCH(QByteArray, module);
    // The context in use is still the compose one: only the module asked for keeps it out.
    qputenv("QT_IM_MODULE", module);
    const auto restore = qScopeGuard([] { qunsetenv("QT_IM_MODULE"); });
    m_events.seen.clear();
    QVERIFY(focus(false));
    QVERIFY(!Lyr::Gui::preloadComposeTable());
    QVERIFY(focus(true));
    QVERIFY(focus(false));
    QVERIFY(runPosted());
    QVERIFY(!composeFileOpened());
    QVERIFY(m_events.seen.isEmpty());
}

void TestLyrComposeInput::readBeforeFirstKey()
{
    qunsetenv("QT_IM_MODULE");
    m_events.seen.clear();
    QVERIFY(focus(true));
    QVERIFY(Lyr::Gui::preloadComposeTable());
    // Not while the focus is on an object without text input.
    QVERIFY(runPosted());
    QVERIFY(!composeFileOpened());
    QVERIFY(focus(false));
    QTRY_VERIFY(composeFileOpened());
    QVERIFY(runPosted());
    QCOMPARE(m_events.seen, QList<QEvent::Type>());
    QCOMPARE(m_field->text(), QString());
    QCOMPARE(QGuiApplication::keyboardModifiers(), Qt::NoModifier);
    // Once in a process.
    QVERIFY(!Lyr::Gui::preloadComposeTable());

    // The user's keys compose with the table read, from a clean state.
    QVERIFY(typeInto({ "q", "z" }, QStringLiteral("@")));
    QVERIFY(typeInto({ "a" }, QStringLiteral("@a")));
}

// Real key presses go to the window that has the X focus. The display is shared with other
// tests, and a window of theirs that shows takes the focus, and with it the keys typed
// then: when the window lost the focus while the keys were typed, they are typed again
// from the text before them and a clean compose state, once it has the focus back. Keys
// typed while the window kept the focus must give the text.
bool TestLyrComposeInput::typeInto(const QList<QByteArray> &keys, const QString &expected)
{
    const QString before = m_field->text();
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (attempt > 0) {
            qInfo() << "the window lost the focus while the keys were typed: typed again";
            m_window.activateWindow();
            if (!QTest::qWaitForWindowActive(&m_window) || !focus(false))
                continue;
            m_field->setText(before);
            QGuiApplication::inputMethod()->reset();
        }
        int focusChanges = 0;
        const auto counted = connect(qApp, &QGuiApplication::focusWindowChanged, this, [&focusChanges] { ++focusChanges; });
        const bool active = m_window.isActiveWindow() && m_field->hasFocus();
        for (const QByteArray &key : keys) {
            if (!typeKey(key.constData())) {
                disconnect(counted);
                qWarning() << "no key for" << key << "or no XTEST";
                return false;
            }
        }
        (void)QTest::qWaitFor([&] { return m_field->text() == expected || focusChanges > 0; }, 5000);
        disconnect(counted);
        if (m_field->text() == expected)
            return true;
        if (active && focusChanges == 0) {
            qWarning() << "typed" << keys << "with the focus kept: the field reads" << m_field->text();
            return false;
        }
    }
    return false;
}

QTEST_MAIN(TestLyrComposeInput)
#include "tst_lyrcomposeinput.moc"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

bool typeKey(const char *keysym)
{
    static Display *const display = XOpenDisplay(nullptr);
    int event, error, major, minor;
    if (!display || !XTestQueryExtension(display, &event, &error, &major, &minor))
        return false;
    const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(keysym));
    if (code == 0)
        return false;
    XTestFakeKeyEvent(display, code, True, 0);
    XTestFakeKeyEvent(display, code, False, 0);
    XFlush(display);
    return true;
}

} // namespace
