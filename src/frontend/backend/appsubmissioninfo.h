#pragma once

#include <core/dsingleton.h>

#include <QDBusAbstractInterface>
#include <QJsonObject>
#include <QString>

// Proxy of the backend daemon's AppSubmissionInfo object: the per-program bookkeeping of
// catalogue submissions and the contributor details last typed into the submission and
// wish forms ({"contributor", "contributorEmail"}, opaque texts passed on unchanged).
// Every method blocks until the reply; a failure logs
// "AppSubmissionInfo::<member> error:" with the message and gives false or an empty object.
class AppSubmissionInfo : public QDBusAbstractInterface,
                          public Lyr::Core::DSingleton<AppSubmissionInfo>
{
    Q_OBJECT
    friend class Lyr::Core::DSingleton<AppSubmissionInfo>;

public:
    static inline const char *staticInterfaceName() { return "com.kavlin.Manager.AppSubmissionInfo"; }

    bool shouldShowTipsDialog(const QString &programUuid);
    bool appSubmissionEntryVisible(const QString &programUuid);
    void setTipsLevel(const QString &programUuid, int level);
    bool getCanAppSubmit(const QString &programUuid);
    void setHasAppSubmited(const QString &programUuid);
    bool hasAppSubmited(const QString &programUuid);
    void saveSubmitInfo(const QString &programUuid, const QJsonObject &details);
    // *ok (when given) tells whether the backend answered, so a failed read can be told
    // from a program without stored details.
    QJsonObject loadSubmitInfo(const QString &programUuid, bool *ok = nullptr);
    // The wish form's details; callers pass an empty key.
    void saveWishInfo(const QString &key, const QJsonObject &details);
    QJsonObject loadWishInfo(const QString &key);

private:
    AppSubmissionInfo();
    ~AppSubmissionInfo() override;
};
