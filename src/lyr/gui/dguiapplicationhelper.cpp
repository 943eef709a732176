/*
 * Keeps the program's theme and its claim to be the single running instance. An explicitly set
 * theme wins over the one read from the palette. The claim can be made with the application object
 * present, before it exists, or on a worker thread; a winner ends up in one process-wide pointer,
 * and setSingleInstance ties an early winner to the application object. No lock guards that
 * pointer: joining the worker is what makes its result readable.
 */
#include "dguiapplicationhelper.h"

#include <core/dsingleinstance.h>

#include <QGuiApplication>
#include <QThread>

#include <thread>

namespace Lyr {
namespace Gui {

DGuiApplicationHelper::ColorType DGuiApplicationHelper::themeType() const
{
    if (m_themeType != UnknownType)
        return m_themeType;
    return toColorType(QGuiApplication::palette().color(QPalette::Window));
}

void DGuiApplicationHelper::setThemeType(ColorType type)
{
    if (type == m_themeType)
        return;
    // Stored first, because themeType() below must already see the new value for both the palette
    // and the signal.
    m_themeType = type;
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        QGuiApplication::setPalette(standardPalette(themeType()));
    emit themeTypeChanged(themeType());
}

DGuiApplicationHelper::ColorType DGuiApplicationHelper::toColorType(const QColor &color)
{
    if (!color.isValid())
        return UnknownType;
    // Perceived lightness (ITU-R BT.601 weights).
    const double y = 0.299 * color.redF() + 0.587 * color.greenF() + 0.114 * color.blueF();
    // The dark palette's window grey 0x25 gives about 0.15, the light one's 0xf8 about 0.97;
    // exactly 0.5 counts as light.
    return y < 0.5 ? DarkType : LightType;
}

QPalette DGuiApplicationHelper::standardPalette(ColorType type)
{
    QPalette p;
    const bool dark = type == DarkType;
    const QColor window = dark ? QColor(0x25, 0x25, 0x25) : QColor(0xf8, 0xf8, 0xf8);
    const QColor base = dark ? QColor(0x18, 0x18, 0x18) : QColor(0xff, 0xff, 0xff);
    const QColor text = dark ? QColor(0xc0, 0xc6, 0xd4) : QColor(0x41, 0x4d, 0x68);
    const QColor highlight(0x00, 0x81, 0xff);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, dark ? QColor(0x2a, 0x2a, 0x2a) : QColor(0xf2, 0xf2, 0xf2));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, dark ? QColor(0x3a, 0x3a, 0x3a) : QColor(0xe6, 0xe6, 0xe6));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::Highlight, highlight);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, highlight);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, dark ? QColor(0x80, 0x80, 0x80) : QColor(0x98, 0x98, 0x98));
    // Set after the general colours, since setColor without a group writes all groups and would
    // overwrite the disabled ones.
    p.setColor(
        QPalette::Disabled, QPalette::Text, dark ? QColor(0x60, 0x60, 0x60) : QColor(0xb0, 0xb0, 0xb0));
    p.setColor(
        QPalette::Disabled, QPalette::ButtonText, dark ? QColor(0x60, 0x60, 0x60) : QColor(0xb0, 0xb0, 0xb0));
    return p;
}

QPalette DGuiApplicationHelper::applicationPalette() const
{
    return standardPalette(themeType());
}

QColor DGuiApplicationHelper::adjustColor(const QColor &base, qint8 lightness, qint8 alpha)
{
    QColor c = base.toHsl();
    const auto scale = [](int value, qint8 percent) {
        const int target = percent >= 0 ? 255 : 0;
        // Moves the value by the given percentage of its distance to 255, or to 0 when negative:
        // 100 with 20 gives 100 + 155 * 20 / 100 = 131, with -20 it gives 80. The bound catches
        // percentages beyond 100, which qint8 allows.
        return qBound(0, value + (target - value) * qAbs(int(percent)) / 100, 255);
    };
    c.setHsl(c.hslHue(), c.hslSaturation(), scale(c.lightness(), lightness), scale(c.alpha(), alpha));
    return c.toRgb();
}

