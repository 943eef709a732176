#include <core/dconfig.h>
#include <core/dsysinfo.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace Lyr::Core;

class TstLyrSystem : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void osVersion_data();
    void osVersion();
    void configDefaultsAndUserValues();
};

static QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &content)
{
    const QString path = dir.filePath(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(content);
    return path;
}

void TstLyrSystem::osVersion_data()
{
    QTest::addColumn<QByteArray>("osVersion"); // empty: no such file
    QTest::addColumn<QByteArray>("osRelease");
    QTest::addColumn<QString>("major");
    QTest::addColumn<QString>("minor");
    QTest::addColumn<int>("edition");
    QTest::newRow("os-version") << QByteArray(
        "[Version]\nMajorVersion=21\nMinorVersion=1050\nEditionName=Professional\n")
                                << QByteArray("VERSION_ID=\"12\"\n") << "21"
                                << "1050" << int(DSysInfo::UosProfessional);
    QTest::newRow("Debian os-release")
        << QByteArray() << QByteArray("PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nVERSION_ID=\"12\"\n")
        << "12"
        << "" << int(DSysInfo::UosEditionUnknown);
    QTest::newRow("dotted VERSION_ID") << QByteArray() << QByteArray("VERSION_ID='20.04'\n") << "20"
                                       << "04" << int(DSysInfo::UosEditionUnknown);
}

void TstLyrSystem::osVersion()
{
    QFETCH(QByteArray, osVersion);
    QFETCH(QByteArray, osRelease);
    QFETCH(QString, major);
    QFETCH(QString, minor);
    QFETCH(int, edition);
    QTemporaryDir dir;
    DSysInfo::setOsVersionFile(
        osVersion.isEmpty() ? dir.filePath("missing") : writeFile(dir, "os-version", osVersion));
    DSysInfo::setOsReleaseFile(writeFile(dir, "os-release", osRelease));
    QCOMPARE(DSysInfo::majorVersion(), major);
    QCOMPARE(DSysInfo::minorVersion(), minor);
    QCOMPARE(int(DSysInfo::uosEditionType()), edition);
    DSysInfo::setOsVersionFile(QString());
    DSysInfo::setOsReleaseFile(QString());
}

void TstLyrSystem::configDefaultsAndUserValues()
{
    // The test's XDG folders are its own: defaults go to the data home, values to the config home.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    QDir().mkpath(data + "/lyr/configs/app");
    QFile defaults(data + "/lyr/configs/app/org.example.json");
    QVERIFY(defaults.open(QIODevice::WriteOnly));
    defaults.write(R"({"contents": {"allowInstall": {"value": true}, "mode": {"value": "auto"}}})");
    defaults.close();

    DConfig config("org.example", "app");
    QVERIFY(config.isValid());
    QCOMPARE(config.value("allowInstall"), QVariant(true));
    QSignalSpy changed(&config, &DConfig::valueChanged);
    config.setValue("allowInstall", false);
    QCOMPARE(changed.count(), 1);
    QTest::ignoreMessage(QtWarningMsg, "configuration \"org.example\" has no key \"other\"");
    config.setValue("other", 1);

    DConfig again("org.example", "app");
    QCOMPARE(again.value("allowInstall"), QVariant(false));
    QCOMPARE(again.value("mode"), QVariant("auto"));
    again.reset("allowInstall");
    QCOMPARE(DConfig("org.example", "app").value("allowInstall"), QVariant(true));
    QVERIFY(!DConfig("org.missing", "app").isValid());
}

QTEST_GUILESS_MAIN(TstLyrSystem)
#include "tst_lyrsystem.moc"
