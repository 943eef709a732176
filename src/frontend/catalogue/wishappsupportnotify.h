#pragma once

#include <core/dsingleton.h>

#include <QObject>
#include <QSet>
#include <QString>

#include <functional>

// Keeps every wish list in step when the support of a wish changes, and sends those
// changes to the catalogue server. One per process.
class WishAppSupportNotify : public QObject, public Lyr::Core::DSingleton<WishAppSupportNotify>
{
    Q_OBJECT
    friend class Lyr::Core::DSingleton<WishAppSupportNotify>;

public:
    // Supports the wish (or withdraws the support when liked) at the server, on a client
    // of its own that ends with the request. Every list shows the change at once; when the
    // server refuses it or cannot be reached, the change is taken back in every list and
    // onFailed runs (unless context is gone by then). While a change of the wish is under
    // way a further one is not sent and the answer is false.
    bool toggleSupport(const QString &wishId, bool liked, QObject *context, const std::function<void()> &onFailed);
    bool isPending(const QString &wishId) const { return m_pending.contains(wishId); }

Q_SIGNALS:
    // The support count of the wish changed by increment; highlight: the user supports it.
    void appHotChanged(QString appWishId, int increment, bool highlight);

private:
    WishAppSupportNotify() = default;

    QSet<QString> m_pending;
};
