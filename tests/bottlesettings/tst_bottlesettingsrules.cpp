#include <bottlesettingsrules.h>
#include <programlaunchparams.h>

#include <QtTest>

using namespace BottleSettingsRules;

class TestBottleSettingsRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void runnerRows_data()
    {
        QTest::addColumn<QString>("runner");
        QTest::addColumn<bool>("module");
        QTest::addColumn<bool>("package");
        QTest::addColumn<bool>("memRow");
        QTest::addColumn<bool>("memForced");
        QTest::addColumn<bool>("ntsyncRow");
        QTest::newRow("wine6 stable") << "kavlin-wine6-stable" << true << true << true << true << false;
        QTest::newRow("ge-proton10 with module") << "kavlin-ge-proton10" << true << false << false << false << true;
        QTest::newRow("ge-proton10 without module") << "kavlin-ge-proton10" << false << false << false << false << false;
        QTest::newRow("other proton") << "ge-proton9-1" << true << true << false << false << false;
        QTest::newRow("staging, module and package") << "kavlin-wine-staging" << true << true << true << false << true;
        QTest::newRow("staging, module only") << "kavlin-wine-staging" << true << false << true << false << false;
        QTest::newRow("staging, package only") << "kavlin-wine-staging" << false << true << true << false << false;
        QTest::newRow("other runner") << "kavlin-wine10-stable" << true << true << true << false << false;
    }
    void runnerRows()
    {
        QFETCH(QString, runner);
        QFETCH(bool, module);
        QFETCH(bool, package);
        const RunnerRows rows = BottleSettingsRules::runnerRows(runner, module, package);
        QTEST(rows.memRowVisible, "memRow");
        QTEST(rows.memForcedOn, "memForced");
        QTEST(rows.ntsyncRowVisible, "ntsyncRow");
    }

    void rendererRows()
    {
        QVERIFY(BottleSettingsRules::rendererRows("vulkan").discreteGpuVisible);
        QVERIFY(!BottleSettingsRules::rendererRows("vulkan").cpuRenderingVisible);
        QVERIFY(BottleSettingsRules::rendererRows("opengl").cpuRenderingVisible);
        QVERIFY(!BottleSettingsRules::rendererRows("opengl").discreteGpuVisible);
        QVERIFY(!BottleSettingsRules::rendererRows("gdi").cpuRenderingVisible);
        QVERIFY(!BottleSettingsRules::rendererRows("gdi").discreteGpuVisible);
        QVERIFY(!BottleSettingsRules::rendererRows("gl").known);
    }

    void geProton()
    {
        QVERIFY(isGeProtonRunner("ge-proton9-1"));
        QVERIFY(isGeProtonRunner("kavlin-ge-proton10"));
        QVERIFY(!isGeProtonRunner("GE-Proton9"));
        QVERIFY(!isGeProtonRunner("kavlin-wine-staging"));
    }

    void basicConfigDefaults()
    {
        const BasicConfig empty = basicConfig(QJsonObject());
        QVERIFY(empty.discreteGpu);
        QVERIFY(empty.memOptimized);
        QVERIFY(!empty.cpuRendering);
        QVERIFY(!empty.ntsync);
        QCOMPARE(empty.dpi, 0);
        const BasicConfig xp = basicConfig(QJsonObject{
            {"Windows", "winxp64"},
            {"Parameters", QJsonObject{{"discrete_gpu", false}, {"custom_dpi", 144}, {"renderer", "gl"}}}});
        QCOMPARE(xp.windows, QStringLiteral("winxp"));
        QVERIFY(!xp.discreteGpu);
        QCOMPARE(xp.dpi, 144);
        QCOMPARE(rendererTable().value(xp.renderer), QStringLiteral("opengl"));
        QCOMPARE(keyForText(windowsVersionTable(), "Windows XP"), QStringLiteral("winxp"));
        QCOMPARE(keyForText(rendererTable(), "opengl"), QStringLiteral("gl"));
    }

    void dxvkVersions()
    {
        const QStringList names{"dxvk-1.10.3", "dxvk-2.3", "dxvk-async-2.0", "DXVK-2.1", "dxvk-gplasync-1.9"};
        QCOMPARE(dxvkVersionsFor(names, DxvkSupportResult::Supportv2), names);
        QCOMPARE(dxvkVersionsFor(names, DxvkSupportResult::Supportv1),
                 (QStringList{"dxvk-1.10.3", "DXVK-2.1", "dxvk-gplasync-1.9"}));
        QCOMPARE(componentChoices({"b", "a"}, {"a", "c", "b", "d"}), (QStringList{"b", "a", "c", "d"}));
    }

    void programOrder()
    {
        const QJsonObject programs{{"a", QJsonObject{{"id", "a"}}},
                                   {"b", QJsonObject{{"id", "b"}}},
                                   {"c", QJsonObject{{"id", "c"}}}};
        auto ids = [](const QList<QJsonObject> &list) {
            QStringList out;
            for (const QJsonObject &o : list)
                out << o.value("id").toString();
            return out;
        };
        QCOMPARE(ids(orderedPrograms(programs, QString())), (QStringList{"a", "b", "c"}));
        QCOMPARE(ids(orderedPrograms(programs, "c")), (QStringList{"c", "b", "a"}));
        QCOMPARE(ids(orderedPrograms(programs, "zzz")), (QStringList{"a", "b", "c"}));
    }

    void envsText()
    {
        QCOMPARE(ProgramLaunchParams::envsText(QJsonObject()), QString());
        QCOMPARE(ProgramLaunchParams::envsText(QJsonObject{{"B", "two words"}, {"A", "say \"hi\"\\"}}),
                 QStringLiteral("A=\"say \\\"hi\\\"\\\\\" B=\"two words\""));
    }

    void droppedFiles()
    {
        QTemporaryDir dir;
        for (const char *name : {"setup.EXE", "tool.msi", "run.bat", "notes.txt"}) {
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        const QList<QUrl> urls{QUrl::fromLocalFile(dir.filePath("setup.EXE")), QUrl::fromLocalFile(dir.filePath("tool.msi")),
                               QUrl::fromLocalFile(dir.filePath("run.bat")), QUrl::fromLocalFile(dir.filePath("notes.txt")),
                               QUrl::fromLocalFile(dir.filePath("missing.exe")), QUrl("https://example.org/a.exe")};
        QCOMPARE(droppedExecutables(urls).size(), 3);
    }
};

QTEST_GUILESS_MAIN(TestBottleSettingsRules)
#include "tst_bottlesettingsrules.moc"
