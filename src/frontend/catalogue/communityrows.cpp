/*
 * Turns the numbers and texts of community entries into what their rows display. The functions
 * keep no state, and input they can't interpret gives a fallback: a translated "Unknown", an empty
 * date or a count of zero.
 */
#include "communityrows.h"

#include <QCoreApplication>
#include <QDateTime>

#include <limits>

namespace CommunityRows {

QColor refusedColor()
{
    return QColor(QStringLiteral("#ef3835"));
}

QString deliveryAuditText(int auditStatus)
{
    // These codes are separate from those of wishAuditText(): 3 is "Not Approved" here but "In
    // Adaptation" there. The context string is part of the translation lookup, so changing it
    // loses the translated text.
    switch (auditStatus) {
    case 1:
        return QCoreApplication::translate("AppDeliverInfoListWidget", "Not Reviewed");
    case 2:
        return QCoreApplication::translate("AppDeliverInfoListWidget", "Approved");
    case 3:
        return QCoreApplication::translate("AppDeliverInfoListWidget", "Not Approved");
    case 4:
        return QCoreApplication::translate("AppDeliverInfoListWidget", "Discontinued");
    default:
        return QCoreApplication::translate("AppDeliverInfoListWidget", "Unknown");
    }
}

QString deliveryTypeText(int deliverType)
{
    switch (deliverType) {
    case 1:
        return QCoreApplication::translate("AppDeliverInfoListWidget", "New Delivery");
    case 2:
        return QCoreApplication::translate("AppDeliverInfoListWidget", "Update Delivery");
    default:
        return QCoreApplication::translate("AppDeliverInfoListWidget", "Unknown");
    }
}

QString wishAuditText(int auditStatus)
{
    switch (auditStatus) {
    case 1:
        return QCoreApplication::translate("WishListViewContainer", "Unreviewed");
    case 2:
        return QCoreApplication::translate("WishListViewContainer", "Under Evaluation");
    case 3:
        return QCoreApplication::translate("WishListViewContainer", "In Adaptation");
    case 4:
        return QCoreApplication::translate("WishListViewContainer", "Published");
    case 5:
        return QCoreApplication::translate("WishListViewContainer", "Unable to adapt");
    default:
        return QCoreApplication::translate("WishListViewContainer", "Unknown");
    }
}

QString dateText(const QString &serverTime)
{
    // The format must match the whole text: a "T" between date and time, or a missing time, gives
    // an empty result.
    const QDateTime time = QDateTime::fromString(serverTime, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    return time.isValid() ? time.toString(QStringLiteral("yyyy-MM-dd")) : QString();
}

QString addToSupportCount(const QString &countText, int increment)
{
    bool ok = false;
    const quint32 count = countText.toUInt(&ok);
    // Text that is empty, negative or too large for 32 bits counts as 0. The sum is made in 64
    // bits so that it can't wrap before it is bounded: "5" with -7 gives -2, returned as "0", and
    // "4294967295" with 1 stays "4294967295".
    const qint64 sum = qint64(ok ? count : 0) + increment;
    const qint64 top = std::numeric_limits<quint32>::max();
    return QString::number(qBound<qint64>(0, sum, top));
}

} // namespace CommunityRows
