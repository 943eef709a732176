/*
 * Checks how machine details are collected: the parsers and file readers run on samples with known
 * answers, while the functions that query the real machine are mostly compared with one another or
 * checked for form. The sample files and made-up network folders lie below one temporary folder
 * that the tests share, so the tests use different names in it. Data rows supply the inputs for
 * the architecture names and the OS version file.
 */
#include "systeminfo.h"

#include "kwbtest.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QSysInfo>
#include <QtConcurrent>

class tst_SystemInfo : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;

    // Writes a sample file below the temporary folder, creating its parent folders first, and
    // returns the full path, or an empty string if the file can't be opened. The file is closed
    // when the function returns, so a reader called afterwards finds all of its content.
    QString write(const QString &relative, const QByteArray &content)
    {
        const QString path = m_tmp.filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write(content);
        return path;
    }

    // An interface folder as the kernel shows it under /sys/class/net.
    void addInterface(const QString &net, const QString &name, const QByteArray &address, bool device,
                      bool wireless = false)
    {
        // The kernel ends the address with a newline, so the sample does too.
        write(net + QLatin1Char('/') + name + QStringLiteral("/address"), address + '\n');
        // In sysfs the "device" entry exists for interfaces backed by hardware; loopback and
        // bridges have none. An empty folder is enough to imitate it.
        if (device)
            QDir().mkpath(m_tmp.filePath(net + QLatin1Char('/') + name + QStringLiteral("/device")));
        if (wireless)
            QDir().mkpath(m_tmp.filePath(net + QLatin1Char('/') + name + QStringLiteral("/wireless")));
    }

