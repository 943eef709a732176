/*
 * Drives one daemon through a table of changes while its writes fail, and compares the disk with a
 * stored baseline after each row. initTestCase() writes the bottle and its export files, keeps the
 * bytes of bottle.yml, and only then sets the environment the daemon will start with. The data
 * function supplies method, arguments and expected reason; changesFailOnAFullDisk() makes the call
 * and inspects reply and files. The rows share one bottle and one daemon, so damage done by one
 * row also shows in the rows after it.
 */
#include "daemonclient.h"
#include "kwbtest.h"

#include <machinepaths.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtTest>

#include <cerrno>
#include <cstring>

using namespace DaemonClient;

// The daemon on a full disk: every write of a bottle's configuration and of a desktop
// entry fails the way a full disk makes it fail (ENOSPC, from a library loaded into the
// daemon), and the disk reports 505 MB free. Each change is answered as a failure that
// says why, and nothing stored is lost: neither the configuration nor the bottle's
// earlier export of its file associations.
class TestDaemonFullDisk : public QObject
{
    Q_OBJECT

    const QString m_bottle = QStringLiteral("full");
    // Both the key and the "id" of the stored entry, so the rows that update, remove or link a
    // program refer to one that exists.
    const QString m_program = QStringLiteral("00000000-0000-4000-8000-000000000001");
    // The bytes of bottle.yml as read back before the daemon starts; each row compares the file
    // with them.
    QByteArray m_config;

    QString folder() const { return MachinePaths::bottlesDir() + QLatin1Char('/') + m_bottle; }

