#pragma once

#include <QColor>
#include <QString>

// The texts that the community lists show for a record's numbers and dates. No widget is
// needed, so the rules are tested on their own.
namespace CommunityRows {

// The colour of a refused delivery or a wish that cannot be adapted.
QColor refusedColor();

// A delivery's review state (1 "Not Reviewed", 2 "Approved", 3 "Not Approved",
// 4 "Discontinued", else "Unknown"), translated.
QString deliveryAuditText(int auditStatus);
// A delivery's type (1 "New Delivery", 2 "Update Delivery", else "Unknown"), translated.
QString deliveryTypeText(int deliverType);
// A wish's review progress (1 "Unreviewed" … 5 "Unable to adapt", else "Unknown"),
// translated.
QString wishAuditText(int auditStatus);
// Whether a review state is the refused one that carries the server's reason.
inline bool isRefusedDelivery(int auditStatus) { return auditStatus == 3; }
inline bool isRefusedWish(int auditStatus) { return auditStatus == 5; }

// "yyyy-MM-dd" of a server time "yyyy-MM-dd hh:mm:ss"; empty when it does not match.
QString dateText(const QString &serverTime);

// A support count shown as text after a change by increment: a text that is no number
// counts as 0, and the count never goes below 0 nor past the largest 32-bit count.
QString addToSupportCount(const QString &countText, int increment);

} // namespace CommunityRows
