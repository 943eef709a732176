/*
 * Keeps a local copy of the daemon's component lists and asks the daemon to install components.
 * New lists come from the blocking list() or from the refresh signal; both go through
 * parseComponents() and then replaceLists(), so the members change as one set. install() returns
 * before the daemon answers: its watcher reads the lists again after an ok reply, or emits
 * installed itself when the call ends in a D-Bus error.
 */
#include "componentmanager.h"

#include "backendservice.h"

#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

ComponentManager::ComponentManager()
    : QDBusAbstractInterface(QString::fromLatin1(BackendService::serviceName),
                             QStringLiteral("/com/kavlin/Manager/Components"), staticInterfaceName(),
                             QDBusConnection::sessionBus(), nullptr)
{
    // Set before list(), which blocks: a daemon that does not answer holds up that call for
    // callTimeoutMs at most.
    setTimeout(BackendService::callTimeoutMs);
    list();
    connect(this, &ComponentManager::refresh, this, [this](const QString &components) {
        qInfo() << "--- Refresh components list";
        replaceLists(parseComponents(components));
    });
}

ComponentManager::~ComponentManager() = default;

ComponentLists ComponentManager::parseComponents(const QString &text)
{
    const QJsonObject object = QJsonDocument::fromJson(text.toUtf8()).object();
    ComponentLists lists;
    lists.repositorySetUp = object.value(QStringLiteral("repository")).toBool();
    // A missing section leaves its two lists empty, and an entry that is not a string is added as
    // an empty string. For example, {"runner": {"installed": ["a"]}} gives installedRunners ["a"],
    // five empty lists and repositorySetUp false.
    const auto readSection = [&object](const QString &key, QStringList &installed,
                                       QStringList &supported) {
        if (!object.contains(key))
            return;
        const QJsonObject section = object.value(key).toObject();
        for (const QJsonValue &value : section.value(QStringLiteral("installed")).toArray())
            installed << value.toString();
        for (const QJsonValue &value : section.value(QStringLiteral("supported")).toArray())
            supported << value.toString();
    };
    readSection(QStringLiteral("runner"), lists.installedRunners, lists.supportedRunners);
    readSection(QStringLiteral("dxvk"), lists.installedDxvk, lists.supportedDxvk);
    readSection(QStringLiteral("vkd3d"), lists.installedVkd3d, lists.supportedVkd3d);
    return lists;
}

void ComponentManager::replaceLists(const ComponentLists &lists)
{
    m_repositorySetUp = lists.repositorySetUp;
    installedRunners = lists.installedRunners;
    supportedRunners = lists.supportedRunners;
    installedDxvk = lists.installedDxvk;
    supportedDxvk = lists.supportedDxvk;
    installedVkd3d = lists.installedVkd3d;
    supportedVkd3d = lists.supportedVkd3d;
}

void ComponentManager::list()
{
    const QDBusReply<QString> reply = call(QDBus::Block, QStringLiteral("list"));
    QString text;
    if (!reply.isValid())
        qWarning() << "Failed to get components list";
    else
        text = reply.value();
    // After a failed call the text is still empty and parses to an empty object, so this also
    // resets the repository flag rather than keeping the old state.
    replaceLists(parseComponents(text));
}

void ComponentManager::install(const QString &componentType, const QString &componentName)
{
    const QDBusPendingCall pending = asyncCall(QStringLiteral("install"), componentType, componentName);
    auto *watcher = new QDBusPendingCallWatcher(pending, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, componentType, componentName](QDBusPendingCallWatcher *self) {
                const QDBusPendingReply<QString> reply = *self;
                const QString text = reply.isValid() ? reply.value() : QString();
                // Comes before the error return so that both paths release the watcher; the reply
                // and its text have been copied out by now.
                self->deleteLater();
                // The backend tells the end of an install it took on by its installed signal. One it
                // never took on (it could not be reached or started, or refused the call) has no end
                // to tell: it is told here, so that whoever waits for it hears of the failure.
                if (reply.isError()) {
                    qWarning().noquote() << "cannot install" << componentType << componentName << ":"
                                         << reply.error().message();
                    emit installed(0, componentType, componentName, reply.error().message());
                    return;
                }
                const QJsonObject result = QJsonDocument::fromJson(text.toUtf8()).object();
                // This second call blocks the event loop until it is answered. A reply without
                // "ok": true leaves the lists as they are and is only logged.
                if (result.value(QStringLiteral("ok")).toBool())
                    list();
                qInfo() << text;
            });
}

QString ComponentManager::noRepositoryText()
{
    return tr("Components cannot be installed because no component repository is set up.");
}
