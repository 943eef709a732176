#include "executorrecord.h"

#include "filefingerprint.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>

const char ExecutorRecord::connectionName[] = "rightClickRecord";
const char ExecutorRecord::createTableStatement[] =
    "CREATE TABLE IF NOT EXISTS record (md5 TEXT,bottlename TEXT,PRIMARY KEY(md5));";

ExecutorRecord::ExecutorRecord(QObject *parent)
    : QObject(parent)
    , dataDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/data/"))
    , dbPath(QDir::cleanPath(dataDir + QStringLiteral("/right_click_record")))
{
    if (!QFileInfo::exists(dbPath)) {
        openConnection();
        QDir().mkpath(dataDir);
        if (db.open())
            db.close();
    }
    openConnection();
    if (!db.isOpen())
        return;
    // The statement only adds what is missing, so it also mends a file that lost its
    // table or never got one.
    QSqlQuery query(db);
    if (!query.exec(QLatin1String(createTableStatement)))
        qWarning() << "record table create failed" << query.lastError();
    query.finish();
}

ExecutorRecord::~ExecutorRecord() = default;

void ExecutorRecord::openConnection()
{
    // One registration of this name exists per process: a new record replaces the last.
    if (QSqlDatabase::contains(QLatin1String(connectionName))) {
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QLatin1String(connectionName));
    }
    db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QLatin1String(connectionName));
    db.setDatabaseName(dbPath);
    db.open();
}

QString ExecutorRecord::queryRecord(const QString &exePath)
{
    const QString md5 = fileMd5(exePath);
    if (md5.isEmpty())
        return {};
    QSqlQuery query(db);
    if (!query.prepare(QStringLiteral("SELECT bottlename FROM record WHERE md5 = :md5"))) {
        qWarning() << "query record prepare error:" << query.lastError();
        return {};
    }
    query.bindValue(QStringLiteral(":md5"), md5);
    QString bottle;
    if (query.exec() && query.next())
        bottle = query.value(0).toString();
    else
        qWarning() << "query error:" << query.lastError();
    query.finish();
    return bottle;
}

bool ExecutorRecord::addRecord(const QString &exePath, const QString &bottleName)
{
    const QString md5 = fileMd5(exePath);
    if (md5.isEmpty())
        return false;
    QSqlQuery query(db);
    if (!query.prepare(QStringLiteral("INSERT INTO record (md5, bottlename) VALUES (:md5, :bottlename)"))) {
        qWarning() << "add record prepare error:" << query.lastError();
        return false;
    }
    query.bindValue(QStringLiteral(":md5"), md5);
    query.bindValue(QStringLiteral(":bottlename"), bottleName);
    const bool ok = query.exec();
    if (!ok)
        qWarning() << "add record error:" << query.lastError();
    query.finish();
    return ok;
}

bool ExecutorRecord::deleteRecord(const QString &bottleName)
{
    QSqlQuery query(db);
    if (!query.prepare(QStringLiteral("DELETE FROM record WHERE bottlename = :bottlename"))) {
        qWarning() << "delete record prepare error:" << query.lastError();
        return false;
    }
    query.bindValue(QStringLiteral(":bottlename"), bottleName);
    const bool ok = query.exec();
    if (!ok)
        qWarning() << "delete record error:" << query.lastError();
    query.finish();
    return ok;
}
