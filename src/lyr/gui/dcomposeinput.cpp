#include "dcomposeinput.h"

#include <core/dlowpriority.h>

#include <QGuiApplication>
#include <QKeyEvent>

#include <private/qguiapplication_p.h>
#include <qpa/qplatforminputcontext.h>
#include <qpa/qplatformintegration.h>

namespace Lyr {
namespace Gui {

namespace {

// The X keysym of the left Shift key (XK_Shift_L): the compose context hands a key's keysym
// to libxkbcommon, whose compose state ignores modifier keys.
constexpr quint32 shiftKeysym = 0xffe1;

// The platform's input context when it is Qt's compose context, by the module asked for
// and by the class of the context in use.
QPlatformInputContext *composeContext()
{
    const QByteArray module = qgetenv("QT_IM_MODULE");
    if (!module.isEmpty() && module != "compose")
        return nullptr;
    QPlatformIntegration *integration = QGuiApplicationPrivate::platformIntegration();
    QPlatformInputContext *context = integration ? integration->inputContext() : nullptr;
    if (!context || qstrcmp(context->metaObject()->className(), "QComposeInputContext") != 0)
        return nullptr;
    return context;
}

// Waits for a focus that takes text input, then has the context read its table. A child of
// the context: it goes with it.
class ComposePreload : public QObject
{
public:
    explicit ComposePreload(QPlatformInputContext *context)
        : QObject(context)
        , m_context(context)
    {
        qApp->installEventFilter(this);
        connect(qApp, &QGuiApplication::focusObjectChanged, this, &ComposePreload::focusChanged);
        focusChanged();
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // A key or a composed text that came to a text field first: the context has read its
        // table for it, and its compose state may be in the middle of a sequence or just past
        // one, where no key of ours belongs.
        if ((event->type() == QEvent::KeyPress || event->type() == QEvent::InputMethod)
            && m_context->inputMethodAccepted())
            finish();
        return false;
    }

private:
    void focusChanged()
    {
        if (m_posted || m_finished || !m_context->inputMethodAccepted())
            return;
        m_posted = true;
        Core::postLowPriority(this, [this] {
            m_posted = false;
            load();
        });
    }

    void load()
    {
        // The focus moved on to an object without text input: the context would not read
        // its table now; the next such focus does it.
        if (m_finished || !m_context->inputMethodAccepted())
            return;
        finish();
        // Handed to the context alone: its answer is not passed on to any object.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Shift, Qt::NoModifier, 0, shiftKeysym, 0);
        m_context->filterEvent(&press);
    }

    void finish()
    {
        if (m_finished)
            return;
        m_finished = true;
        qApp->removeEventFilter(this);
        disconnect(qApp, nullptr, this, nullptr);
        deleteLater();
    }

    QPlatformInputContext *const m_context;
    bool m_posted = false;
    bool m_finished = false;
};

} // namespace

bool preloadComposeTable()
{
    static bool arranged = false;
    if (arranged)
        return false;
    QPlatformInputContext *context = composeContext();
    if (!context)
        return false;
    arranged = true;
    new ComposePreload(context);
    return true;
}

} // namespace Gui
} // namespace Lyr
