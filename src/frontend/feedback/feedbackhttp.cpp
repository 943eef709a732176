/*
 * Turns Qt's asynchronous network transfer into one blocking call. The reply, a timer and the size
 * check can each end the local event loop, and the state left behind then decides which kind of
 * failure, or which body, is returned.
 */
#include "feedbackhttp.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

FeedbackHttpResult sendAndWait(const QNetworkRequest &request, const QByteArray &verb,
                               const QByteArray &body, int timeoutMs, qint64 maxReplyBytes,
                               const std::function<void(qint64, qint64)> &uploadProgress)
{
    FeedbackHttpResult result;
    // A manager of its own per call lives on the calling thread, so upload threads share none.
    QNetworkAccessManager access;
    QNetworkReply *reply = nullptr;
    if (verb == "GET")
        reply = access.get(request);
    else if (verb == "PUT")
        reply = access.put(request, body);
    else
        reply = access.post(request, body);

    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::downloadProgress, &loop, [&](qint64 received, qint64) {
        if (received > maxReplyBytes && !result.tooLarge) {
            result.tooLarge = true;
            loop.quit();
        }
    });
    if (uploadProgress)
        QObject::connect(reply, &QNetworkReply::uploadProgress, &loop, uploadProgress);
    timer.start(timeoutMs);
    // A reply that finished before the connections were made will not signal again; entering the
    // loop would then wait out the whole timer.
    if (!reply->isFinished())
        loop.exec();

    // Tested first, because an oversized reply is usually still running and would otherwise be
    // reported as timed out.
    if (result.tooLarge) {
        result.errorText = QStringLiteral("the answer is larger than %1 bytes").arg(maxReplyBytes);
    } else if (!reply->isFinished()) {
        result.timedOut = true;
        result.errorText = QStringLiteral("no answer within %1 ms").arg(timeoutMs);
    } else if (reply->error() != QNetworkReply::NoError) {
        result.networkError = true;
        result.errorText = reply->errorString();
    } else {
        // One byte beyond the limit tells a body that just fits from one that is too long.
        result.body = reply->read(maxReplyBytes + 1);
        if (result.body.size() > maxReplyBytes) {
            result.tooLarge = true;
            result.body.clear();
            result.errorText = QStringLiteral("the answer is larger than %1 bytes").arg(maxReplyBytes);
        }
    }
    // abort() emits finished, and the connected lambda refers to locals of this function, so the
    // connections go first.
    QObject::disconnect(reply, nullptr, &loop, nullptr);
    if (reply->isRunning())
        reply->abort();
    reply->close();
    delete reply;
    return result;
}
