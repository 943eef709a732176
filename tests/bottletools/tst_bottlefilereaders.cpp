// The readers of a bottle's association file ("assosiate.json"), which the backend writes
// and a program of the bottle can replace: only a regular file of this user with one name,
// within a bound, is read; nothing waits on a pipe or reads a device.
#include "fileassociations.h"

#include <launch/run/winefilehandler.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

class TestBottleFileReaders : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row names the kind of entry planted at the association path and whether the readers may
    // take it. Just the regular file within the bound gives true.
    void associationFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("read");
        QTest::newRow("the bottle's file") << "file" << true;
        QTest::newRow("link to a file elsewhere") << "link" << false;
        QTest::newRow("hard link to a file elsewhere") << "hard link" << false;
        QTest::newRow("named pipe") << "fifo" << false;
        QTest::newRow("link to a device") << "device link" << false;
        QTest::newRow("larger than the bound") << "large" << false;
    }
    void associationFile()
    {
        QFETCH(QString, kind);
        QFETCH(bool, read);
        QTemporaryDir dir;
        const QString bottle = dir.filePath("bottle");
        const QString planted = bottle + "/assosiate.json";
        const QString elsewhere = dir.filePath("elsewhere.json");
        QVERIFY(QDir().mkpath(bottle));
        const QJsonObject associations{
            {".txt", QJsonObject{{"mime", "text/plain"}, {"executable", "C:\\\\notepad.exe"}, {"progid", "txtfile"}}}};
        // The same valid JSON goes into the planted file and the one elsewhere, so a refused link
        // is refused for what it is and not for its content.
        const QByteArray text = QJsonDocument(associations).toJson();
        QFile other(elsewhere);
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write(text);
        other.close();
        if (kind == "file" || kind == "large") {
            // The file object ends with this block, which flushes and closes it before the readers
            // open the path.
            QFile file(planted);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(text);
            // The JSON stays valid with 16 MiB of spaces after it, so the refusal has to come from
            // the size and not from the parser.
            if (kind == "large")
                file.write(QByteArray(16 * 1024 * 1024, ' '));
        } else if (kind == "link") {
            QVERIFY(QFile::link(elsewhere, planted));
        } else if (kind == "hard link") {
            // Both names lie in one temporary directory, as a hard link can't cross file systems.
            // The planted name is then a regular file with a link count of two, which a check for
            // symbolic links alone would let through.
            QCOMPARE(::link(QFile::encodeName(elsewhere).constData(), QFile::encodeName(planted).constData()), 0);
        } else if (kind == "fifo") {
            // No writer ever opens the pipe, so a plain blocking open for reading would hang the
            // test here.
            QCOMPARE(::mkfifo(QFile::encodeName(planted).constData(), 0600), 0);
        } else if (kind == "device link") {
            QVERIFY(QFile::link("/dev/zero", planted));
        }

        const std::optional<QJsonObject> all = readBottleFolderFileAssociations(bottle);
        QCOMPARE(all.has_value(), read);
        if (read)
            QCOMPARE(all->value(".txt").toObject().value("progid").toString(), QString("txtfile"));
        // The second reader looks up one extension in the same file and must come to the same
        // verdict as the first.
        const auto one = WineFileHandler::readAssociation(bottle, ".txt");
        QCOMPARE(one.has_value(), read);
        if (read)
            QCOMPARE(one->progid, QString("txtfile"));
    }
};

QTEST_GUILESS_MAIN(TestBottleFileReaders)
#include "tst_bottlefilereaders.moc"
