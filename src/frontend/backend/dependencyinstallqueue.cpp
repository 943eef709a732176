/*
 * Installs components one at a time: installNext() sends a request, and the matching
 * dependecyInstalled signal leads through slotsDependsInstalled(), which records a failure, back
 * to installNext() until the list is empty. Meanwhile download reports become message lines, and
 * step reports drive a per-component emitter whose animation supplies the headline's percentage.
 * The proxy is shared, so its signals are matched against bottle and component name before they
 * count. Connect receivers before start(), because an empty list emits done() within that call.
 */
#include "dependencyinstallqueue.h"

#include "bottlesconfig.h"

#include <QDebug>

namespace {
constexpr int stallIntervalMs = 8000;
constexpr int animationMs = 1500;
} // namespace

DependencySetupProgressEmitter::DependencySetupProgressEmitter(QObject *parent)
    : QObject(parent)
    , stallTimer(this)
    , animation(this)
{
    stallTimer.setSingleShot(false);
    animation.setStartValue(0);
    animation.setEndValue(0);
    animation.setDuration(animationMs);
}

void DependencySetupProgressEmitter::animateTo(int value)
{
    if (animation.state() == QAbstractAnimation::Running)
        animation.stop();
    // Starting from the value reached so far avoids a jump: with 10 shown and a new target of 25,
    // the animation runs from 10 to 25.
    const QVariant current = animation.currentValue();
    animation.setStartValue(current.isValid() ? current.toInt() : 0);
    animation.setEndValue(value);
    animation.setDuration(animationMs);
    animation.start();
}

void DependencySetupProgressEmitter::onStepNotify(int curSteps, int totalSteps)
{
    // Step 1 of 4 gives lower 25 and upper 50: the display moves to 25 and may creep to 50. Step 3
    // of 4 gives 75 and 100, which takes the last-share branch below. A total of 0 is divided as
    // 1, so it ends in that branch too for any curSteps from 0 up.
    const float divisor = totalSteps == 0 ? 1.0f : float(totalSteps);
    const int lower = int(float(curSteps) / divisor * 100.0f);
    const int upper = int(float(curSteps + 1) / divisor * 100.0f);
    targetPercent = lower;
    limitPercent = upper;
    if (lower <= 99 && upper <= 99) {
        if (stallTimer.isActive())
            stallTimer.stop();
        animateTo(lower);
        // Restarts the interval, so the first extra point comes a full 8 s after this report.
        stallTimer.start(stallIntervalMs);
    } else {
        // The last share: the shown percentage stays where it is.
        targetPercent = 100;
        limitPercent = 100;
        stallTimer.stop();
        animation.stop();
    }
}

void DependencySetupProgressEmitter::onStallTimeout()
{
    // With target 25 and limit 50, 25 ticks add a point each and the next one stops the timer.
    // Before the first step report the limit is still its default of 100.
    if (targetPercent < limitPercent) {
        ++targetPercent;
        animateTo(targetPercent);
    } else {
        stallTimer.stop();
    }
}

DependencyInstallQueue::DependencyInstallQueue(QObject *parent)
    : QObject(parent)
{
    // The level travels through queued connections too (the executor forwards the texts).
    qRegisterMetaType<MsgType>("MsgType");
}

DependencyInstallQueue::~DependencyInstallQueue()
{
    // The emitter has no parent: it must not outlive the queue.
    delete progressEmitter;
}

void DependencyInstallQueue::dropProgressEmitter()
{
    if (!progressEmitter)
        return;
    progressEmitter->disconnect(this);
    disconnect(progressEmitter, nullptr, this, nullptr);
    // The headline texts come from this connection. The step connection made in installNext()
    // lasts until the emitter is really deleted, but with this one cut a late step report can no
    // longer reach emitStep.
    disconnect(&progressEmitter->animation, nullptr, this, nullptr);
    progressEmitter->stallTimer.stop();
    progressEmitter->animation.stop();
    progressEmitter->deleteLater();
    progressEmitter = nullptr;
}

bool DependencyInstallQueue::isNoRepositoryError(const QString &error)
{
    // A case-sensitive match on the daemon's wording, so the two must change together. Being a
    // substring match, it works on the bare reason and on the "name: reason" entries that
    // repositoryMissing() passes in.
    return error.contains(QLatin1String("no component repository"));
}

bool DependencyInstallQueue::repositoryMissing() const
{
    for (const QString &failure : failedDependencies) {
        if (isNoRepositoryError(failure))
            return true;
    }
    return false;
}

