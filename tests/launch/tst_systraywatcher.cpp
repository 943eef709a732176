#include "faketraymanager.h"
#include "systraywatcher.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// Warnings seen while a test runs (passed on to the test's own handler as well).
QStringList warnings;
QtMessageHandler previousHandler = nullptr;

void recordWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg)
        warnings.append(message);
    if (previousHandler)
        previousHandler(type, context, message);
}

// The ids the watcher reported, in order.
QList<uint> reported(const QSignalSpy &spy)
{
    QList<uint> ids;
    for (const QList<QVariant> &args : spy)
        ids.append(args.at(0).toUInt());
    return ids;
}

// A last id sent after the ones under test: once it arrived, every earlier reply or
// signal from the same sender has arrived too.
constexpr uint sentinel = 0x7fff0001;

} // namespace

// The tray-icon watcher against a tray manager on the test's private session bus.
class TestSystrayWatcher : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        warnings.clear();
        previousHandler = qInstallMessageHandler(recordWarnings);
    }

    void cleanup() { qInstallMessageHandler(previousHandler); }

    void withoutManager()
    {
        SystrayWatcher watcher;
        QVERIFY(!watcher.init());
        QVERIFY(warnings.isEmpty());
        QSignalSpy added(&watcher, &SystrayWatcher::trayIconAdded);
        watcher.getTrayIcons();
        QTRY_VERIFY(!warnings.filter(QStringLiteral("Failed to get TrayIcons property:")).isEmpty());
        QVERIFY(added.isEmpty());
    }

    void currentIcons_data()
    {
        QTest::addColumn<QList<uint>>("icons");
        QTest::newRow("none") << QList<uint>{};
        QTest::newRow("three in order") << QList<uint>{0x2a00005, 7, 0x1c00003};
    }

    void currentIcons()
    {
        QFETCH(QList<uint>, icons);
        FakeTrayManager tray;
        QVERIFY(tray.start());
        tray.setTrayIcons(icons);
        SystrayWatcher watcher;
        QSignalSpy added(&watcher, &SystrayWatcher::trayIconAdded);
        watcher.getTrayIcons();
        QTRY_COMPARE(tray.trayIconsReads(), 1);
        tray.setTrayIcons({sentinel});
        watcher.getTrayIcons();
        QTRY_VERIFY(reported(added).contains(sentinel));
        QCOMPARE(reported(added), icons + QList<uint>{sentinel});
    }

    void addedIconsOnceAfterRepeatedInit()
    {
        FakeTrayManager tray;
        QVERIFY(tray.start());
        SystrayWatcher watcher;
        QVERIFY(watcher.init());
        QVERIFY(watcher.init());
        QSignalSpy added(&watcher, &SystrayWatcher::trayIconAdded);
        tray.add(0x3e00001);
        tray.add(16);
        tray.add(sentinel);
        QTRY_VERIFY(reported(added).contains(sentinel));
        QCOMPARE(reported(added), (QList<uint>{0x3e00001, 16, sentinel}));
    }
};

QTEST_GUILESS_MAIN(TestSystrayWatcher)
#include "tst_systraywatcher.moc"
