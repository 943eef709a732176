/*
 * Sends bottle changes as asynchronous D-Bus calls, each with its own watcher, so several can be
 * under way at once. For an error reply, failed is emitted before finished.
 */
#include "bottlechangesender.h"

#include <backend/bottlesconfig.h>

#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDebug>

BottleChangeSender::BottleChangeSender(QObject *parent)
    : QObject(parent)
{
}

void BottleChangeSender::send(const QString &bottleName, const QString &method, const QVariantList &args)
{
    // For setDPI with {120} the call carries {bottleName, 120}, while sent reports the arguments
    // without the name.
    const QVariantList callArgs = QVariantList{bottleName} + args;
    qInfo() << "bottle change" << method << callArgs;
    auto *watcher = new QDBusPendingCallWatcher(
        BottlesConfig::instance()->asyncCallWithArgumentList(method, callArgs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, method] {
        watcher->deleteLater();
        if (watcher->isError()) {
            qWarning() << method << "failed:" << watcher->error().message();
            emit failed(method, watcher->error().message());
        }
        emit finished(method, !watcher->isError());
    });
    emit sent(method, args);
}
