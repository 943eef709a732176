/*
 * Sends a user's support for a wish, or its withdrawal, and announces the new count before the
 * server has answered. If the request fails, the opposite change is announced, so listeners can
 * simply add up the increments. m_pending admits one running request per wish.
 */
#include "wishappsupportnotify.h"

#include <toluhttpclient.h>

#include <QDebug>
#include <QPointer>

using OpenAPI::ToluClientDefaultApi;
using OpenAPI::ToluClientPostAppLike_200_response;
using OpenAPI::ToluClientPostAppLike_request;

bool WishAppSupportNotify::toggleSupport(const QString &wishId, bool liked, QObject *context,
                                         const std::function<void()> &onFailed)
{
    if (m_pending.contains(wishId)) {
        qInfo() << "support change of" << wishId << "is still under way";
        return false;
    }
    ToluClientPostAppLike_request body;
    body.setWishAppId(wishId);
    // liked is the state before the call: false sends 1 and announces +1, true sends 2 and
    // announces -1.
    body.setLikeStatus(liked ? 2 : 1);
    const int increment = liked ? -1 : 1;

    ToluClientDefaultApi *api = ToluHttpClient::createApi();
    connect(api, &ToluClientDefaultApi::allPendingRequestsCompleted, api, &QObject::deleteLater);
    QPointer<QObject> guard(context);
    auto finish = [this, wishId, increment, liked, guard, onFailed](bool accepted, const QString &why) {
        // Only the first outcome counts; a later one finds the id gone and cannot undo the change
        // twice.
        if (!m_pending.remove(wishId))
            return;
        if (accepted)
            return;
        qWarning().noquote() << "support change of" << wishId << "failed:" << why;
        emit appHotChanged(wishId, -increment, liked);
        // With a null or destroyed context the callback is skipped.
        if (guard && onFailed)
            onFailed();
    };
    connect(api, &ToluClientDefaultApi::postAppLikeSignal, this,
            [finish](ToluClientPostAppLike_200_response reply) {
                finish(reply.getCode() == 200, QStringLiteral("code ") + QString::number(reply.getCode()));
            });
    connect(api, &ToluClientDefaultApi::postAppLikeSignalError, this,
            [finish](ToluClientPostAppLike_200_response, QNetworkReply::NetworkError, const QString &error) {
                finish(false, error);
            });
    // Entered before sending, so that finish finds the id however early it runs.
    m_pending.insert(wishId);
    api->postAppLike(body);
    emit appHotChanged(wishId, increment, !liked);
    return true;
}
