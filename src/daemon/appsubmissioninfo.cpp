/*
 * Answers D-Bus calls about program submissions from one JSON file, with no copy kept in memory.
 * The constructor registers one handler per call. Readers go through program() or load() and parse
 * the file again each time, without the lock. Writers go through change(), which takes the lock,
 * loads, lets a callback edit the object and saves it whole, so an edit builds on what another
 * daemon last wrote. A failed write reaches the caller as a D-Bus error with the reason.
 */
#include "appsubmissioninfo.h"
#include "bottlestore.h"
#include "filelock.h"
#include "safefiles.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QDebug>

namespace {

// The file is read and written below the user's data folder: the daemon's folder in it
// is never reached through a link.
QString dataHome()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

// Relative to dataHome(), because the SafeFiles calls take the base folder and the name below it
// separately. dataFile() joins the two only for creating the folder and naming the lock file.
const QString dataName = QStringLiteral("kavlin-wine-launcher/app-submission.json");

QString dataFile()
{
    return dataHome() + QLatin1Char('/') + dataName;
}

// Far more than the state of every program a user could deliver.
constexpr qint64 maxDataBytes = 16 * 1024 * 1024;

// The two top-level objects of the file. Each maps the id given by the caller to an object, so a
// program and a wish with the same id do not collide.
const QString programsKey = QStringLiteral("programs");
const QString wishesKey = QStringLiteral("wishes");

} // namespace

AppSubmissionInfo::AppSubmissionInfo(QObject *parent)
    : QObject(parent)
    , m_object(new DBusObject(QStringLiteral("/com/kavlin/Manager/AppSubmissionInfo"),
                              QStringLiteral("com.kavlin.Manager.AppSubmissionInfo"), this))
{
    auto str = [](const QDBusMessage &c, int i) { return c.arguments().at(i).toString(); };
    auto failed = [](const QDBusMessage &c, const QString &why) {
        DBusObject::error(c, QLatin1String(DBusObject::errorFailed),
                          QStringLiteral("cannot store the submission state: %1").arg(why));
    };

    // A program without an entry reads as level 0 and not submitted, so the dialog is shown. Level
    // 1 or 2 hides it, and so does a submission at whatever level.
    m_object->addMethod(QStringLiteral("shouldShowTipsDialog"), [this, str](const QDBusMessage &c) {
                            const QJsonObject p = program(str(c, 0));
                            DBusObject::reply(c, p.value(QStringLiteral("tipsLevel")).toInt() < 1
                                                     && !p.value(QStringLiteral("submitted")).toBool());
                        });
    m_object->addMethod(QStringLiteral("appSubmissionEntryVisible"), [this, str](const QDBusMessage &c) {
                            DBusObject::reply(c, !program(str(c, 0)).value(QStringLiteral("submitted")).toBool());
                        });
    // Unlike appSubmissionEntryVisible, this refuses an empty id, which would otherwise find no
    // entry and count as not yet submitted.
    m_object->addMethod(QStringLiteral("getCanAppSubmit"), [this, str](const QDBusMessage &c) {
                            DBusObject::reply(c, !str(c, 0).isEmpty()
                                                     && !program(str(c, 0)).value(QStringLiteral("submitted")).toBool());
                        });
    m_object->addMethod(QStringLiteral("hasAppSubmited"), [this, str](const QDBusMessage &c) {
                            DBusObject::reply(c, program(str(c, 0)).value(QStringLiteral("submitted")).toBool());
                        });
    // The range is checked before setProgramValue(), so a refused level takes no lock and leaves
    // the file alone.
    m_object->addMethod(QStringLiteral("setTipsLevel"), [this, str, failed](const QDBusMessage &c) {
                            QString why;
                            const int level = c.arguments().at(1).toInt();
                            if (level < 0 || level > 2) {
                                DBusObject::error(c, QLatin1String(DBusObject::errorInvalidArgs),
                                                  QStringLiteral("the tips level is 0, 1 or 2"));
                                return;
                            }
                            if (setProgramValue(str(c, 0), QStringLiteral("tipsLevel"), level, &why))
                                DBusObject::replyEmpty(c);
                            else
                                failed(c, why);
                        });
    // Stores only true; no method here sets it back. The tips level stays as it was, since the
    // readers test the two values separately.
    m_object->addMethod(QStringLiteral("setHasAppSubmited"), [this, str, failed](const QDBusMessage &c) {
                            QString why;
                            if (setProgramValue(str(c, 0), QStringLiteral("submitted"), true, &why))
                                DBusObject::replyEmpty(c);
                            else
                                failed(c, why);
                        });
    // The details arrive as JSON text but are stored as a nested object. Text that is not a JSON
    // object parses to an empty one, which then replaces the earlier details.
    m_object->addMethod(QStringLiteral("saveSubmitInfo"), [this, str, failed](const QDBusMessage &c) {
                            QString why;
                            const QJsonObject details = QJsonDocument::fromJson(str(c, 1).toUtf8()).object();
                            if (setProgramValue(str(c, 0), QStringLiteral("submitInfo"), details, &why))
                                DBusObject::replyEmpty(c);
                            else
                                failed(c, why);
                        });
    // With nothing stored the reply is the text "{}", not an empty string, so the caller can parse
    // it as JSON either way.
    m_object->addMethod(QStringLiteral("loadSubmitInfo"), [this, str](const QDBusMessage &c) {
                            const QJsonObject details = program(str(c, 0)).value(QStringLiteral("submitInfo")).toObject();
                            DBusObject::reply(c, QString::fromUtf8(QJsonDocument(details).toJson(QJsonDocument::Compact)));
                        });
    m_object->addMethod(QStringLiteral("saveWishInfo"), [this, str, failed](const QDBusMessage &c) {
                            QString why;
                            const QJsonObject details = QJsonDocument::fromJson(str(c, 1).toUtf8()).object();
                            // Wishes lie outside the programs object, so setProgramValue() does
                            // not fit. The lambda may capture by reference because change() runs
                            // it before returning.
                            const bool saved = change([&](QJsonObject &data) {
                                QJsonObject wishes = data.value(wishesKey).toObject();
                                wishes.insert(str(c, 0), details);
                                data.insert(wishesKey, wishes);
                            }, &why);
                            if (saved)
                                DBusObject::replyEmpty(c);
                            else
                                failed(c, why);
                        });
    m_object->addMethod(QStringLiteral("loadWishInfo"), [this, str](const QDBusMessage &c) {
                            const QJsonObject details = load().value(wishesKey).toObject().value(str(c, 0)).toObject();
                            DBusObject::reply(c, QString::fromUtf8(QJsonDocument(details).toJson(QJsonDocument::Compact)));
                        });
}

