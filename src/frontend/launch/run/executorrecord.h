#pragma once

#include <QObject>
#include <QSqlDatabase>
#include <QString>

#include <functional>

// The per-user record of which bottle each executable belongs to: the SQLite database
// "right_click_record" in the application data folder's "data" folder, with the one
// table record (md5 TEXT primary key, bottlename TEXT). Executables are keyed by their
// fingerprint (fileMd5). Constructing a record creates folder, file and table when they
// are missing; failures are logged. Every call opens a connection of its own on the
// calling thread (named after connectionName), so records of overlapping runs and calls
// from pool threads never share or remove one another's connection.
class ExecutorRecord : public QObject
{
public:
    explicit ExecutorRecord(QObject *parent = nullptr);
    ~ExecutorRecord() override;

    // The bottle recorded for an executable; empty when none is recorded or the file
    // cannot be read.
    QString queryRecord(const QString &exePath);
    // Records an executable's bottle. False when the file cannot be read or the
    // executable already has a record (records are not replaced).
    bool addRecord(const QString &exePath, const QString &bottleName);
    // Removes every record of a bottle.
    bool deleteRecord(const QString &bottleName);

    QString databasePath() const { return dbPath; }

    static const char connectionName[];
    static const char createTableStatement[];

private:
    // Runs work with an open connection of this call's own; false when none could open.
    bool withDatabase(const std::function<void(QSqlDatabase &)> &work) const;

    const QString dataDir;
    const QString dbPath;
};
