// Which dumped files a delivery uploads: the manifest the dump names and its icon beside
// it, of 1 to 204800 bytes, regular files only; nothing else in the folder; and which text
// reads as a YAML mapping.
#include <catalogue/deliveryuploads.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

class TestDeliveryUploads : public QObject
{
    Q_OBJECT

private:
    static void write(const QString &path, const QByteArray &content)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    static QByteArray png(int padding = 0)
    {
        QImage image(16, 16, QImage::Format_ARGB32);
        image.fill(Qt::red);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes + QByteArray(padding, '\0');
    }

private Q_SLOTS:
    // Only the files the dump wrote are taken, by the manifest's name: whatever else lies
    // in the folder (a file of the user a program put there) is never looked at; and of
    // those, a link, a pipe, an empty or too large file is skipped.
    void candidates_data()
    {
        QTest::addColumn<QString>("manifest"); // the backend's answer, below the dump folder
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("manifest and icon") << "app.yml" << QStringList{"app.yml", "app.png"};
        QTest::newRow("largest manifest, pipe at the icon") << "edge.yml" << QStringList{"edge.yml"};
        QTest::newRow("icon too large") << "huge.yml" << QStringList{"huge.yml"};
        QTest::newRow("icon a link out of the folder") << "linked.yml" << QStringList{"linked.yml"};
        QTest::newRow("empty manifest, icon beside it") << "empty.yml" << QStringList{"empty.xpm"};
        QTest::newRow("no manifest name") << "notes.txt" << QStringList();
        QTest::newRow("manifest outside the folder") << "../outside/app.yml" << QStringList();
    }

    void candidates()
    {
        QFETCH(QString, manifest);
        QFETCH(QStringList, expected);
        QTemporaryDir top;
        QVERIFY(top.isValid());
        QVERIFY(QDir(top.path()).mkpath("dump") && QDir(top.path()).mkpath("outside"));
        const QDir dir(top.filePath("dump"));
        const QString photo = top.filePath("outside/photo.png");
        write(photo, png());
        write(top.filePath("outside/app.yml"), "Name: App\n");
        write(dir.filePath("app.png"), png());
        write(dir.filePath("app.yml"), "Name: App\nprograms:\n  - name: App\n");
        write(dir.filePath("edge.yml"), "Name: x\n# " + QByteArray(204800 - 11, 'x') + "\n");
        QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath("edge.ico")).constData(), 0600), 0);
        write(dir.filePath("huge.yml"), "Name: Huge\n");
        write(dir.filePath("huge.png"), png(204801));
        write(dir.filePath("linked.yml"), "Name: Linked\n");
        QVERIFY(QFile::link(photo, dir.filePath("linked.png")));
        write(dir.filePath("empty.yml"), "");
        write(dir.filePath("empty.xpm"), "/* XPM */\nstatic char *x[] = {\"1 1 1 1\", \"a c #000000\", \"a\"};\n");
        // What the dump never wrote.
        write(dir.filePath("notes.txt"), "Name: App\nintroduction: text\n");
        write(dir.filePath("config.yml"), "apiVersion: v1\nclusters: []\n");
        write(dir.filePath("private.png"), png());

        QStringList names;
        for (const QString &path : deliveryUploadCandidates(dir.path(), dir.filePath(manifest))) {
            QCOMPARE(QFileInfo(path).absolutePath(), dir.path());
            names << QFileInfo(path).fileName();
        }
        QCOMPARE(names, expected);
        QCOMPARE(QFileInfo(dir.filePath("edge.yml")).size(), qint64(204800));
    }

    void yamlMapping_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("mapping");
        QTest::newRow("mapping") << QByteArray("a: 1\n") << true;
        QTest::newRow("list") << QByteArray("- 1\n") << false;
        QTest::newRow("scalar") << QByteArray("just text") << false;
        QTest::newRow("broken") << QByteArray("a: [1,\n") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }

    void yamlMapping()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, mapping);
        QCOMPARE(isYamlMapping(content), mapping);
    }
};

QTEST_GUILESS_MAIN(TestDeliveryUploads)
#include "tst_deliveryuploads.moc"
