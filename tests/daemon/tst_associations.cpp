// The export of a bottle's file associations to the desktop, on a bottle whose registry
// and configuration the test writes: what the exported entries say, and an export that
// fails on the way, which leaves the earlier export as it was.
#include "associations.h"
#include "craftedpictures.h"
#include "kwbtest.h"

#include <machinepaths.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QtTest>

class TestAssociations : public QObject
{
    Q_OBJECT

    const QString m_bottle = QStringLiteral("assoc");
    QString m_path;
    QString m_tag;

    static QString dataHome() { return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation); }
    QString entryPath(const QString &ext) const
    {
        return dataHome() + QStringLiteral("/applications/kavlin-wine-%1-%2.desktop").arg(m_tag, ext);
    }
    QString packagePath() const { return dataHome() + QStringLiteral("/mime/packages/kavlin-wine-%1.xml").arg(m_tag); }
    static QString mimeAppsPath()
    {
        return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/mimeapps.list");
    }

    // "absent", or what the file holds.
    static QByteArray content(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("absent");
    }

    // The bottle's one program, the writer of ".kwbw" files, under the name given.
    bool writeBottle(const QString &programName) const
    {
        const QJsonObject programs{
            {"p1", QJsonObject{{"id", "p1"},
                               {"name", programName},
                               {"path", "C:\\Kwb\\writer.exe"},
                               {"icon", m_path + QStringLiteral("/drive_c/Kwb/writer.png")}}}};
        return KwbTest::writeBottle(m_bottle, programs);
    }

    // The kept state of an export: its files, and the names in the folders of its files.
    QList<QByteArray> exportState() const
    {
        QList<QByteArray> state{content(entryPath(QStringLiteral("kwbw"))), content(entryPath(QStringLiteral("kwbo"))),
                                content(packagePath()), content(Associations::recordPath()), content(mimeAppsPath())};
        for (const QString &folder : {QStringLiteral("/applications"), QStringLiteral("/mime/packages")}) {
            for (const QString &name : QDir(dataHome() + folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
                state << name.toUtf8();
        }
        return state;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_path = MachinePaths::bottlesDir() + QLatin1Char('/') + m_bottle;
        m_tag = QString::fromLatin1(QCryptographicHash::hash(m_bottle.toUtf8(), QCryptographicHash::Sha256).toHex().left(12));
        QVERIFY(writeBottle(QStringLiteral("Kwb Writer")));
        QVERIFY(QDir().mkpath(m_path + QStringLiteral("/drive_c/Kwb")));
        QFile icon(m_path + QStringLiteral("/drive_c/Kwb/writer.png"));
        QVERIFY(icon.open(QIODevice::WriteOnly));
        QVERIFY(icon.write(CraftedPictures::png(64, 64, false, 64)) > 0);
        icon.close();
        // Two file types: one of the bottle's program, one of a program it does not list.
        QFile registry(m_path + QStringLiteral("/system.reg"));
        QVERIFY(registry.open(QIODevice::WriteOnly));
        registry.write("WINE REGISTRY Version 2\n\n"
                       "[Software\\\\Classes\\\\.kwbw] 1700000000\n@=\"KwbWriter.Doc\"\n\n"
                       "[Software\\\\Classes\\\\KwbWriter.Doc] 1700000000\n@=\"Kwb Writer Document\"\n\n"
                       "[Software\\\\Classes\\\\KwbWriter.Doc\\\\shell\\\\open\\\\command] 1700000000\n"
                       "@=\"\\\"C:\\\\Kwb\\\\writer.exe\\\" \\\"%1\\\"\"\n\n"
                       "[Software\\\\Classes\\\\.kwbo] 1700000000\n@=\"KwbOther.Doc\"\n\n"
                       "[Software\\\\Classes\\\\KwbOther.Doc\\\\shell\\\\open\\\\command] 1700000000\n"
                       "@=\"C:\\\\Other\\\\other.exe %1\"\n");
    }

    // An exported entry names the program that opens the file, with the program's
    // picture (a checked copy) or the desktop program's own, and says what it does in
    // words for a person: no name of the bottle's.
    void entriesNameTheProgram()
    {
        QCOMPARE(Associations::exportAssociations(m_bottle, {QStringLiteral(".kwbw"), QStringLiteral(".kwbo")}), QString());
        const QString writer = QString::fromUtf8(content(entryPath(QStringLiteral("kwbw"))));
        QVERIFY2(writer.contains(QStringLiteral("\nName=Kwb Writer\n")), qPrintable(writer));
        QVERIFY2(writer.contains(QStringLiteral("\nComment=Opens Kwb Writer Document files (.kwbw)\n")), qPrintable(writer));
        const QString copy = writer.section(QStringLiteral("\nIcon="), 1).section(QLatin1Char('\n'), 0, 0);
        QVERIFY2(copy.startsWith(dataHome() + QStringLiteral("/kavlin-wine-builder/desktop-icons/")), qPrintable(writer));
        QCOMPARE(content(copy), CraftedPictures::png(64, 64, false, 64));
        QVERIFY(writer.contains(QStringLiteral("\nExec=kavlin-wine-builder --open \"assoc\" \".kwbw\" %f\n")));

        const QString other = QString::fromUtf8(content(entryPath(QStringLiteral("kwbo"))));
        QVERIFY2(other.contains(QStringLiteral("\nName=other\n")), qPrintable(other));
        QVERIFY2(other.contains(QStringLiteral("\nComment=Opens .kwbo files\n")), qPrintable(other));
        QVERIFY2(other.contains(QStringLiteral("\nIcon=kavlin-wine-builder\n")), qPrintable(other));

        // A smaller export takes back what it no longer has; an empty one, everything.
        QCOMPARE(Associations::exportAssociations(m_bottle, {QStringLiteral(".kwbo")}), QString());
        QVERIFY(!QFileInfo::exists(entryPath(QStringLiteral("kwbw"))));
        QVERIFY(!QFileInfo::exists(copy));
        QVERIFY(QFileInfo::exists(entryPath(QStringLiteral("kwbo"))));
        QCOMPARE(Associations::exportAssociations(m_bottle, {}), QString());
        QVERIFY(!QFileInfo::exists(entryPath(QStringLiteral("kwbo"))));
        QVERIFY(!QFileInfo::exists(packagePath()));
        QVERIFY(!content(Associations::recordPath()).contains(".kwbo"));
    }

    // An export that cannot write one of its files says so and leaves the earlier export
    // whole: its entries as they were, its MIME package, its record and the user's
    // default applications. Each row puts a folder where one file of the new export goes.
    void failedExportKeepsTheEarlierOne_data()
    {
        QTest::addColumn<QString>("blocked");
        QTest::addColumn<QString>("error");
        QTest::newRow("a new entry") << "entry" << "cannot write the entry of .kwbo";
        QTest::newRow("the MIME package") << "package" << "cannot write the MIME package";
        QTest::newRow("the record") << "record" << "cannot write the export record";
        QTest::newRow("the default applications") << "defaults" << "cannot write the default applications";
    }
    void failedExportKeepsTheEarlierOne()
    {
        QFETCH(QString, blocked);
        QFETCH(QString, error);
        QVERIFY(writeBottle(QStringLiteral("Kwb Writer")));
        QCOMPARE(Associations::exportAssociations(m_bottle, {QStringLiteral(".kwbw")}), QString());
        const QString path = blocked == QLatin1String("entry")     ? entryPath(QStringLiteral("kwbo"))
                             : blocked == QLatin1String("package") ? packagePath()
                             : blocked == QLatin1String("record")  ? Associations::recordPath()
                                                                   : mimeAppsPath();
        QFile::remove(path);
        QVERIFY(QDir().mkpath(path + QStringLiteral("/in the way")));
        const auto unblock = qScopeGuard([path] { QDir(path).removeRecursively(); });
        // The new export would name the program anew.
        QVERIFY(writeBottle(QStringLiteral("Kwb Writer 2")));
        const QList<QByteArray> before = exportState();

        const QString why = Associations::exportAssociations(m_bottle, {QStringLiteral(".kwbw"), QStringLiteral(".kwbo")});
        QVERIFY2(why.startsWith(error), qPrintable(why));
        QCOMPARE(exportState(), before);
    }
};

QTEST_GUILESS_MAIN(TestAssociations)
#include "tst_associations.moc"
