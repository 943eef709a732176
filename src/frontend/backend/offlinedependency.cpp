/*
 * Forwards export, import and queries about offline dependency archives to the daemon. Exports and
 * imports are asynchronous and hand their pending call to the caller, while the queries block and
 * turn the JSON text of the reply into Qt objects. Progress arrives separately as a signal, which
 * the constructor relays in parsed form.
 */
#include "offlinedependency.h"

#include "backendservice.h"

#include <QDBusConnection>
#include <QDBusReply>
#include <QJsonDocument>

OfflineDependency::OfflineDependency()
    : QDBusAbstractInterface(QString::fromLatin1(BackendService::serviceName),
                             QStringLiteral("/com/kavlin/Manager/OfflineDependency"),
                             staticInterfaceName(), QDBusConnection::sessionBus(), nullptr)
{
    setTimeout(BackendService::callTimeoutMs);
    // The proxy listens to its own D-Bus signal, so receivers of progressNotified need no parsing;
    // text that is not a JSON object reaches them as an empty object.
    connect(this, &OfflineDependency::notifyProgress, this,
            [this](const QString &type, const QString &info) {
                Q_EMIT progressNotified(type, QJsonDocument::fromJson(info.toUtf8()).object());
            });
}

OfflineDependency::~OfflineDependency() = default;

QDBusPendingCall OfflineDependency::exportDeps(const QStringList &componentNames,
                                               const QString &targetFolder)
{
    return asyncCall(QStringLiteral("exportDeps"), componentNames, targetFolder);
}

QDBusPendingCall OfflineDependency::importDeps(const QString &bottleName,
                                               const QStringList &archiveFiles)
{
    return asyncCall(QStringLiteral("importDeps"), bottleName, archiveFiles);
}

bool OfflineDependency::isExporting()
{
    const QDBusReply<bool> reply = call(QDBus::Block, QStringLiteral("isExporting"));
    // False also stands for a failed call, so it does not prove that no export is running.
    return reply.isValid() && reply.value();
}

bool OfflineDependency::isImporting()
{
    const QDBusReply<bool> reply = call(QDBus::Block, QStringLiteral("isImporting"));
    return reply.isValid() && reply.value();
}

QJsonObject OfflineDependency::exportingStatus()
{
    const QDBusReply<QString> reply = call(QDBus::Block, QStringLiteral("exportingStatus"));
    // A failed call, invalid JSON and a reply of {} all give the same empty object.
    return reply.isValid() ? QJsonDocument::fromJson(reply.value().toUtf8()).object() : QJsonObject();
}

QJsonObject OfflineDependency::importingStatus()
{
    const QDBusReply<QString> reply = call(QDBus::Block, QStringLiteral("importingStatus"));
    return reply.isValid() ? QJsonDocument::fromJson(reply.value().toUtf8()).object() : QJsonObject();
}

QJsonObject OfflineDependency::checkDeps(const QStringList &archiveFiles)
{
    const QDBusReply<QString> reply = call(QDBus::Block, QStringLiteral("checkDeps"), archiveFiles);
    return reply.isValid() ? QJsonDocument::fromJson(reply.value().toUtf8()).object() : QJsonObject();
}

QJsonArray OfflineDependency::getDependencies(const QString &componentName)
{
    const QDBusReply<QString> reply =
        call(QDBus::Block, QStringLiteral("getDependencies"), componentName);
    // Expects a JSON array at the top level: an object there gives an empty array, just as a
    // failed call does.
    return reply.isValid() ? QJsonDocument::fromJson(reply.value().toUtf8()).array() : QJsonArray();
}