// An empty object can mean no state or a failed read; only a filled *why tells them apart. Readers
// that pass no pointer treat both as no state.
QJsonObject AppSubmissionInfo::load(QString *why) const
{
    // A file of the user's home, which a program can replace by a pipe, a link or a huge
    // file: read without waiting and within a bound. What is refused counts as no state
    // (the next change writes a file of its own in its place); a failed read does not.
    QByteArray bytes;
    QString refused;
    const SafeFiles::Outcome outcome
        = SafeFiles::readBelow(dataHome(), dataName, maxDataBytes, &bytes, SafeFiles::NoOption, &refused);
    // A failed read is an error only while the data home exists. Without that folder there is no
    // state to lose, so the code falls through to an empty object and change() can go on to save.
    if (outcome == SafeFiles::Outcome::Failed && QFileInfo::exists(dataHome())) {
        qWarning().noquote() << "cannot read the submission state:" << refused;
        if (why)
            *why = refused;
        return QJsonObject();
    }
    if (outcome != SafeFiles::Outcome::Done && outcome != SafeFiles::Outcome::Missing
        && outcome != SafeFiles::Outcome::Failed)
        qWarning().noquote() << "ignoring the submission state:" << refused;
    return QJsonDocument::fromJson(bytes).object();
}

bool AppSubmissionInfo::save(const QJsonObject &data, QString *why) const
{
    // A new file beside it takes its place: never written through a link, and the old one
    // stays whole when the write fails.
    return SafeFiles::writeFile(dataHome(), dataName, QJsonDocument(data).toJson(QJsonDocument::Indented), why);
}

// The caller must pass a valid why: the failure paths write to it unchecked.
bool AppSubmissionInfo::change(const std::function<void(QJsonObject &)> &edit, QString *why) const
{
    // The daemon of another login of the user keeps the same file: one change at a time,
    // each on what the other wrote. Any program of the user can take the lock and keep it:
    // this thread answers the bus, so it waits only briefly.
    QDir().mkpath(QFileInfo(dataFile()).absolutePath());
    FileLock lock;
    // The lock is a separate file because save() puts a new file in the data file's place, and a
    // lock on the old one would not hold back a process opening the new one. The folder must exist
    // first, as the lock file lies in it.
    const FileLock::Outcome outcome = lock.acquireWithin(dataFile() + QStringLiteral(".lock"), BottleStore::lockWaitOnBusMs);
    if (outcome != FileLock::Outcome::Locked) {
        *why = outcome == FileLock::Outcome::Busy ? FileLock::busyText(QStringLiteral("the submission state"))
                                                  : lock.errorString();
        qWarning().noquote() << *why;
        return false;
    }
    QString readWhy;
    QJsonObject data = load(&readWhy);
    // Stop here rather than edit the empty object: saving it would replace the state of all
    // programs and wishes with this single change.
    if (!readWhy.isEmpty()) {
        *why = readWhy;
        return false;
    }
    edit(data);
    return save(data, why);
}

QJsonObject AppSubmissionInfo::program(const QString &uuid) const
{
    return load().value(programsKey).toObject().value(uuid).toObject();
}

// QJsonObject hands out copies, so each changed level is inserted back into its parent. With
// {"programs":{"a":{"tipsLevel":1}}}, setting "submitted" for "a" gives
// {"tipsLevel":1,"submitted":true} under "a"; other programs and the wishes are kept. An id not
// seen before starts from an empty entry.
bool AppSubmissionInfo::setProgramValue(const QString &uuid, const QString &key, const QJsonValue &value, QString *why)
{
    return change([&](QJsonObject &data) {
        QJsonObject programs = data.value(programsKey).toObject();
        QJsonObject entry = programs.value(uuid).toObject();
        entry.insert(key, value);
        programs.insert(uuid, entry);
        data.insert(programsKey, programs);
    }, why);
}
