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
    // The stored state; empty when there is none or what is there is refused (a pipe, a
    // link, a huge file), and then also when it cannot be read (with *why set).
    QJsonObject load(QString *why = nullptr) const;
    bool save(const QJsonObject &data, QString *why) const;
    // Loads, edits and saves under a lock that the daemons of all the user's logins share;
    // false with the reason (a lock another process keeps: FileLock::busyText) otherwise.
    bool change(const std::function<void(QJsonObject &)> &edit, QString *why) const;
    QJsonObject program(const QString &uuid) const;
    bool setProgramValue(const QString &uuid, const QString &key, const QJsonValue &value, QString *why);

    DBusObject *m_object;
};
