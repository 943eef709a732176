// Which dumped files a delivery uploads: images, YAML files and text that reads as a YAML
// mapping, of 1 to 204800 bytes; no folders, lists, broken YAML or other types.
#include <catalogue/deliveryuploads.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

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
    void candidates()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        write(dir.filePath("app.png"), png());
        write(dir.filePath("app.yml"), "Name: App\nprograms:\n  - name: App\n");
        write(dir.filePath("notes.txt"), "Name: App\nintroduction: text\n");
        write(dir.filePath("list.txt"), "- a\n- b\n");
        write(dir.filePath("broken.txt"), "Name: [unclosed\n  - {");
        write(dir.filePath("empty.yml"), "");
        write(dir.filePath("huge.png"), png(204801));
        write(dir.filePath("edge.yml"), "Name: x\n# " + QByteArray(204800 - 11, 'x') + "\n");
        write(dir.filePath("program.exe"), "MZ" + QByteArray(64, '\1'));
        QVERIFY(QDir(dir.path()).mkdir("folder.yml"));

        QStringList names;
        for (const QString &path : deliveryUploadCandidates(dir.path()))
            names << QFileInfo(path).fileName();
        names.sort();
        QCOMPARE(names, QStringList({"app.png", "app.yml", "edge.yml", "notes.txt"}));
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