namespace {

// The claim this process holds, and whether it was made before the application object
// (and still waits to be connected to it).
Core::DSingleInstance *singleInstanceGuard = nullptr;
bool singleInstanceClaimedEarly = false;

// The claim made beside the application object, until it is finished: the name found
// taken waits there for the hand-over.
struct ClaimBeside
{
    std::thread thread;
    QString key;
    Core::DSingleInstance *lost = nullptr;
};

ClaimBeside &claimBeside()
{
    static ClaimBeside claim;
    return claim;
}

} // namespace

bool DGuiApplicationHelper::claimSingleInstanceEarly(const QString &key, const QStringList &arguments, bool *handedOver)
{
    if (handedOver)
        *handedOver = false;
    if (singleInstanceGuard)
        return true;
    auto *candidate = new Core::DSingleInstance;
    if (candidate->claim(key, arguments)) {
        singleInstanceGuard = candidate;
        singleInstanceClaimedEarly = true;
        return true;
    }
    if (handedOver)
        *handedOver = candidate->handedOver();
    delete candidate;
    return false;
}

void DGuiApplicationHelper::startSingleInstanceClaim(const QString &key)
{
    ClaimBeside &claim = claimBeside();
    // The order matters: while the worker may still be writing the guard, joinable() is already
    // true and the guard is not read.
    if (claim.thread.joinable() || singleInstanceGuard)
        return;
    claim.key = key;
    QThread *const home = QThread::currentThread();
    // Until finishSingleInstanceClaim joins it, this thread may write the guard, the flag and
    // claim.lost. The join must come before normal process exit, as destroying a joinable
    // std::thread calls std::terminate.
    claim.thread = std::thread([&claim, home] {
        // Made without a parent and moved from this same thread, as moveToThread demands both;
        // child objects move along.
        auto *candidate = new Core::DSingleInstance;
        const bool won = candidate->claimName(claim.key);
        // Calls that came meanwhile are queued to the object and move with it.
        candidate->moveToThread(home);
        if (won) {
            singleInstanceGuard = candidate;
            singleInstanceClaimedEarly = true;
        } else {
            claim.lost = candidate;
        }
    });
}

bool DGuiApplicationHelper::finishSingleInstanceClaim(bool *handedOver)
{
    if (handedOver)
        *handedOver = false;
    ClaimBeside &claim = claimBeside();
    if (!claim.thread.joinable())
        return true;
    // After the join the worker's writes are visible here. A won claim is already in the guard, so
    // only a lost one needs more work.
    claim.thread.join();
    if (!claim.lost)
        return true;
    // The arguments as the application object has them, without the toolkit's own options.
    const bool taken = claim.lost->handOver(QCoreApplication::arguments());
    if (handedOver)
        *handedOver = taken;
    delete claim.lost;
    claim.lost = nullptr;
    return false;
}

bool DGuiApplicationHelper::setSingleInstance(const QString &key, bool *handedOver)
{
    Core::DSingleInstance *&guard = singleInstanceGuard;
    if (handedOver)
        *handedOver = false;
    // An early win is adopted once: clearing the flag keeps a repeated call from connecting the
    // signal twice. Arguments that arrived earlier wait in the event queue, so this has to run
    // before the event loop does for them to be passed on.
    if (guard && singleInstanceClaimedEarly) {
        singleInstanceClaimedEarly = false;
        guard->setParent(QCoreApplication::instance());
        QObject::connect(guard, &Core::DSingleInstance::newProcessInstance, instance(),
            &DGuiApplicationHelper::newProcessInstance);
    }
    // The key is not compared: a process holds one claim, and later calls succeed on it.
    if (guard)
        return true;
    auto *candidate = new Core::DSingleInstance(QCoreApplication::instance());
    QObject::connect(candidate, &Core::DSingleInstance::newProcessInstance, instance(),
        &DGuiApplicationHelper::newProcessInstance);
    if (candidate->claim(key, QCoreApplication::arguments())) {
        guard = candidate;
        return true;
    }
    if (handedOver)
        *handedOver = candidate->handedOver();
    delete candidate;
    return false;
}

} // namespace Gui
} // namespace Lyr
