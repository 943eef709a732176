/*
 * Drives ExecutorRecord against a SQLite file in a data folder that test mode keeps apart from the
 * user's. The tests run in declaration order and share that file: initTestCase deletes the folder,
 * the first test needs it absent, and later tests count on rows left by earlier ones. Three small
 * files of differing content stand for the executables, and sql() inspects or alters the record
 * through a connection separate from the class's own.
 */
#include "executorrecord.h"
#include "kwbtest.h"

#include <QDir>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtConcurrent>
#include <QtTest>

// The executable-to-bottle record in the test's own HOME (its data folder is fresh for
// every run of this test program).
class TestExecutorRecord : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Both names and test mode shape the path writableLocation() returns, so they must be set
        // before dataDir is computed.
        QCoreApplication::setOrganizationName(QStringLiteral("kavlin"));
        QCoreApplication::setApplicationName(QStringLiteral("kavlin-wine-builder"));
        QStandardPaths::setTestModeEnabled(true);
        dataDir = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/data");
        QDir(dataDir).removeRecursively();
        QVERIFY(files.isValid());
        for (const char *name : {"a.exe", "b.exe", "c.exe"}) {
            QFile f(files.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            // The name goes into the content because records are keyed by a fingerprint of the
            // file; equal bytes would make the three programs count as one.
            f.write(QByteArray("MZ program ") + name);
        }
    }

    void firstRunCreatesFolderFileAndTable()
    {
        // Without this check a leftover folder would let the test pass though nothing was created.
        QVERIFY(!QFileInfo::exists(dataDir));
        ExecutorRecord record;
        QCOMPARE(record.databasePath(), dataDir + QStringLiteral("/right_click_record"));
        QVERIFY(QFileInfo(record.databasePath()).isFile());
        QCOMPARE(columns(), (QStringList{QStringLiteral("md5"), QStringLiteral("bottlename")}));
    }

    void recordsByFingerprint()
    {
        ExecutorRecord record;
        // Quotes and an SQL fragment: the name comes back unchanged only if it is stored as data
        // and not spliced into the statement.
        const QString quoted = QStringLiteral("it's \"my\" bottle'); DROP TABLE record; --");
        QVERIFY(record.addRecord(file("a.exe"), quoted));
        QVERIFY(record.addRecord(file("b.exe"), quoted));
        QVERIFY(record.addRecord(file("c.exe"), QStringLiteral("public/other")));
        QCOMPARE(record.queryRecord(file("a.exe")), quoted);
        QCOMPARE(record.queryRecord(file("c.exe")), QStringLiteral("public/other"));

        // One bottle per executable: a second insert does not replace the first.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^add record error:")));
        QVERIFY(!record.addRecord(file("a.exe"), QStringLiteral("another")));
        QCOMPARE(record.queryRecord(file("a.exe")), quoted);

        // A file that cannot be read has no fingerprint: no record, nothing written.
        QVERIFY(!record.addRecord(file("missing.exe"), QStringLiteral("x")));
        QCOMPARE(record.queryRecord(file("missing.exe")), QString());

        // Deletion goes by bottle name, so this one call drops the rows of both a.exe and b.exe
        // and leaves c.exe.
        QVERIFY(record.deleteRecord(quoted));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^query error:")));
        QCOMPARE(record.queryRecord(file("b.exe")), QString());
        QCOMPARE(record.queryRecord(file("c.exe")), QStringLiteral("public/other"));
    }

    void laterRecordsKeepTheFile()
    {
        ExecutorRecord first;
        // This insert succeeds only because the deletion by bottle in the previous test freed the
        // fingerprint of a.exe.
        QVERIFY(first.addRecord(file("a.exe"), QStringLiteral("kept")));
        ExecutorRecord second;
        QCOMPARE(second.queryRecord(file("a.exe")), QStringLiteral("kept"));
        QCOMPARE(second.queryRecord(file("c.exe")), QStringLiteral("public/other"));
    }

    void fileWithoutTableGetsOne()
    {
        {
            ExecutorRecord record;
            QVERIFY(sql(QStringLiteral("DROP TABLE record")));
        }
        // For a table that does not exist, table_info returns no rows instead of an error, hence
        // an empty list.
        QVERIFY(columns().isEmpty());
        ExecutorRecord record;
        QCOMPARE(columns(), (QStringList{QStringLiteral("md5"), QStringLiteral("bottlename")}));
        QVERIFY(record.addRecord(file("b.exe"), QStringLiteral("again")));
        QCOMPARE(record.queryRecord(file("b.exe")), QStringLiteral("again"));
    }

    // Overlapping runs: records alive at the same time, used from pool threads while the
    // GUI thread uses another, keep working and never take one another's connection.
    void overlappingRecords()
    {
        QVERIFY(sql(QStringLiteral("DELETE FROM record")));
        ExecutorRecord first;
        QVERIFY(first.addRecord(file("a.exe"), QStringLiteral("first")));
        QList<QFuture<QString>> tasks;
        // The row for a.exe is written before any task starts, so each of the eight must read
        // "first" however they interleave with the insert below.
        for (int i = 0; i < 8; ++i)
            tasks << QtConcurrent::run([this] {
                ExecutorRecord onPool;
                return onPool.queryRecord(file("a.exe"));
            });
        ExecutorRecord second;
        QVERIFY(second.addRecord(file("c.exe"), QStringLiteral("second")));
        for (QFuture<QString> &task : tasks)
            QCOMPARE(task.result(), QStringLiteral("first"));
        QCOMPARE(first.queryRecord(file("c.exe")), QStringLiteral("second"));
        QCOMPARE(second.queryRecord(file("a.exe")), QStringLiteral("first"));
    }

private:
    QString file(const char *name) const { return files.filePath(QLatin1String(name)); }

    // Runs a statement on the record's file through a connection of the test's own.
    bool sql(const QString &statement, QStringList *firstColumn = nullptr, int column = 0) const
    {
        bool ok = false;
        {
            // A named connection leaves Qt's default one alone. The inner scope destroys db and
            // query before removeDatabase(), which needs every user of the connection gone.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("test"));
            db.setDatabaseName(dataDir + QStringLiteral("/right_click_record"));
            QSqlQuery query(db);
            ok = db.open() && query.exec(statement);
            while (ok && firstColumn && query.next())
                firstColumn->append(query.value(column).toString());
        }
        QSqlDatabase::removeDatabase(QStringLiteral("test"));
        return ok;
    }

    // Columns of the table record.
    QStringList columns() const
    {
        QStringList names;
        // In a table_info row, value 0 is the column's index and value 1 its name.
        sql(QStringLiteral("PRAGMA table_info(record)"), &names, 1);
        return names;
    }

    QString dataDir;
    QTemporaryDir files;
};

QTEST_GUILESS_MAIN(TestExecutorRecord)
#include "tst_executorrecord.moc"
