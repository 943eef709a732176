/*
 * Runs the package queries against a small dpkg database in a temporary folder, so the results
 * don't depend on what the machine has installed. initTestCase writes that database and names its
 * folder with setDpkgAdminDir before the other tests run, and the expected values follow from the
 * packages listed there. An unmet dependency is expected as a map entry from the package name to
 * the relation that failed, with empty text where the expression gave no relation.
 */
#include "packagequeries.h"

#include "kwbtest.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using Unmet = QMap<QString, QString>;
// Makes the map usable as a test data column. The alias is needed because the comma in
// QMap<QString, QString> would split the macro's argument.
Q_DECLARE_METATYPE(Unmet)

// The real dpkg and dpkg-query, reading a status database this test writes.
class tst_PackageQueries : public QObject
{
    Q_OBJECT

    QTemporaryDir m_admin;

    // Builds one paragraph of the status file, ended by the blank line that separates packages.
    // Since extra is inserted right before the Version field, it must be empty or consist of whole
    // field lines, each with its newline.
    static QByteArray stanza(const char *name, const char *status, const char *version,
                             const char *arch = "all", const char *extra = "")
    {
        return QByteArray("Package: ") + name + "\nStatus: " + status
               + "\nPriority: optional\nSection: misc\nMaintainer: Test <test@example.org>\nArchitecture: " + arch
               + "\n" + extra + "Version: " + version + "\nDescription: test package\n\n";
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_admin.isValid());
        QVERIFY(QDir(m_admin.path()).mkpath(QStringLiteral("updates")));
        QVERIFY(QDir(m_admin.path()).mkpath(QStringLiteral("info")));
        QFile status(m_admin.filePath(QStringLiteral("status")));
        QVERIFY(status.open(QIODevice::WriteOnly));
        status.write(stanza("a", "install ok installed", "1.5"));
        status.write(stanza("c", "install ok installed", "2.0"));
        status.write(stanza("e", "install ok installed", "1:2.30-1"));
        // Present on disk, but with the selection "hold" instead of "install"; the tests below
        // expect it to count as missing.
        status.write(stanza("h", "hold ok installed", "1.0"));
        // A removed package whose configuration files remain: it still has a version in the
        // database, yet must not count as installed.
        status.write(stanza("r", "deinstall ok config-files", "1.0", "all", "Config-Version: 1.0\n"));
        status.write(stanza("m", "install ok installed", "3.0", "i386", "Multi-Arch: same\n"));
        status.write(stanza("wine-a", "install ok installed", "8.0"));
        // Flushes the buffered text, so that the dpkg tools see the complete file.
        status.close();
        setDpkgAdminDir(m_admin.path());
    }

    void evalDependencyExpression_data()
    {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<Unmet>("expected");
        QTest::newRow("empty") << "" << Unmet{};
        QTest::newRow("installed") << "a" << Unmet{};
        // Commas separate groups that must all be met, bars separate alternatives within a group.
        // Here a is installed but neither b nor x is, so both alternatives are reported.
        QTest::newRow("group without alternative met") << "a, b | x" << Unmet{{"b", ""}, {"x", ""}};
        QTest::newRow("later alternative met") << "a, b | c" << Unmet{};
        QTest::newRow("too old") << "a (>= 2.0)" << Unmet{{"a", ">= 2.0"}};
        QTest::newRow("ge equal") << "a (>= 1.5)" << Unmet{};
        QTest::newRow("gt is strict") << "a (> 1.5)" << Unmet{{"a", "> 1.5"}};
        QTest::newRow("gt gt") << "a (>> 1.4)" << Unmet{};
        QTest::newRow("lt lt equal") << "a (<< 1.5)" << Unmet{{"a", "<< 1.5"}};
        QTest::newRow("lt") << "a (< 2)" << Unmet{};
        QTest::newRow("le") << "a (<= 1.5)" << Unmet{};
        QTest::newRow("eq") << "a (= 1.5)" << Unmet{};
        QTest::newRow("eq other") << "a (= 1.6)" << Unmet{{"a", "= 1.6"}};
        QTest::newRow("blanks around") << "  a(>=1.0)  |  x " << Unmet{};
        // The installed version is 1:2.30-1. Its epoch 1 beats the implied epoch 0 of 9.0,
        // although 2.30 alone would be lower.
        QTest::newRow("epoch wins") << "e (>= 9.0)" << Unmet{};
        QTest::newRow("epoch upper bound") << "e (<< 9.0)" << Unmet{{"e", "<< 9.0"}};
        // The required version stops at the colon: only "1" is compared.
        QTest::newRow("required epoch cut") << "e (>= 1:9.0)" << Unmet{};
        QTest::newRow("relation without version") << "a (>= abc)" << Unmet{{"a", ">= abc"}};
        QTest::newRow("not installed with relation") << "x (>= 1)" << Unmet{{"x", ">= 1"}};
        QTest::newRow("hold counts as missing") << "h" << Unmet{{"h", ""}};
        QTest::newRow("config files only") << "r" << Unmet{{"r", ""}};
        QTest::newRow("architecture qualifier") << "m:i386" << Unmet{};
        // Package a has architecture "all", which doesn't answer to the i386 qualifier. The key
        // keeps the qualifier as written.
        QTest::newRow("other architecture") << "a:i386" << Unmet{{"a:i386", ""}};
        QTest::newRow("first alternative met") << "a | a (>= 9)" << Unmet{};
        QTest::newRow("second alternative met") << "a (>= 9) | a" << Unmet{};
        // x fails first, but c meets the same group, so x is dropped and just the failure of the
        // second group remains.
        QTest::newRow("met group drops its failures") << "x | c, a (>= 9)" << Unmet{{"a", ">= 9"}};
        // The map holds one entry per name, so the second failure of x replaces ">= 1" with "<<
        // 2".
        QTest::newRow("later group's relation wins") << "x (>= 1), x (<< 2)" << Unmet{{"x", "<< 2"}};
        // A name is never read as an option of the tools.
        QTest::newRow("option as name") << "--admindir=/" << Unmet{{"--admindir=/", ""}};
        QTest::newRow("option as name, relation") << "-W (>= 1)" << Unmet{{"-W", ">= 1"}};
    }
    void evalDependencyExpression()
    {
        QFETCH(QString, expression);
        QFETCH(Unmet, expected);
        // The leading :: is needed, as the test method of the same name hides the global function.
        QCOMPARE(::evalDependencyExpression(expression), expected);
        QCOMPARE(::isDependencySatisfied(expression), expected.isEmpty());
    }

    void packageVersion_data()
    {
        QTest::addColumn<QString>("package");
        QTest::addColumn<QString>("version");
        QTest::newRow("plain") << "a" << "1.5";
        QTest::newRow("epoch and revision") << "e" << "1:2.30-1";
        QTest::newRow("unknown") << "x" << "";
        QTest::newRow("option") << "--version" << "";
    }
    void packageVersion()
    {
        QFETCH(QString, package);
        QFETCH(QString, version);
        QCOMPARE(::dpkgPackageVersion(package), version);
    }

    void packageStatus()
    {
        // The output argument starts with a marker value to show that a package that isn't
        // installed leaves it untouched.
        QString version = QStringLiteral("kept");
        QVERIFY(!::packageStatus(QStringLiteral("r"), version));
        QCOMPARE(version, QStringLiteral("kept"));
        QVERIFY(::packageStatus(QStringLiteral("e"), version));
        QCOMPARE(version, QStringLiteral("1:2.30-1"));
    }

    void installedPackages()
    {
        // h and r are left out by their status, and m is listed without its architecture.
        QCOMPARE(::installedPackages(QStringLiteral("*")), (QStringList{"a", "c", "e", "m", "wine-a"}));
        QCOMPARE(::installedPackages(QStringLiteral("*ine*")), QStringList{"wine-a"});
        QCOMPARE(::installedPackages(QStringLiteral("nothing*")), QStringList{});
        QCOMPARE(::installedPackages(QStringLiteral("--help")), QStringList{});
    }
};

QTEST_GUILESS_MAIN(tst_PackageQueries)
#include "tst_packagequeries.moc"
