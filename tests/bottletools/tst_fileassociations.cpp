// What the file association dialog shows for an association the backend read from a
// bottle's registry: the program's own description where it registered one, else the
// desktop's description of the file type, else the program's file name.
#include <fileassociations.h>

#include <QJsonObject>
#include <QMimeDatabase>
#include <QtTest>

class TestFileAssociations : public QObject
{
    Q_OBJECT

    static QString desktopDescription(const QString &extension)
    {
        return QMimeDatabase().mimeTypeForFile("file" + extension, QMimeDatabase::MatchExtension).comment();
    }

private Q_SLOTS:
    void applicationText_data()
    {
        QTest::addColumn<QJsonObject>("association");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("shown");
        const QString exe = QStringLiteral("C:\\Program Files\\Kwb\\kwbview.exe");
        QTest::newRow("the program's description")
            << QJsonObject{{"comment", "Kavlin Test Document"}, {"friendly_name", "Kavlin Test Document"},
                           {"progid", "KavlinTest.Doc"}, {"executable", exe}}
            << ".kwbt" << "Kavlin Test Document";
        QTest::newRow("a friendly name of its own")
            << QJsonObject{{"comment", ""}, {"friendly_name", "Notepad"}, {"progid", "txtfile"}, {"executable", exe}}
            << ".txt" << "Notepad";
        // Wine's WordPad registers ".wri" with the class "wrifile" and no description.
        QTest::newRow("only the class name, a type the desktop knows")
            << QJsonObject{{"comment", ""}, {"friendly_name", "wrifile"}, {"progid", "wrifile"}, {"executable", exe}}
            << ".wri" << desktopDescription(".wri");
        QTest::newRow("only the class name, a type the desktop does not know")
            << QJsonObject{{"comment", ""}, {"friendly_name", "KwbOwn.Doc"}, {"progid", "KwbOwn.Doc"}, {"executable", exe}}
            << ".kwbown" << "kwbview.exe";
        QTest::newRow("nothing else to show")
            << QJsonObject{{"comment", ""}, {"friendly_name", "KwbOwn.Doc"}, {"progid", "KwbOwn.Doc"}}
            << ".kwbown" << "KwbOwn.Doc";
    }
    void applicationText()
    {
        QFETCH(QJsonObject, association);
        QFETCH(QString, extension);
        QFETCH(QString, shown);
        QVERIFY(!shown.isEmpty());
        QCOMPARE(associationApplicationText(association, extension), shown);
    }
};

QTEST_GUILESS_MAIN(TestFileAssociations)
#include "tst_fileassociations.moc"
