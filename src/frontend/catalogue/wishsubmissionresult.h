#pragma once

#include <toluclientrecords.h>

#include <QLoggingCategory>
#include <QMetaType>

// The server's answer to a posted wish ("wishAppId", "hotIncrement", "isNewWishApp",
// "newWishAppInfo"), handed from the wish form to the wish wall.
using WishSubmissionResult = OpenAPI::ToluClientPostAppWish_200_response_data;
Q_DECLARE_METATYPE(WishSubmissionResult)

// "tolu.addwish": the messages of posting a wish.
inline const QLoggingCategory &addWishLog()
{
    static const QLoggingCategory category("tolu.addwish");
    return category;
}
