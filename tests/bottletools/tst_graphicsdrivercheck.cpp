/*
 * Checks which driver packages are chosen for the graphics devices in lspci output, and whether
 * given packages count as installed. Device selection runs on text built here, passed through the
 * lspci parser and then the package rules. The installed check runs against a temporary dpkg
 * database, and a last test hides the tools by changing PATH. Both the database directory and PATH
 * are process-wide settings, so the tests put them back afterwards.
 */
#include <core/packagequeries.h>
#include <core/systeminfo.h>
#include <graphicsdrivercheck.h>

#include <QtTest>

namespace {
// One lspci -vv device block.
QByteArray device(const QByteArray &slot, const QByteArray &kind, const QByteArray &name, const QByteArray &module)
{
    QByteArray block = slot + " " + kind + ": " + name + "\n\tSubsystem: Something\n";
    // An empty module leaves the line out, as lspci does for a device with no driver bound.
    if (!module.isEmpty())
        block += "\tKernel driver in use: " + module + "\n";
    // The blank line ends the block, so blocks can be joined with + to describe several devices.
    return block + "\n";
}

// Builds one stanza of dpkg's status file. The status argument holds three words: what is wanted,
// the error flag and the current state. The trailing blank line separates stanzas, and
// "Multi-Arch: same" allows one package name to be present for two architectures.
QByteArray statusEntry(const QByteArray &name, const QByteArray &arch, const QByteArray &status)
{
    return "Package: " + name + "\nStatus: " + status + "\nPriority: optional\nSection: libs\n"
           "Installed-Size: 1\nMaintainer: Test <test@example.org>\nArchitecture: " + arch +
           "\nMulti-Arch: same\nVersion: 1.0\nDescription: test package\n\n";
}
} // namespace

class TestGraphicsDriverCheck : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void packagesForDevices_data()
    {
        const QByteArray vga = "VGA compatible controller";
        QTest::addColumn<QByteArray>("lspci");
        QTest::addColumn<QString>("expected"); // "mesa", "nvidia" or "" (not installed)
        QTest::newRow("no device") << QByteArray() << "";
        QTest::newRow("amd amdgpu") << device("03:00.0", vga, "Advanced Micro Devices, Inc. [AMD/ATI] Navi 23", "amdgpu")
                                    << "mesa";
        // Same vendor as the row above, but the radeon module gets no packages: the kernel module
        // decides, not the name.
        QTest::newRow("amd radeon") << device("03:00.0", vga, "Advanced Micro Devices, Inc. [AMD/ATI] Oland", "radeon")
                                    << "";
        QTest::newRow("capital NVIDIA on nouveau")
            << device("01:00.0", vga, "NVIDIA Corporation GP107 [GeForce GTX 1050 Ti]", "nouveau") << "";
        // With two devices the result follows the second one here: Intel alone gives mesa, as the
        // last row shows, yet the pair gives nvidia.
        QTest::newRow("intel then nvidia")
            << device("00:02.0", vga, "Intel Corporation UHD Graphics 630", "i915")
                   + device("01:00.0", "3D controller", "NVIDIA Corporation TU117M", "nvidia")
            << "nvidia";
        // The reverse risk: a supported first device must not bring in packages when the radeon
        // one follows it.
        QTest::newRow("nvidia then radeon")
            << device("01:00.0", vga, "NVIDIA Corporation TU117M", "nvidia")
                   + device("03:00.0", "Display controller", "AMD Oland", "radeon")
            << "";
        QTest::newRow("device without driver") << device("00:02.0", vga, "Intel Corporation HD", "") << "mesa";
    }
    void packagesForDevices()
    {
        QFETCH(QByteArray, lspci);
        QFETCH(QString, expected);
        const QStringList packages =
            GraphicsDriverRules::driverPackagesFor(SystemInfoParts::graphicsDevices(lspci));
        // The row's word selects which complete list must match, including its order; an empty
        // word demands an empty list.
        if (expected == QLatin1String("mesa"))
            QCOMPARE(packages, GraphicsDriverRules::mesaPackages());
        else if (expected == QLatin1String("nvidia"))
            QCOMPARE(packages, GraphicsDriverRules::nvidiaPackages());
        else
            QVERIFY(packages.isEmpty());
    }

    void nonObjectEntriesAreSkipped()
    {
        // A number and a string are not JSON objects, so neither may yield a package.
        QVERIFY(GraphicsDriverRules::driverPackagesFor(QJsonArray{1, "text"}).isEmpty());
    }

    // Against a dpkg database of the test's own: a package counts as installed when it is
    // configured, wanted (also held) and without an error flag.
    void packagesInstalled()
    {
        QTemporaryDir admin;
        QVERIFY(admin.isValid());
        // A dpkg admin directory holds info and updates beside the status file, so they are
        // created even though they stay empty.
        QVERIFY(QDir(admin.path()).mkpath(QStringLiteral("info")));
        QVERIFY(QDir(admin.path()).mkpath(QStringLiteral("updates")));
        QFile status(admin.filePath(QStringLiteral("status")));
        QVERIFY(status.open(QIODevice::WriteOnly));
        status.write(statusEntry("libvulkan1", "amd64", "install ok installed"));
        status.write(statusEntry("libvulkan1", "i386", "install ok installed"));
        status.write(statusEntry("mesa-vulkan-drivers", "i386", "deinstall ok installed"));
        status.write(statusEntry("libglx-mesa0", "i386", "install ok unpacked"));
        status.write(statusEntry("libgl1-mesa-dri", "i386", "hold ok installed"));
        status.write(statusEntry("libglx-mesa0", "amd64", "install reinstreq installed"));
        // Closing flushes QFile's buffer; otherwise a separate process reading the database could
        // see a partial file.
        status.close();
        setDpkgAdminDir(admin.path());

        QVERIFY(arePackagesInstalled({"libvulkan1:amd64", "libvulkan1:i386"}));
        // One failing package makes the whole answer false, even though libvulkan1:amd64 is
        // installed.
        QVERIFY(!arePackagesInstalled({"libvulkan1:amd64", "mesa-vulkan-drivers:i386"})); // marked for removal
        QVERIFY(!arePackagesInstalled({"libglx-mesa0:i386"}));                             // only unpacked
        QVERIFY(arePackagesInstalled({"libvulkan1:i386", "libgl1-mesa-dri:i386"}));       // held at its version
        QVERIFY(!arePackagesInstalled({"libglx-mesa0:amd64"}));                            // needs reinstalling
        QVERIFY(!arePackagesInstalled({"libvulkan1:amd64", "no-such-package:amd64"}));
        QVERIFY(!arePackagesInstalled(GraphicsDriverRules::mesaPackages()));
        // Stops using the temporary directory before admin's destructor deletes it on return.
        setDpkgAdminDir(QString());
    }

    // A dpkg-query that cannot start counts as not installed.
    void toolMissing()
    {
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", "/nonexistent");
        const bool installed = arePackagesInstalled({"libc6:amd64"});
        const bool offered = hasI386VulkanInRepository();
        // PATH is restored before the checks, since a failing QVERIFY returns immediately and
        // would leave later code without its tools. The results are kept in variables for that
        // reason.
        qputenv("PATH", path);
        QVERIFY(!installed);
        QVERIFY(!offered);
    }
};

// Runs the tests under QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestGraphicsDriverCheck)
#include "tst_graphicsdrivercheck.moc"