    // Hidden is needed for names such as ".creating-*", and System also lists broken links. A
    // missing directory gives an empty list, the same as one without matches.
    static QStringList entries(const QString &dir, const QString &pattern)
    {
        return QDir(dir).entryList({pattern}, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    // The files of the bottle's earlier export of its file associations, with what the
    // test put in them.
    QMap<QString, QByteArray> earlierExport() const
    {
        const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        // The file names carry the first 12 hex digits of the SHA-256 of the bottle's name, not
        // the name itself.
        const QString tag = QString::fromLatin1(QCryptographicHash::hash(m_bottle.toUtf8(), QCryptographicHash::Sha256).toHex().left(12));
        // Built from the same inputs at each call, so the check after a row expects exactly the
        // bytes that initTestCase() wrote.
        return {{data + QStringLiteral("/applications/kavlin-wine-%1-wri.desktop").arg(tag),
                 "[Desktop Entry]\nType=Application\nName=WordPad\nExec=kavlin-wine-builder --open \"full\" \".wri\" %f\n"
                 "MimeType=application/x-mswrite;\nNoDisplay=true\n"},
                {data + QStringLiteral("/mime/packages/kavlin-wine-%1.xml").arg(tag), "<mime-info/>\n"},
                {data + QStringLiteral("/kavlin-wine-bottles/exported_associations.json"),
                 QStringLiteral("{\".wri\": [\"%1\"]}\n").arg(folder()).toUtf8()}};
    }

private Q_SLOTS:
    void initTestCase()
    {
        KWB_REQUIRE_WINE();
        const QString library = qEnvironmentVariable("KWB_FULL_DISK_LIB");
        // The dynamic loader only warns about a preload library it can't find and starts the
        // program anyway, so a wrong path would leave the daemon with a disk that works.
        QVERIFY2(QFile::exists(library), qPrintable(library));
        const QJsonObject programs{{m_program, QJsonObject{{"id", m_program},
                                                           {"name", "Notepad"},
                                                           {"path", "C:\\windows\\notepad.exe"},
                                                           {"icon", ""}}}};
        QVERIFY(KwbTest::writeBottle(m_bottle, programs));
        QVERIFY(KwbTest::makePrivatePrefix(folder()));
        const QMap<QString, QByteArray> exported = earlierExport();
        for (auto it = exported.begin(); it != exported.end(); ++it) {
            QVERIFY(QDir().mkpath(QFileInfo(it.key()).absolutePath()));
            QFile file(it.key());
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(it.value()) == it.value().size());
        }
        QFile config(folder() + QStringLiteral("/bottle.yml"));
        QVERIFY(config.open(QIODevice::ReadOnly));
        m_config = config.readAll();
        QVERIFY(!m_config.isEmpty());
        // The daemon is started by the first call, with the full disk.
        QVERIFY(daemonPid() == 0);
        // The environment applies to processes the bus starts later, hence the check just before
        // that no daemon runs yet. As globs, both file patterns ask for a further suffix:
        // "bottle.yml.x" matches, "bottle.yml" itself does not.
        QVERIFY(setActivationEnvironment({{"LD_PRELOAD", library},
                                          {"KWB_FULL_DISK_FILES", "bottle.yml.*:*.desktop.*"},
                                          {"KWB_FULL_DISK_FREE", "505000000"},
                                          // A sanitized daemon takes the library after its runtime.
                                          {"ASAN_OPTIONS", qEnvironmentVariable("ASAN_OPTIONS") + ":verify_asan_link_order=0"}}));
    }

    void changesFailOnAFullDisk_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QVariantList>("args");
        QTest::addColumn<QString>("why");
        // The system's own text for the error, in this process's locale; the daemon's message has
        // to contain the same words.
        const QString full = QString::fromLocal8Bit(strerror(ENOSPC));
        const QString b = m_bottle;
        QTest::newRow("setCpuRendering") << "setCpuRendering" << QVariantList{b, true} << full;
        QTest::newRow("setDiscreteGpu") << "setDiscreteGpu" << QVariantList{b, false} << full;
        QTest::newRow("setMemOptimized") << "setMemOptimized" << QVariantList{b, false} << full;
        QTest::newRow("setNTSync") << "setNTSync" << QVariantList{b, true} << full;
        QTest::newRow("setEmulator") << "setEmulator" << QVariantList{b, "box"} << full;
        QTest::newRow("setD3dRenderer") << "setD3dRenderer" << QVariantList{b, "vulkan"} << full;
        QTest::newRow("setDPI") << "setDPI" << QVariantList{b, 120} << full;
        QTest::newRow("setWindowsVersion") << "setWindowsVersion" << QVariantList{b, "win7"} << full;
        QTest::newRow("updateDllOverride") << "updateDllOverride" << QVariantList{b, "d3d9", "n,b", false} << full;
        QTest::newRow("addFontReplacements") << "addFontReplacements" << QVariantList{b, "Arial", "DejaVu Sans"} << full;
        QTest::newRow("removeFontReplacement") << "removeFontReplacement" << QVariantList{b, "Tahoma"} << full;
        QTest::newRow("updateExternalProgram")
            << "updateExternalProgram" << QVariantList{b, QStringLiteral("{\"id\":\"%1\",\"name\":\"Renamed\"}").arg(m_program)} << full;
        QTest::newRow("removeExternalProgram") << "removeExternalProgram" << QVariantList{b, m_program} << full;
        QTest::newRow("createDesktopEntry") << "createDesktopEntry" << QVariantList{b, m_program} << full;
        // ".wri" is already part of the earlier export and ".rtf" is new, so the call touches an
        // export that has something to lose.
        QTest::newRow("exportFileAssociations")
            << "exportFileAssociations" << QVariantList{b, QStringList{".rtf", ".wri"}} << full;
        // The amount is in decimal megabytes: 505000000 / 1000000 = 505, where units of 1048576
        // would give 481.
        QTest::newRow("createBottles: too little free space")
            << "createBottles" << QVariantList{"second", ""} << "not enough free disk space for a new bottle: 505 MB are free";
    }
    void changesFailOnAFullDisk()
    {
        QFETCH(QString, method);
        QFETCH(QVariantList, args);
        QFETCH(QString, why);
        const QDBusMessage reply = bottles(method, args);
        // An error reply, or (for the calls that answer a JSON result) "ok" false.
        const bool error = reply.type() == QDBusMessage::ErrorMessage;
        const QJsonObject result = object(reply);
        // A missing "ok" would also read as false, so the key must be present for a JSON reply to
        // count as a refusal.
        QVERIFY2(error || (result.contains(QStringLiteral("ok")) && !result.value(QStringLiteral("ok")).toBool()),
                 qPrintable(text(reply)));
        const QString message = error ? reply.errorMessage() : result.value(QStringLiteral("error")).toString();
        QVERIFY2(message.contains(why), qPrintable(message));

        // Nothing stored is lost, and no half-written file is left.
        QFile config(folder() + QStringLiteral("/bottle.yml"));
        QVERIFY(config.open(QIODevice::ReadOnly));
        QCOMPARE(config.readAll(), m_config);
        QCOMPARE(entries(folder(), QStringLiteral("bottle.yml.*")), QStringList());
        const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        // Matches finished entries as well as leftovers with a suffix; no step of this test puts
        // an entry on the desktop, so the list must be empty.
        QCOMPARE(entries(desktop, QStringLiteral("*.desktop*")), QStringList());
        QCOMPARE(entries(MachinePaths::bottlesDir(), QStringLiteral(".creating-*")), QStringList());
        const QMap<QString, QByteArray> exported = earlierExport();
        for (auto it = exported.begin(); it != exported.end(); ++it) {
            QFile file(it.key());
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(it.key()));
            QCOMPARE(file.readAll(), it.value());
            // Finds names with at least two dots, such as "x.desktop.tmp"; the exported files have
            // one dot each and don't match.
            QCOMPARE(entries(QFileInfo(it.key()).absolutePath(), QStringLiteral("*.*.*")), QStringList());
        }
        // Only the createBottles row names this bottle, and its refusal must come without leaving
        // a folder.
        QVERIFY(!QFileInfo::exists(MachinePaths::bottlesDir() + QStringLiteral("/second")));
    }

    void cleanupTestCase()
    {
        KwbTest::endPrefix(folder());
    }
};

// Runs the test on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestDaemonFullDisk)
#include "tst_daemonfulldisk.moc"
