/*
 * Checks how version facts and layered configuration values are read from files that each test
 * writes itself. The version test feeds pairs of file contents through a data table and compares
 * the parsed parts. The two configuration tests write JSON files, open them through DConfig and
 * check which layer supplies a value. File locations for DSysInfo and the machine configuration
 * are set through static calls, so each test sets them before reading and sets them again at its
 * end, when its temporary folder is about to be deleted.
 */
#include <core/dconfig.h>
#include <core/dsysinfo.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace Lyr::Core;

class TstLyrSystem : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void osVersion_data();
    void osVersion();
    void configDefaultsAndUserValues();
    void configMachineValues();
};

// Returns the path even when opening fails. The file is closed when the local QFile goes out of
// scope, so its content is on disk before the caller uses the path. Empty content still creates a
// file, unlike a path that was never written.
static QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &content)
{
    const QString path = dir.filePath(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(content);
    return path;
}

// Qt Test calls this before osVersion() and runs that slot once for each row.
void TstLyrSystem::osVersion_data()
{
    QTest::addColumn<QByteArray>("osVersion"); // empty: no such file
    QTest::addColumn<QByteArray>("osRelease");
    QTest::addColumn<QString>("major");
    QTest::addColumn<QString>("minor");
    // A plain int, because one row expects 7, a value without a name in the enumeration.
    QTest::addColumn<int>("edition");
    // Both files give a version here: 21 from os-version wins over 12 from os-release.
    QTest::newRow("os-version") << QByteArray(
        "[Version]\nMajorVersion=21\nMinorVersion=1050\nEditionType=1\n")
                                << QByteArray("VERSION_ID=\"12\"\n") << "21"
                                << "1050" << int(DSysInfo::PelmStudio);
    QTest::newRow("last named edition") << QByteArray("[Version]\nMajorVersion=23\nEditionType=10\n")
                                        << QByteArray() << "23"
                                        << "" << int(DSysInfo::PelmClassroom);
    QTest::newRow("edition type without a name") << QByteArray("[Version]\nEditionType=7\n")
                                                 << QByteArray() << ""
                                                 << "" << 7;
    // The whole value must be a number: x2 gives the unknown edition, not 2, while the major
    // version beside it is still read.
    QTest::newRow("edition type not a number") << QByteArray("[Version]\nMajorVersion=23\nEditionType=x2\n")
                                               << QByteArray() << "23"
                                               << "" << int(DSysInfo::PelmEditionUnknown);
    QTest::newRow("negative edition type") << QByteArray("[Version]\nEditionType=-1\n")
                                           << QByteArray() << ""
                                           << "" << int(DSysInfo::PelmEditionUnknown);
    // A name alone does not determine the edition; without EditionType it stays unknown.
    QTest::newRow("edition name only") << QByteArray("[Version]\nMajorVersion=23\nEditionName=Deluxe\n")
                                       << QByteArray() << "23"
                                       << "" << int(DSysInfo::PelmEditionUnknown);
    QTest::newRow("Debian os-release")
        << QByteArray() << QByteArray("PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nVERSION_ID=\"12\"\n")
        << "12"
        << "" << int(DSysInfo::PelmEditionUnknown);
    // Without os-version, VERSION_ID is unquoted and split at the dot: '20.04' gives 20 and 04.
    // Minor is compared as text, so its leading zero must survive.
    QTest::newRow("dotted VERSION_ID") << QByteArray() << QByteArray("VERSION_ID='20.04'\n") << "20"
                                       << "04" << int(DSysInfo::PelmEditionUnknown);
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
    QCOMPARE(int(DSysInfo::pelmEditionType()), edition);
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
    // Closing flushes the defaults to disk before DConfig looks for them.
    defaults.close();

    DConfig config("org.example", "app");
    QVERIFY(config.isValid());
    QCOMPARE(config.value("allowInstall"), QVariant(true));
    QSignalSpy changed(&config, &DConfig::valueChanged);
    config.setValue("allowInstall", false);
    QCOMPARE(changed.count(), 1);
    // Must come before the call that warns; Qt Test fails the test if the announced message never
    // arrives.
    QTest::ignoreMessage(QtWarningMsg, "configuration \"org.example\" has no key \"other\"");
    config.setValue("other", 1);

    // A second object sees the stored false, while the untouched mode still comes from the
    // defaults.
    DConfig again("org.example", "app");
    QCOMPARE(again.value("allowInstall"), QVariant(false));
    QCOMPARE(again.value("mode"), QVariant("auto"));
    again.reset("allowInstall");
    // After the reset a fresh object falls back to the shipped true.
    QCOMPARE(DConfig("org.example", "app").value("allowInstall"), QVariant(true));
    QVERIFY(!DConfig("org.missing", "app").isValid());
}

void TstLyrSystem::configMachineValues()
{
    // The machine's values (under /etc on a real system) apply to keys without a shipped
    // default; a user file cannot grant itself such a key.
    QTemporaryDir etc;
    QVERIFY(etc.isValid());
    DConfig::setSystemConfigDir(etc.path());
    QDir().mkpath(etc.path() + "/org.machine/sub");
    QFile system(etc.path() + "/org.machine/sub/org.machine.json");
    QVERIFY(system.open(QIODevice::WriteOnly));
    system.write(R"({"install-auth": true})");
    system.close();
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    QDir().mkpath(config + "/lyr/configs/org.machine");
    QFile user(config + "/lyr/configs/org.machine/org.machine.json");
    QVERIFY(user.open(QIODevice::WriteOnly));
    user.write(R"({"install-auth": false, "other": true})");
    user.close();

    std::unique_ptr<DConfig> withSubpath(DConfig::create("org.machine", "org.machine", "sub"));
    QCOMPARE(withSubpath->value("install-auth", false), QVariant(true));
    // The user file says true for this key, so getting the caller's fallback false shows that the
    // user file was not consulted for it.
    QCOMPARE(withSubpath->value("other", false), QVariant(false));
    // Without the subpath, the machine file under sub does not apply.
    std::unique_ptr<DConfig> plain(DConfig::create("org.machine", "org.machine"));
    QCOMPARE(plain->value("install-auth", false), QVariant(false));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("unusable path"));
    // Joined to the org.machine folder, this path would lead back to the same sub folder and yield
    // true; false shows that it was refused rather than followed.
    std::unique_ptr<DConfig> escaping(DConfig::create("org.machine", "org.machine", "../org.machine/sub"));
    QCOMPARE(escaping->value("install-auth", false), QVariant(false));
    DConfig::setSystemConfigDir(QString());
}

QTEST_GUILESS_MAIN(TstLyrSystem)
#include "tst_lyrsystem.moc"
