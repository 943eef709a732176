/*
 * Maps an executable's content to its bottle through short SQLite transactions. The public calls
 * hash the file where they need to, then hand a lambda to withDatabase, which opens a connection,
 * runs the lambda and tears the connection down again. Results come back through captured
 * variables, which keep their empty or false start value when the database cannot be opened or a
 * statement fails.
 */
#include "executorrecord.h"

#include "filefingerprint.h"

#include <QDebug>
#include <QDir>
#include <QAtomicInteger>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>

const char ExecutorRecord::connectionName[] = "rightClickRecord";
const char ExecutorRecord::createTableStatement[] =
    "CREATE TABLE IF NOT EXISTS record (md5 TEXT,bottlename TEXT,PRIMARY KEY(md5));";

// dbPath is built from dataDir, so dataDir must stay declared first in the class. cleanPath folds
// the doubled slash where "/data/" meets "/right_click_record".
ExecutorRecord::ExecutorRecord(QObject *parent)
    : QObject(parent)
    , dataDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/data/"))
    , dbPath(QDir::cleanPath(dataDir + QStringLiteral("/right_click_record")))
{
    // SQLite creates a missing file but not its folder, so the folder comes first.
    QDir().mkpath(dataDir);
    // The statement only adds what is missing, so it also mends a file that lost its
    // table or never got one.
    withDatabase([](QSqlDatabase &db) {
        QSqlQuery query(db);
        if (!query.exec(QLatin1String(createTableStatement)))
            qWarning() << "record table create failed" << query.lastError();
    });
}

ExecutorRecord::~ExecutorRecord() = default;

bool ExecutorRecord::withDatabase(const std::function<void(QSqlDatabase &)> &work) const
{
    // Shared by all instances and atomic, so concurrent calls get distinct names such as
    // rightClickRecord-1 and rightClickRecord-2.
    static QAtomicInteger<quint64> counter;
    const QString name = QLatin1String(connectionName) + QLatin1Char('-') + QString::number(++counter);
    bool opened = false;
    {
        // The inner block destroys db before removeDatabase runs; Qt warns about a connection
        // still in use when a handle or query outlives it.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(dbPath);
        opened = db.open();
        if (opened)
            work(db);
        else
            qWarning() << "cannot open the record database" << dbPath << db.lastError();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    // Tells only whether the database opened; callers track their statement's success themselves.
    return opened;
}

QString ExecutorRecord::queryRecord(const QString &exePath)
{
    const QString md5 = fileMd5(exePath);
    if (md5.isEmpty())
        return {};
    QString bottle;
    withDatabase([&](QSqlDatabase &db) {
        QSqlQuery query(db);
        if (!query.prepare(QStringLiteral("SELECT bottlename FROM record WHERE md5 = :md5"))) {
            qWarning() << "query record prepare error:" << query.lastError();
            return;
        }
        query.bindValue(QStringLiteral(":md5"), md5);
        // A file without a record also takes the else branch, since next() is then false.
        if (query.exec() && query.next())
            bottle = query.value(0).toString();
        else
            qWarning() << "query error:" << query.lastError();
    });
    return bottle;
}

bool ExecutorRecord::addRecord(const QString &exePath, const QString &bottleName)
{
    const QString md5 = fileMd5(exePath);
    if (md5.isEmpty())
        return false;
    bool ok = false;
    withDatabase([&](QSqlDatabase &db) {
        QSqlQuery query(db);
        // Two paths with identical content share one md5, so adding the second fails on the
        // primary key, even for another bottle.
        if (!query.prepare(QStringLiteral("INSERT INTO record (md5, bottlename) VALUES (:md5, :bottlename)"))) {
            qWarning() << "add record prepare error:" << query.lastError();
            return;
        }
        query.bindValue(QStringLiteral(":md5"), md5);
        query.bindValue(QStringLiteral(":bottlename"), bottleName);
        ok = query.exec();
        if (!ok)
            qWarning() << "add record error:" << query.lastError();
    });
    return ok;
}

bool ExecutorRecord::deleteRecord(const QString &bottleName)
{
    bool ok = false;
    withDatabase([&](QSqlDatabase &db) {
        QSqlQuery query(db);
        if (!query.prepare(QStringLiteral("DELETE FROM record WHERE bottlename = :bottlename"))) {
            qWarning() << "delete record prepare error:" << query.lastError();
            return;
        }
        query.bindValue(QStringLiteral(":bottlename"), bottleName);
        // Deleting for a bottle without records still succeeds and gives true.
        ok = query.exec();
        if (!ok)
            qWarning() << "delete record error:" << query.lastError();
    });
    return ok;
}
