// The executor's pure parts: the bottle name of an executable, the decision taken when
// a launch has ended, and the program icon from the share folder's icon script.
#include "exefileexecutor.h"

#include <filefingerprint.h>
#include <kwbtest.h>

#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using Decision = ExeFileExecutor::Decision;
Q_DECLARE_METATYPE(ExeFileExecutor::Decision)

namespace {

// window.exe's icon images have a top half of one colour, a bottom half of another and a
// transparent top-right pixel (tests/winprogs/make_icon.py).
struct IconLook {
    int size;
    QRgb top;
    QRgb bottom;
};

QString iconMismatch(const QImage &image, const IconLook &look)
{
    if (image.isNull())
        return QStringLiteral("no image");
    if (image.size() != QSize(look.size, look.size))
        return QStringLiteral("size %1x%2").arg(image.width()).arg(image.height());
    const int last = look.size - 1;
    if (image.pixel(0, 0) != look.top || image.pixel(last, last) != look.bottom)
        return QStringLiteral("colours %1 %2").arg(image.pixel(0, 0), 0, 16).arg(image.pixel(last, last), 0, 16);
    if (qAlpha(image.pixel(last, 0)) != 0)
        return QStringLiteral("top-right pixel not transparent");
    return {};
}

const IconLook png16{16, qRgb(255, 0, 255), qRgb(0, 255, 255)};
const IconLook palette32{32, qRgb(255, 0, 0), qRgb(0, 255, 0)};
const IconLook alpha48{48, qRgb(0, 0, 255), qRgb(255, 255, 0)};

} // namespace

