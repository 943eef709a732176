/*
 * Checks how a catalogue record is matched to a program already present in a bottle. The bottles
 * are written once before the first lookup, and the lookups then only read them, so the rows do
 * not depend on each other. Each row turns JSON into a record, passes it to the lookup and
 * compares the flag, bottle name and program key that come back. A bottle name is "program-"
 * followed by the app id or, failing that, the app info id.
 */
#include "appstoreviewutils.h"
#include "kwbtest.h"

#include <toluclientrecords.h>

#include <QJsonObject>
#include <QtTest>

using OpenAPI::ToluClientAppInfo;

namespace {

// The path is derived from the name: "Seven" gives C:\app\Seven.exe.
QJsonObject program(const QString &name)
{
    return QJsonObject{{"name", name}, {"path", "C:\\app\\" + name + ".exe"}};
}

ToluClientAppInfo record(const QString &json)
{
    ToluClientAppInfo info;
    info.fromJson(json);
    return info;
}

} // namespace

// Which installed program stands for a catalogue application: the bottles are read
// through the real daemon, which finds them in its bottles folder.
class TestInstalledLookup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Bottle by app id: two programs, the wanted one second.
        QVERIFY(KwbTest::writeBottle("program-42", {{"u-other", program("Other Tool")},
                                                    {"u-app", program("Fine App")}}));
        // Bottle by app info id only.
        QVERIFY(KwbTest::writeBottle("program-info-7", {{"u-seven", program("Seven")}}));
        // A bottle whose only program is another application.
        QVERIFY(KwbTest::writeBottle("program-43", {{"u-foreign", program("Foreign")}}));
    }

    void lookup_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("bottle");
        QTest::addColumn<QString>("uuid");
        QTest::newRow("by app id, matched by name")
            << R"({"appId":42,"appInfoId":"x","appName":"Fine App"})" << true << "program-42" << "u-app";
        // There is no bottle program-7, so the search goes on to program-info-7, named after the
        // app info id.
        QTest::newRow("falls back to the app info id's bottle")
            << R"({"appId":7,"appInfoId":"info-7","appName":"Seven"})" << true << "program-info-7" << "u-seven";
        // The bottle program-43 exists, but its program is called "Foreign"; a bottle alone does
        // not count as installed.
        QTest::newRow("another application in the bottle does not count")
            << R"({"appId":43,"appInfoId":"y","appName":"Mine"})" << false << "" << "";
        QTest::newRow("no bottle at all")
            << R"({"appId":99,"appInfoId":"none","appName":"Fine App"})" << false << "" << "";
        // Without an app id nothing is found, although program-info-7 holds a program of this very
        // name.
        QTest::newRow("app id missing")
            << R"({"appInfoId":"info-7","appName":"Seven"})" << false << "" << "";
        QTest::newRow("name differs in letter case")
            << R"({"appId":42,"appInfoId":"x","appName":"fine app"})" << false << "" << "";
    }

    void lookup()
    {
        QFETCH(QString, json);
        QFETCH(bool, found);
        QFETCH(QString, bottle);
        QFETCH(QString, uuid);
        const InstalledProgramRef ref = AppStoreViewUtils::findInstalledProgram(record(json));
        QCOMPARE(ref.found, found);
        // For a failed lookup both the bottle and the key must be empty, so no half-filled
        // reference gets out.
        QCOMPARE(ref.bottleName, bottle);
        QCOMPARE(ref.programUuid, uuid);
    }
};

QTEST_GUILESS_MAIN(TestInstalledLookup)
#include "tst_installedlookup.moc"