void DependencyInstallQueue::start(const QString &bottle, const QStringList &dependencies)
{
    BottlesConfig *bottles = BottlesConfig::instance();
    // Without this a second start() would connect the slots again, and each proxy signal would be
    // handled twice.
    disconnect(bottles, nullptr, this, nullptr);
    bottleName.clear();
    pendingDependencies.clear();
    currentDependency.clear();
    // The failures are cleared only here, so they can still be read after done().
    failedDependencies.clear();
    failedNames.clear();
    if (dependencies.isEmpty()) {
        Q_EMIT done();
        return;
    }
    bottleName = bottle;
    pendingDependencies = dependencies;
    connect(bottles, &BottlesConfig::dependencyDownloadProgress, this,
            &DependencyInstallQueue::slotsDependsSetupProgress);
    connect(bottles, &BottlesConfig::dependecyInstalled, this,
            &DependencyInstallQueue::slotsDependsInstalled);
    installNext();
}

void DependencyInstallQueue::installNext()
{
    BottlesConfig *bottles = BottlesConfig::instance();
    if (pendingDependencies.isEmpty()) {
        // Clean up before telling: a receiver of done() may start the queue again, and
        // its new connections and emitter must survive.
        disconnect(bottles, nullptr, this, nullptr);
        dropProgressEmitter();
        Q_EMIT done();
        return;
    }
    // Set before the request is sent, because both slots drop signals that do not name this
    // component.
    currentDependency = pendingDependencies.takeFirst();
    bottles->installDependency(bottleName, currentDependency);
    Q_EMIT emitMsg(tr("Fix: install components %1").arg(currentDependency), MsgType::Progress);
    Q_EMIT emitStep(tr("Fixing"), MsgType::Info);
    Q_EMIT emitStep(tr("Fixing") + QStringLiteral(" ... 0%"), MsgType::Progress);
    qInfo().nospace() << "fix:: install \"" << qPrintable(currentDependency) << "\"";

    // Each component gets a fresh emitter, so target and limit begin again at 0 and 100 and
    // nothing carries over from the previous one.
    dropProgressEmitter();
    progressEmitter = new DependencySetupProgressEmitter;
    DependencySetupProgressEmitter *emitter = progressEmitter;
    const QString bottle = bottleName;
    const QString component = currentDependency;
    // The emitter is the context: the connection ends with it.
    connect(bottles, &BottlesConfig::dependencySetupStepNotify, emitter,
            [emitter, bottle, component](const QString &stepBottle, const QString &stepComponent,
                                         int curSteps, int totalSteps) {
                if (stepBottle != bottle || stepComponent != component)
                    return;
                emitter->onStepNotify(curSteps, totalSteps);
            });
    connect(&emitter->stallTimer, &QTimer::timeout, emitter,
            [emitter] { emitter->onStallTimeout(); });
    // Lets the percentage creep even if the backend sends no step report.
    emitter->stallTimer.start(stallIntervalMs);
    connect(&emitter->animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        Q_EMIT emitStep(tr("Fixing") + QStringLiteral(" ... %1%").arg(value.toInt()), MsgType::Progress);
    });
}

void DependencyInstallQueue::slotsDependsSetupProgress(QString bottles_name, QString dependency_name,
                                                      uint received_size, uint total_size,
                                                      QString status)
{
    Q_UNUSED(status)
    if (bottles_name != bottleName || dependency_name != currentDependency)
        return;
    // A download of unknown size (total 0) shows 0 rather than dividing by zero.
    const int percent = total_size == 0
                            ? 0
                            : int(double(received_size) / double(total_size) * 100.0);
    Q_EMIT emitMsg(tr("Downloading %1: %2%").arg(dependency_name).arg(percent), MsgType::Progress);
    // The percentage is cut, not rounded: 995 of 1000 bytes gives 99, so the setup text waits
    // until everything has been received.
    if (percent > 99)
        Q_EMIT emitMsg(tr("Setup %1, please waiting...").arg(dependency_name), MsgType::Progress);
}

void DependencyInstallQueue::slotsDependsInstalled(QString bottles_name, QString dependency_name,
                                                  QJsonObject result)
{
    if (bottles_name != bottleName || dependency_name != currentDependency)
        return;
    qInfo().noquote() << QStringLiteral("\"%1\"").arg(dependency_name) << "installed? " << result;
    // A result without a boolean "ok", such as an empty object, counts as a failure; without an
    // "error" text the entry is just the name.
    const bool ok = result.value(QStringLiteral("ok")).toBool(false);
    if (!ok) {
        const QString why = result.value(QStringLiteral("error")).toString().trimmed();
        failedDependencies << (why.isEmpty() ? dependency_name : dependency_name + QStringLiteral(": ") + why);
        failedNames << dependency_name;
    }
    Q_EMIT emitMsg(tr("Setup %1").arg(ok ? tr("Success") : tr("Failed")), MsgType::Progress);
    // Must stay last: after the final component it emits done(), whose receivers may read the
    // failures or start the queue again.
    installNext();
}