class TestExeFileExecutor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void safeExeName_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("expectedPrefix");
        QTest::newRow("short") << "setup.exe"
                               << "setup.exe";
        QTest::newRow("exactly 50, no dash") << QString(46, QLatin1Char('a')) + ".exe" << QString(46, QLatin1Char('a')) + ".exe";
        QTest::newRow("60 cut to 50 and dash") << QString(56, QLatin1Char('b')) + ".exe" << QString(50, QLatin1Char('b')) + "-";
        QTest::newRow("unsafe characters") << "My $Game [v1] (x86) *?.exe"
                                           << "MyGamev1x86.exe";
        QTest::newRow("tab and newline") << "a\tb\nc.exe"
                                         << "abc.exe";
    }

    void safeExeName()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, expectedPrefix);
        QTemporaryDir dir;
        const QString path = dir.filePath(fileName);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("MZ some bytes");
        file.close();
        const QString md5 = fileMd5(path);
        QCOMPARE(md5.size(), 32);
        QCOMPARE(ExeFileExecutor::safeExeName(path), expectedPrefix + md5);
    }

    void decide_data()
    {
        QTest::addColumn<bool>("components");
        QTest::addColumn<bool>("fonts");
        QTest::addColumn<bool>("dlls");
        QTest::addColumn<bool>("attempted");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<bool>("staging");
        QTest::addColumn<bool>("reported");
        QTest::addColumn<int>("mode");
        QTest::addColumn<Decision>("expected");

        QTest::newRow("components offered") << true << false << false << false << false << false << false << 1 << Decision::OfferRepair;
        QTest::newRow("components after repair") << true << true << true << true << true << true << false << 1 << Decision::ApplyFixes;
        QTest::newRow("fonts offered") << false << true << false << false << false << false << false << 1 << Decision::OfferRepairIfMode;
        QTest::newRow("dlls after repair") << false << false << true << true << false << false << false << 0 << Decision::ApplyFixes;
        QTest::newRow("no window, staging offered") << false << false << false << false << true << true << false << 1 << Decision::OfferStagingRetry;
        QTest::newRow("no window, program run") << false << false << false << false << true << true << false << 0 << Decision::FailNoRetry;
        QTest::newRow("no window, no staging") << false << false << false << false << true << false << false << 1 << Decision::ReportFailure;
        QTest::newRow("no window after repair") << false << false << false << true << true << true << false << 1 << Decision::ReportFailure;
        QTest::newRow("clean end") << false << false << false << false << false << true << false << 1 << Decision::ReportSuccess;
        QTest::newRow("clean end after repair") << false << false << false << true << false << true << false << 0 << Decision::ReportSuccess;
        QTest::newRow("outcome given already") << false << false << false << true << true << false << true << 1 << Decision::Nothing;
    }

    void decide()
    {
        QFETCH(bool, components);
        QFETCH(bool, fonts);
        QFETCH(bool, dlls);
        QFETCH(bool, attempted);
        QFETCH(bool, failed);
        QFETCH(bool, staging);
        QFETCH(bool, reported);
        QFETCH(int, mode);
        QFETCH(Decision, expected);
        ExeFileExecutor::Findings findings;
        findings.components = components;
        findings.fonts = fonts;
        findings.dlls = dlls;
        findings.fixAttempted = attempted;
        findings.launchFailed = failed;
        findings.stagingAvailable = staging;
        findings.outcomeReported = reported;
        findings.mode = mode;
        QCOMPARE(ExeFileExecutor::decide(findings), expected);
    }

    // The icon script on real executables and on files it must refuse with a message: the
    // largest image under the given name (--no-convert), or every image in a folder of its
    // size; an earlier output of the same name never survives a failure.
    void iconExtractor_data()
    {
        QTest::addColumn<QString>("source");     // a test program, or "text" / "truncated"
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("outputs"); // relative to the folder
        QTest::addColumn<QList<int>>("looks");    // 16, 32, 48

        const QStringList noConvert{QStringLiteral("--no-convert")};
        QTest::newRow("64-bit, largest") << KwbTest::winprog("window.exe") << noConvert << "window.exe" << 0 << QString()
                                         << QStringList{"window.exe"} << QList<int>{48};
        QTest::newRow("32-bit, every size") << KwbTest::winprog32("window.exe") << QStringList() << "icon" << 0 << QString()
                                            << QStringList{"16x16/icon.png", "32x32/icon.png", "48x48/icon.png"}
                                            << QList<int>{16, 32, 48};
        QTest::newRow("no icon") << KwbTest::winprog("console.exe") << noConvert << "window.exe" << 1 << "has no icon"
                                 << QStringList() << QList<int>();
        QTest::newRow("truncated") << "truncated" << noConvert << "window.exe" << 1 << "truncated" << QStringList() << QList<int>();
        QTest::newRow("text file") << "text" << noConvert << "window.exe" << 1 << "no MZ header" << QStringList() << QList<int>();
        QTest::newRow("missing file") << "/nonexistent/kwb.exe" << noConvert << "window.exe" << 1 << "No such file"
                                      << QStringList() << QList<int>();
        QTest::newRow("name leaving the folder") << KwbTest::winprog("window.exe") << noConvert << "../window.exe" << 2 << "usage"
                                                 << QStringList() << QList<int>();
    }

    void iconExtractor()
    {
        QFETCH(QString, source);
        QFETCH(QStringList, options);
        QFETCH(QString, name);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        QFETCH(QStringList, outputs);
        QFETCH(QList<int>, looks);

        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("icons"));
        QVERIFY(QDir().mkpath(folder));
        QString exe = source;
        if (source == QLatin1String("text") || source == QLatin1String("truncated")) {
            exe = dir.filePath(QStringLiteral("input.exe"));
            QFile file(exe);
            QVERIFY(file.open(QIODevice::WriteOnly));
            if (source == QLatin1String("text")) {
                file.write(QByteArray("This is a text file, not a program.\n").repeated(8));
            } else {
                // Cut inside the icon's PNG image.
                QFile whole(KwbTest::winprog("window.exe"));
                QVERIFY(whole.open(QIODevice::ReadOnly));
                const QByteArray data = whole.readAll();
                const int png = data.indexOf("\x89PNG");
                QVERIFY(png > 0);
                file.write(data.left(png + 8));
            }
        }
        // An icon left by an earlier file of the same name.
        QFile stale(folder + QLatin1Char('/') + QFileInfo(name).fileName());
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write("old icon");
        stale.close();

        QProcess script;
        script.start(KwbTest::shareDir() + QStringLiteral("/scripts/icon_extractor.py"), options + QStringList{exe, name, folder});
        QVERIFY(script.waitForFinished(60000));
        const QString errors = QString::fromUtf8(script.readAllStandardError());
        QVERIFY2(!errors.contains(QStringLiteral("Traceback")), qPrintable(errors));
        QCOMPARE(script.exitStatus(), QProcess::NormalExit);
        QCOMPARE(script.exitCode(), exitCode);
        QVERIFY2(errors.contains(message), qPrintable(errors));

        const QList<IconLook> all{png16, palette32, alpha48};
        for (int i = 0; i < outputs.size(); ++i) {
            const QImage image(folder + QLatin1Char('/') + outputs.at(i), "PNG");
            const IconLook look = *std::find_if(all.begin(), all.end(), [&](const IconLook &l) { return l.size == looks.at(i); });
            const QString mismatch = iconMismatch(image.convertToFormat(QImage::Format_ARGB32), look);
            QVERIFY2(mismatch.isEmpty(), qPrintable(outputs.at(i) + QStringLiteral(": ") + mismatch));
        }
        if (exitCode == 1)
            QVERIFY(!stale.exists());
    }
};

QTEST_GUILESS_MAIN(TestExeFileExecutor)
#include "tst_exefileexecutor.moc"