private slots:
    void initTestCase() { QVERIFY(m_tmp.isValid()); }

    void debianArchName_data()
    {
        QTest::addColumn<QString>("machine");
        QTest::addColumn<QString>("expected");
        QTest::newRow("x86-64") << "x86_64" << "amd64";
        QTest::newRow("aarch64") << "aarch64" << "arm64";
        // Names without a Debian counterpart in the mapping come back unchanged, as does "X86_64"
        // below because of its capital letter.
        QTest::newRow("mips64") << "mips64" << "mips64";
        QTest::newRow("loongarch64") << "loongarch64" << "loongarch64";
        QTest::newRow("case-sensitive") << "X86_64" << "X86_64";
    }
    void debianArchName()
    {
        QFETCH(QString, machine);
        QFETCH(QString, expected);
        QCOMPARE(SystemInfoParts::debianArchName(machine), expected);
    }

    void machineArchOfThisMachine()
    {
        if (QSysInfo::currentCpuArchitecture() != QLatin1String("x86_64"))
            KWB_SKIP("not an x86-64 machine");
        QCOMPARE(::machineArch(), QStringLiteral("amd64"));
        QVERIFY(::isAmd64());
    }

    void osVersionInfo_data()
    {
        QTest::addColumn<QByteArray>("content"); // "-" for a missing file
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("warning");
        QTest::newRow("complete") << QByteArray("[Version]\nSystemName=Kavlin\nEditionName=Studio\n"
                                                "MajorVersion=21\nMinorVersion=1050\n")
                                  << "Kavlin,Studio,21,1050" << "";
        // A readable file without the group still gives four fields, all empty, joined by three
        // commas. A file that is missing or can't be parsed gives an empty string instead.
        QTest::newRow("no Version group") << QByteArray("[Other]\nSystemName=Kavlin\n") << ",,," << "";
        QTest::newRow("missing file") << QByteArray("-") << "" << "AccessError";
        QTest::newRow("format error") << QByteArray("[Version]\nnot a key line\n") << "" << "FormatError";
    }
    void osVersionInfo()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, expected);
        QFETCH(QString, warning);
        // Each row's file is named after its tag, so rows don't overwrite one another. The row
        // with "-" gets a path where nothing is written.
        const QString path = content == "-" ? m_tmp.filePath(QStringLiteral("none")) : write(QTest::currentDataTag(), content);
        // This must come before the call that logs the warning. It also makes the warning
        // mandatory: the test fails if the exact text, path included, never appears.
        if (!warning.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("DDesktopEntry %1 Status Error: %2").arg(path, warning)));
        QCOMPARE(SystemInfoParts::osVersionInfo(path), expected);
    }

    void firstMacAddress()
    {
        // Just eth0 and eth1 are wired hardware with an address of ordinary length: lo and br0
        // have no device entry, ib0 has an address longer than six bytes, and wlan0 is wireless.
        // eth0 is expected although it is created last, so the choice must not depend on creation
        // order. The result is in upper case.
        const QString net = QStringLiteral("net-mixed");
        addInterface(net, QStringLiteral("lo"), "00:00:00:00:00:00", false);
        addInterface(net, QStringLiteral("br0"), "02:42:ac:11:00:01", false);
        addInterface(net, QStringLiteral("ib0"), "80:00:02:08:fe:80:00:00:00:00:00:00:00:02:c9:03:00", true);
        addInterface(net, QStringLiteral("wlan0"), "aa:bb:cc:dd:ee:03", true, true);
        addInterface(net, QStringLiteral("eth1"), "aa:bb:cc:dd:ee:02", true);
        addInterface(net, QStringLiteral("eth0"), "aa:bb:cc:dd:ee:01", true);
        QCOMPARE(SystemInfoParts::firstMacAddress(m_tmp.filePath(net)), QStringLiteral("AA:BB:CC:DD:EE:01"));

        // With no wired candidate, the wireless interface is used.
        const QString wirelessOnly = QStringLiteral("net-wireless");
        addInterface(wirelessOnly, QStringLiteral("lo"), "00:00:00:00:00:00", false);
        addInterface(wirelessOnly, QStringLiteral("wlp2s0"), "aa:bb:cc:dd:ee:04", true, true);
        QCOMPARE(SystemInfoParts::firstMacAddress(m_tmp.filePath(wirelessOnly)), QStringLiteral("AA:BB:CC:DD:EE:04"));

        // Interfaces without a device entry are never a fallback, so the result is empty.
        const QString virtualOnly = QStringLiteral("net-virtual");
        addInterface(virtualOnly, QStringLiteral("lo"), "00:00:00:00:00:00", false);
        addInterface(virtualOnly, QStringLiteral("bridge0"), "02:42:ac:11:00:01", false);
        QCOMPARE(SystemInfoParts::firstMacAddress(m_tmp.filePath(virtualOnly)), QString());
    }

    void graphicsDevices()
    {
        // Blank lines separate the devices and indented lines hold their details. The audio device
        // has a driver too, but isn't a display class and must be left out together with it. The
        // last line has no newline, to check that the final device is still recorded.
        const QByteArray lspci =
            "00:02.0 VGA compatible controller: Intel Corporation UHD Graphics 620 (rev 07)\n"
            "\tSubsystem: Device 2258\n"
            "\tKernel driver in use: i915\n"
            "\tKernel modules: i915\n"
            "\n"
            "00:1f.3 Audio device: Intel Corporation Sunrise Point-LP HD Audio (rev 21)\n"
            "\tKernel driver in use: snd_hda_intel\n"
            "\n"
            "01:00.0 3D controller: NVIDIA Corporation GP108M [GeForce MX150] (rev a1)\n"
            "\tSubsystem: Device 2258\n"
            "\n"
            "02:00.0 Display controller: Advanced Micro Devices, Inc. [AMD/ATI] Lexa\n"
            "\tKernel driver in use: amdgpu";
        // The bus address, such as "00:02.0", is cut off. The NVIDIA entry has no driver line, so
        // its module is empty and must not be taken over from the devices before or after it.
        const QJsonArray expected{
            QJsonObject{{"gpu", "VGA compatible controller: Intel Corporation UHD Graphics 620 (rev 07)"}, {"module", "i915"}},
            QJsonObject{{"gpu", "3D controller: NVIDIA Corporation GP108M [GeForce MX150] (rev a1)"}, {"module", ""}},
            QJsonObject{{"gpu", "Display controller: Advanced Micro Devices, Inc. [AMD/ATI] Lexa"}, {"module", "amdgpu"}},
        };
        QCOMPARE(SystemInfoParts::graphicsDevices(lspci), expected);
        QCOMPARE(SystemInfoParts::graphicsDevices(QByteArray()), QJsonArray());
    }

    void toolOutputs()
    {
        QCOMPARE(SystemInfoParts::cpuModel("Architecture:  x86_64\nModel name:    AMD EPYC 7B13\nThread(s) per core: 2\n"),
                 QStringLiteral("AMD EPYC 7B13"));
        QCOMPARE(SystemInfoParts::cpuModel(QByteArray()), QString());
        // The Debian revision is cut off: "22.3.6-1+deb12u1" gives "22.3.6". Output without a
        // version field, as in the error message below, gives an empty string.
        QCOMPARE(SystemInfoParts::upstreamVersion("Package: libglx-mesa0\nVersion: 22.3.6-1+deb12u1\n"),
                 QStringLiteral("22.3.6"));
        QCOMPARE(SystemInfoParts::upstreamVersion("dpkg-query: package 'libglx-mesa0' is not installed\n"), QString());
    }

    // The real machine: the same answers from every thread, built once.
    void systemInfoOfThisMachine()
    {
        const QJsonObject info = ::systemInfo();
        // QJsonObject returns its keys sorted, so the expected list is in alphabetical order.
        QCOMPARE(info.keys(), (QStringList{"arch", "hardware", "machine_id", "os"}));
        QCOMPARE(info.value("arch").toString(), ::machineArch());
        QCOMPARE(info.value("machine_id").toString(), ::machineId());
        const QJsonObject hardware = info.value("hardware").toObject();
        QVERIFY2(!hardware.value("cpu").toString().isEmpty(), "lscpu names the processor");
        QCOMPARE(::hardwareInfo(), hardware);

        const QString mac = ::macAddresses();
        // A machine without a usable interface may report no address; otherwise it must be six
        // upper-case pairs.
        QVERIFY2(mac.isEmpty() || QRegularExpression(QStringLiteral("^([0-9A-F]{2}:){5}[0-9A-F]{2}$")).match(mac).hasMatch(),
                 qPrintable(mac));

        // All eight calls are started before any result is awaited, so that they can overlap.
        // result() then blocks until its call is done, and each object must equal the one fetched
        // at the start.
        QList<QFuture<QJsonObject>> futures;
        for (int i = 0; i < 8; ++i)
            futures << QtConcurrent::run([] { return ::systemInfo(); });
        for (auto &future : futures)
            QCOMPARE(future.result(), info);
    }
};

QTEST_GUILESS_MAIN(tst_SystemInfo)
#include "tst_systeminfo.moc"
