#pragma once

#include "dbusobject.h"

#include <QJsonObject>
#include <QObject>

#include <functional>

// "/com/kavlin/Manager/AppSubmissionInfo": per program, whether the user is still
// invited to submit it to the catalogue (tips level 0 none, 1 declined this time, 2 done
// or never again), whether it was submitted, and the contributor details last typed into
// the submission and wish forms. Kept in one JSON file of the user.
class AppSubmissionInfo : public QObject
{
    Q_OBJECT

public:
    explicit AppSubmissionInfo(QObject *parent = nullptr);

    DBusObject *object() const { return m_object; }

private:
    QJsonObject load() const;
    bool save(const QJsonObject &data) const;
    // Loads, edits and saves under a lock that the daemons of all the user's logins share.
    bool change(const std::function<void(QJsonObject &)> &edit) const;
    QJsonObject program(const QString &uuid) const;
    bool setProgramValue(const QString &uuid, const QString &key, const QJsonValue &value);

    DBusObject *m_object;
};
