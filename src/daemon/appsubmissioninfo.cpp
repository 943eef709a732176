#include "appsubmissioninfo.h"
#include "filelock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStandardPaths>
#include <QDebug>

namespace {

QString dataFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
           + QStringLiteral("/kavlin-wine-launcher/app-submission.json");
}

const QString programsKey = QStringLiteral("programs");
const QString wishesKey = QStringLiteral("wishes");

} // namespace

AppSubmissionInfo::AppSubmissionInfo(QObject *parent)
    : QObject(parent)
    , m_object(new DBusObject(QStringLiteral("/com/kavlin/Manager/AppSubmissionInfo"),
                              QStringLiteral("com.kavlin.Manager.AppSubmissionInfo"), this))
{
    auto str = [](const QDBusMessage &c, int i) { return c.arguments().at(i).toString(); };
    auto failed = [](const QDBusMessage &c) {
        DBusObject::error(c, QLatin1String(DBusObject::errorFailed), QStringLiteral("cannot store the submission state"));
    };

    m_object->addMethod(QStringLiteral("shouldShowTipsDialog"), [this, str](const QDBusMessage &c) {
                            const QJsonObject p = program(str(c, 0));
                            DBusObject::reply(c, p.value(QStringLiteral("tipsLevel")).toInt() < 1
                                                     && !p.value(QStringLiteral("submitted")).toBool());
                        });
    m_object->addMethod(QStringLiteral("appSubmissionEntryVisible"), [this, str](const QDBusMessage &c) {
                            DBusObject::reply(c, !program(str(c, 0)).value(QStringLiteral("submitted")).toBool());
                        });
    m_object->addMethod(QStringLiteral("getCanAppSubmit"), [this, str](const QDBusMessage &c) {
                            DBusObject::reply(c, !str(c, 0).isEmpty()
                                                     && !program(str(c, 0)).value(QStringLiteral("submitted")).toBool());
                        });
    m_object->addMethod(QStringLiteral("hasAppSubmited"), [this, str](const QDBusMessage &c) {
                            DBusObject::reply(c, program(str(c, 0)).value(QStringLiteral("submitted")).toBool());
                        });
    m_object->addMethod(QStringLiteral("setTipsLevel"), [this, str, failed](const QDBusMessage &c) {
                            const int level = c.arguments().at(1).toInt();
                            if (level < 0 || level > 2) {
                                DBusObject::error(c, QLatin1String(DBusObject::errorInvalidArgs),
                                                  QStringLiteral("the tips level is 0, 1 or 2"));
                                return;
                            }
                            if (setProgramValue(str(c, 0), QStringLiteral("tipsLevel"), level))
                                DBusObject::replyEmpty(c);
                            else
                                failed(c);
                        });
    m_object->addMethod(QStringLiteral("setHasAppSubmited"), [this, str, failed](const QDBusMessage &c) {
                            if (setProgramValue(str(c, 0), QStringLiteral("submitted"), true))
                                DBusObject::replyEmpty(c);
                            else
                                failed(c);
                        });
    m_object->addMethod(QStringLiteral("saveSubmitInfo"), [this, str, failed](const QDBusMessage &c) {
                            const QJsonObject details = QJsonDocument::fromJson(str(c, 1).toUtf8()).object();
                            if (setProgramValue(str(c, 0), QStringLiteral("submitInfo"), details))
                                DBusObject::replyEmpty(c);
                            else
                                failed(c);
                        });
    m_object->addMethod(QStringLiteral("loadSubmitInfo"), [this, str](const QDBusMessage &c) {
                            const QJsonObject details = program(str(c, 0)).value(QStringLiteral("submitInfo")).toObject();
                            DBusObject::reply(c, QString::fromUtf8(QJsonDocument(details).toJson(QJsonDocument::Compact)));
                        });
    m_object->addMethod(QStringLiteral("saveWishInfo"), [this, str, failed](const QDBusMessage &c) {
                            const QJsonObject details = QJsonDocument::fromJson(str(c, 1).toUtf8()).object();
                            const bool saved = change([&](QJsonObject &data) {
                                QJsonObject wishes = data.value(wishesKey).toObject();
                                wishes.insert(str(c, 0), details);
                                data.insert(wishesKey, wishes);
                            });
                            if (saved)
                                DBusObject::replyEmpty(c);
                            else
                                failed(c);
                        });
    m_object->addMethod(QStringLiteral("loadWishInfo"), [this, str](const QDBusMessage &c) {
                            const QJsonObject details = load().value(wishesKey).toObject().value(str(c, 0)).toObject();
                            DBusObject::reply(c, QString::fromUtf8(QJsonDocument(details).toJson(QJsonDocument::Compact)));
                        });
}

QJsonObject AppSubmissionInfo::load() const
{
    QFile file(dataFile());
    if (!file.open(QIODevice::ReadOnly))
        return QJsonObject();
    return QJsonDocument::fromJson(file.readAll()).object();
}

bool AppSubmissionInfo::save(const QJsonObject &data) const
{
    QDir().mkpath(QFileInfo(dataFile()).absolutePath());
    QSaveFile file(dataFile());
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray text = QJsonDocument(data).toJson(QJsonDocument::Indented);
    // Not committed, the new file is dropped and the old one stays.
    if (file.write(text) != text.size())
        return false;
    return file.commit();
}

bool AppSubmissionInfo::change(const std::function<void(QJsonObject &)> &edit) const
{
    // The daemon of another login of the user keeps the same file: one change at a time,
    // each on what the other wrote.
    QDir().mkpath(QFileInfo(dataFile()).absolutePath());
    FileLock lock;
    if (lock.acquire(dataFile() + QStringLiteral(".lock"), FileLock::Wait::Yes) != FileLock::Outcome::Locked) {
        qWarning().noquote() << lock.errorString();
        return false;
    }
    QJsonObject data = load();
    edit(data);
    return save(data);
}

QJsonObject AppSubmissionInfo::program(const QString &uuid) const
{
    return load().value(programsKey).toObject().value(uuid).toObject();
}

bool AppSubmissionInfo::setProgramValue(const QString &uuid, const QString &key, const QJsonValue &value)
{
    return change([&](QJsonObject &data) {
        QJsonObject programs = data.value(programsKey).toObject();
        QJsonObject entry = programs.value(uuid).toObject();
        entry.insert(key, value);
        programs.insert(uuid, entry);
        data.insert(programsKey, programs);
    });
}
