#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

class QNetworkRequest;

// One exchange with the feedback service or its upload storage, waited for in a local
// event loop on the calling thread (the GUI thread or an upload thread). The answer of
// the other side is untrusted: it gets a time limit and a size limit.
struct FeedbackHttpResult {
    bool timedOut = false;     // no complete answer within the time limit
    bool tooLarge = false;     // the answer grew past the size limit
    bool networkError = false; // a transfer error, or an error status of HTTP
    QString errorText;
    QByteArray body;

    bool ok() const { return !timedOut && !tooLarge && !networkError; }
};

// Sends the request with the verb ("GET", "POST" or "PUT") and body, waits at most
// timeoutMs for the whole answer and aborts a request that is still running then.
// uploadProgress, when given, is called with the bytes sent and the total on this thread.
FeedbackHttpResult sendAndWait(const QNetworkRequest &request, const QByteArray &verb,
                               const QByteArray &body, int timeoutMs, qint64 maxReplyBytes,
                               const std::function<void(qint64, qint64)> &uploadProgress = {});
