/*
 * Checks how Vulkan versions and extension lists turn into DXVK and VKD3D support levels, first
 * through pure rules fed from data tables, then through real DxChecker probes. The probes are
 * steered by VK_ICD_FILENAMES, which the Vulkan loader reads to find drivers, so each test sets it
 * before constructing its checker. The no-driver case also collects the log messages in a shared
 * list.
 */
#include <dxchecker.h>

#include <QtTest>

// Lets the enum travel through QVariant, which addColumn and QFETCH rely on.
Q_DECLARE_METATYPE(DxvkSupportResult)

namespace {
QStringList capturedLog;
void capture(QtMsgType, const QMessageLogContext &, const QString &message)
{
    capturedLog << message;
}
// Packs a version as Vulkan does: patch takes the low 12 bits, minor the 10 above, major starts at
// bit 22. So 1.3.0 is 4194304 + 12288 = 4206592, and plain integer comparison orders versions as
// long as patch stays below 4096.
uint32_t version(uint32_t major, uint32_t minor, uint32_t patch)
{
    return (major << 22) | (minor << 12) | patch;
}
} // namespace

class TestDxChecker : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void dxvkSupportFor_data()
    {
        QTest::addColumn<QList<uint32_t>>("versions");
        QTest::addColumn<DxvkSupportResult>("expected");
        QTest::newRow("no device") << QList<uint32_t>{} << DxvkSupportResult::DontSupport;
        QTest::newRow("1.2 and 1.3") << QList<uint32_t>{version(1, 2, 5), version(1, 3, 0)} << DxvkSupportResult::Supportv2;
        QTest::newRow("only 1.2") << QList<uint32_t>{version(1, 2, 5)} << DxvkSupportResult::Supportv1;
        // A high patch number must not spill into the minor field: 999 fits in 12 bits, so this
        // stays below 1.3.0.
        QTest::newRow("1.2.999") << QList<uint32_t>{version(1, 2, 999)} << DxvkSupportResult::Supportv1;
        QTest::newRow("1.3.0 exactly") << QList<uint32_t>{version(1, 3, 0)} << DxvkSupportResult::Supportv2;
        QTest::newRow("software 1.3 beats hardware 1.1")
            << QList<uint32_t>{version(1, 1, 0), version(1, 3, 230)} << DxvkSupportResult::Supportv2;
        QTest::newRow("below 1.0") << QList<uint32_t>{version(0, 9, 0)} << DxvkSupportResult::DontSupport;
    }
    void dxvkSupportFor()
    {
        QFETCH(QList<uint32_t>, versions);
        QFETCH(DxvkSupportResult, expected);
        QCOMPARE(DxCheckerRules::dxvkSupportFor(versions), expected);
    }

    void vkd3dSupportedBy_data()
    {
        const QStringList all = DxCheckerRules::vkd3dExtensions();
        QTest::addColumn<QList<QStringList>>("devices");
        QTest::addColumn<bool>("expected");
        QTest::newRow("none") << QList<QStringList>{} << false;
        QTest::newRow("one device with all") << QList<QStringList>{all + QStringList{"VK_KHR_swapchain"}} << true;
        QTest::newRow("second device with all") << QList<QStringList>{QStringList{"VK_KHR_swapchain"}, all} << true;
        // Together the two devices cover the whole list, but neither does alone; extensions must
        // not be pooled across devices.
        QTest::newRow("split four and two") << QList<QStringList>{all.mid(0, 4), all.mid(4)} << false;
        QTest::newRow("lavapipe-like, no descriptor indexing") << QList<QStringList>{all.mid(1)} << false;
    }
    void vkd3dSupportedBy()
    {
        QFETCH(QList<QStringList>, devices);
        QFETCH(bool, expected);
        QCOMPARE(DxCheckerRules::vkd3dSupportedBy(devices), expected);
    }

    void versionText()
    {
        QCOMPARE(DxCheckerRules::versionText(version(1, 3, 230)), QStringLiteral("1.3.230"));
    }

    // The probe on Debian's software driver: a Vulkan 1.3 device without descriptor indexing.
    void lavapipe()
    {
        const QString icd = QStringLiteral("/usr/share/vulkan/icd.d/lvp_icd.x86_64.json");
        if (!QFile::exists(icd))
            QFAIL("lavapipe is not installed (mesa-vulkan-drivers)");
        qputenv("VK_ICD_FILENAMES", icd.toLocal8Bit());
        const DxChecker checker;
        QVERIFY(checker.isValid());
        QCOMPARE(checker.dxvkSupport(), DxvkSupportResult::Supportv2);
        QVERIFY(!checker.supportsVkd3d());
        const DxChecker copy = checker; // copies share the probe
        QVERIFY(copy.isValid());
    }

    void noDriver()
    {
        qputenv("VK_ICD_FILENAMES", "/nonexistent/none_icd.json");
        capturedLog.clear();
        // The handler is swapped only around the constructor and put back before the checks,
        // because a failing QVERIFY returns from the function at once.
        const QtMessageHandler old = qInstallMessageHandler(capture);
        const DxChecker checker;
        qInstallMessageHandler(old);
        QVERIFY(!checker.isValid());
        QCOMPARE(checker.dxvkSupport(), DxvkSupportResult::DontSupport);
        QVERIFY(!checker.supportsVkd3d());
        // Without a driver, either instance creation fails or it succeeds and finds zero devices;
        // both outcomes pass. The match is on whole messages, hence the double space: one from the
        // literal, one inserted by QDebug.
        const bool logged = capturedLog.contains(QStringLiteral("Failed to create vulkan instance"))
                            || capturedLog.contains(QStringLiteral("physical vulkan device supported:  0"));
        QVERIFY2(logged, qPrintable(capturedLog.join('\n')));
        QVERIFY(capturedLog.contains(QStringLiteral("Enabled layer count:  0")));
    }
};

QTEST_GUILESS_MAIN(TestDxChecker)
#include "tst_dxchecker.moc"
