/*
 * Checks how a bounded read treats real files, links, a pipe, a folder and a device against a
 * limit of 16 bytes. The entries are made once in a temporary folder; each data row then names one
 * of them with its options, the expected outcome and the bytes expected in the buffer. The test
 * body runs every row through RegularFile::read, and the rows without options through
 * readRegularFile as well.
 */
#include "regularfile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

// Lets the outcome travel through QVariant, which the data table's columns and QFETCH rely on.
Q_DECLARE_METATYPE(RegularFile::Outcome)

// What a bounded read accepts and refuses. A named pipe with no writer would block an
// open that waits: the test itself would then hang (and fail on the test timeout).
class TestRegularFile : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString path(const QString &name) const { return m_dir.path() + QLatin1Char('/') + name; }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The sizes sit around the limit of 16: below it, exactly on it and one byte over.
        for (const auto &[name, size] : {std::pair{"small", 10}, {"bound", 16}, {"large", 17}}) {
            QFile file(path(QString::fromLatin1(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray("0123456789abcdefghij").left(size));
        }
        QVERIFY(QFile::link(path(QStringLiteral("small")), path(QStringLiteral("link"))));
        QVERIFY(::mkfifo(QFile::encodeName(path(QStringLiteral("fifo"))).constData(), 0600) == 0);
        QVERIFY(QDir().mkdir(path(QStringLiteral("folder"))));
    }

    void read_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("prefix");
        QTest::addColumn<bool>("followLink");
        QTest::addColumn<RegularFile::Outcome>("outcome");
        QTest::addColumn<QByteArray>("content");
        using O = RegularFile::Outcome;
        // The same bytes the buffers in read() start with, so these rows also prove that a refused
        // read leaves the caller's buffer alone.
        const QByteArray none("untouched");
        QTest::newRow("regular file") << "small" << false << false << O::Read << QByteArray("0123456789");
        QTest::newRow("exactly the bound") << "bound" << false << false << O::Read << QByteArray("0123456789abcdef");
        QTest::newRow("over the bound") << "large" << false << false << O::TooLarge << none;
        // Of the 17 bytes only the last one, "g", is dropped.
        QTest::newRow("prefix of a larger file") << "large" << true << false << O::Read << QByteArray("0123456789abcdef");
        QTest::newRow("link") << "link" << false << false << O::Link << none;
        QTest::newRow("link followed") << "link" << false << true << O::Read << QByteArray("0123456789");
        QTest::newRow("named pipe") << "fifo" << false << false << O::NotRegular << none;
        QTest::newRow("named pipe, prefix") << "fifo" << true << true << O::NotRegular << none;
        QTest::newRow("device") << "/dev/zero" << true << true << O::NotRegular << none;
        QTest::newRow("folder") << "folder" << false << false << O::NotRegular << none;
        QTest::newRow("missing") << "missing" << false << false << O::Missing << none;
    }
    void read()
    {
        QFETCH(QString, file);
        QFETCH(bool, prefix);
        QFETCH(bool, followLink);
        QFETCH(RegularFile::Outcome, outcome);
        QFETCH(QByteArray, content);
        // An absolute name such as /dev/zero is used as it stands; the others lie in the temporary
        // folder.
        const QString where = file.startsWith(QLatin1Char('/')) ? file : path(file);
        RegularFile::Options options;
        options.prefix = prefix;
        options.followLink = followLink;
        QByteArray got("untouched");
        QCOMPARE(RegularFile::read(where, 16, &got, options), outcome);
        QCOMPARE(got, content);
        // readRegularFile is called without options, so only rows with both flags off can be
        // compared with it.
        if (!prefix && !followLink) {
            QByteArray plain("untouched");
            QCOMPARE(readRegularFile(where, 16, &plain), outcome == RegularFile::Outcome::Read);
            QCOMPARE(plain, content);
        }
    }
};

QTEST_GUILESS_MAIN(TestRegularFile)
#include "tst_regularfile.moc"
