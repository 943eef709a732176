// The launch banner: the failed view's actions, the close confirmation and the keys.
#include "wineexelaunchbanner.h"

#include <builtinicons.h>

#include <gui/dguiapplicationhelper.h>

#include <QAbstractButton>
#include <QPushButton>
#include <QSignalSpy>
#include <QLabel>
#include <QFile>
#include <QScopeGuard>
#include <QtTest>

namespace {

QWidget *named(QWidget *root, const QString &name)
{
    const QList<QWidget *> widgets = root->findChildren<QWidget *>();
    for (QWidget *w : widgets) {
        if (w->accessibleName() == name)
            return w;
    }
    return nullptr;
}

// Visible inside the window: the widget and its parents up to the window are not hidden.
bool shown(QWidget *w)
{
    return w && w->isVisibleTo(w->window());
}

// Whether a label shows the failure picture: drawn, with the red of its mark.
bool showsFailurePicture(QWidget *w)
{
    auto *label = qobject_cast<QLabel *>(w);
    if (!label || !shown(label))
        return false;
    const QImage image = label->pixmap(Qt::ReturnByValue).toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() == 255 && c.red() > 230 && c.green() > 60 && c.green() < 110 && c.blue() < 80)
                return true;
        }
    }
    return false;
}

// Whether Qt's SVG icon engine has been loaded into this process.
bool svgIconEngineLoaded()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libqsvgicon");
}

// Notes a widget's first paint, and whether the SVG icon engine was loaded by then.
struct FirstPaint : QObject {
    explicit FirstPaint(QWidget *widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !seen) {
            seen = true;
            svgEngineLoaded = svgIconEngineLoaded();
        }
        return false;
    }
    bool seen = false;
    bool svgEngineLoaded = true;
};

QLabel *appIconLabel(QWidget *banner)
{
    for (QLabel *label : banner->findChildren<QLabel *>()) {
        if (label->size() == QSize(24, 24))
            return label;
    }
    return nullptr;
}

} // namespace

class TestWineExeLaunchBanner : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The icon theme as the program sets it up: a theme lookup of one of the program's own
    // names ends in its drawing.
    void initTestCase()
    {
        if (QIcon::themeName().isEmpty())
            QIcon::setThemeName(QStringLiteral("hicolor"));
        QIcon::setFallbackSearchPaths({QStringLiteral(":/icons/kavlin/builtin/light/icons")});
    }

    // The first frame of a launch's banner (the theme's listing held, as a launch holds it)
    // shows the program's icon without the SVG icon engine; the window's icon, which that
    // frame goes without, comes once the listing is released. First of the tests: nothing
    // has drawn an SVG in this process before.
    void firstFrameWithoutSvgEngine()
    {
        BuiltinIcons::holdThemeIndex(600000);
        const auto release = qScopeGuard([] { BuiltinIcons::releaseThemeIndex(); });
        QVERIFY(BuiltinIcons::themeIndexHeld());
        WineExeLaunchBanner banner;
        banner.setBuiltinAppIcon(QStringLiteral("zel_app_default_icon"));
        QLabel *label = appIconLabel(&banner);
        QVERIFY(label);
        FirstPaint paint(label);
        banner.show();
        QTRY_VERIFY(paint.seen);
        QVERIFY(!paint.svgEngineLoaded);
        QCOMPARE(label->pixmap(Qt::ReturnByValue).size(), QSize(24, 24));
        QVERIFY(!banner.testAttribute(Qt::WA_SetWindowIcon));
        BuiltinIcons::releaseThemeIndex();
        QTRY_VERIFY(banner.testAttribute(Qt::WA_SetWindowIcon));
        QVERIFY(!banner.windowIcon().pixmap(32, 32).isNull());
    }

    void builtinAppIconAsDrawn_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("dark");
        for (const char *name : {"kavlin-terminal", "zel_app_default_icon"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1 light").arg(QLatin1String(name)))) << QString::fromLatin1(name) << false;
            QTest::newRow(qPrintable(QStringLiteral("%1 dark").arg(QLatin1String(name)))) << QString::fromLatin1(name) << true;
        }
    }

    // The program's own icons, shown from their shipped pictures, are pixel for pixel what
    // their drawings render at the banner's size, in both theme types.
    void builtinAppIconAsDrawn()
    {
        QFETCH(QString, name);
        QFETCH(bool, dark);
        using Lyr::Gui::DGuiApplicationHelper;
        DGuiApplicationHelper::instance()->setThemeType(dark ? DGuiApplicationHelper::DarkType
                                                             : DGuiApplicationHelper::LightType);
        WineExeLaunchBanner banner;
        banner.setBuiltinAppIcon(name);
        const QImage drawn = QIcon(BuiltinIcons::builtinPath(name, dark)).pixmap(24, 24).toImage();
        DGuiApplicationHelper::instance()->setThemeType(DGuiApplicationHelper::LightType);
        QLabel *label = appIconLabel(&banner);
        QVERIFY(label);
        const QImage shown = label->pixmap(Qt::ReturnByValue).toImage();
        QCOMPARE(shown.size(), QSize(24, 24));
        QCOMPARE(shown.convertToFormat(QImage::Format_ARGB32_Premultiplied),
                 drawn.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }

    void failedView_data()
    {
        QTest::addColumn<bool>("debugActions");
        QTest::addColumn<bool>("canRepair");
        QTest::addColumn<bool>("debugAlone");
        QTest::addColumn<bool>("repairRow");
        QTest::addColumn<int>("height");
        QTest::addColumn<QString>("reason");
        QTest::newRow("repair offered") << true << true << false << true << 500 << QString();
        QTest::newRow("no repair") << true << false << true << false << 500 << QString();
        QTest::newRow("public bottle") << false << true << false << false << 432 << QString();
        // A known reason replaces the general advice; the buttons that can help stay.
        const QString failedRepair = QStringLiteral("The repair could not install mfc42.");
        QTest::newRow("reason, repair again") << true << true << false << true << 500 << failedRepair;
        QTest::newRow("reason, debug only") << true << false << true << false << 500 << failedRepair;
        QTest::newRow("reason, nothing ran") << false << false << false << false << 500
                                             << QStringLiteral("x.exe is not a Windows program.");
    }

    void failedView()
    {
        QFETCH(bool, debugActions);
        QFETCH(bool, canRepair);
        QFETCH(bool, debugAlone);
        QFETCH(bool, repairRow);
        QFETCH(int, height);
        QFETCH(QString, reason);
        WineExeLaunchBanner banner;
        banner.debugActionsEnabled = debugActions;
        banner.show();
        banner.showFailed(canRepair, reason);
        if (!reason.isEmpty()) {
            auto *hint = qobject_cast<QLabel *>(named(&banner, "failed_hint"));
            QVERIFY(hint && shown(hint));
            QCOMPARE(hint->text(), reason);
        }
        QCOMPARE(banner.state, 1);
        QCOMPARE(banner.statusText(), QStringLiteral("The app fails to run"));
        QVERIFY(!shown(named(&banner, "running_view")));
        QVERIFY(shown(named(&banner, "failed_view")));
        QVERIFY(shown(named(&banner, "feedback_btn")));
        QVERIFY(shown(named(&banner, "view_logs_btn")));
        // The darkened header carries the failure's picture, not an empty grey area.
        QVERIFY(showsFailurePicture(named(&banner, "failed_picture")));
        QCOMPARE(shown(named(&banner, "repair_btns")), repairRow);
        // The lone Debug button is the one outside the repair row.
        QWidget *row = named(&banner, "repair_btns");
        bool lone = false;
        for (QPushButton *b : banner.findChildren<QPushButton *>()) {
            if (b->accessibleName() == QLatin1String("debug_btn") && b->parentWidget() != row)
                lone = shown(b);
        }
        QCOMPARE(lone, debugAlone);
        QCOMPARE(banner.height(), height);

        banner.showRunning();
        QCOMPARE(banner.state, 0);
        QCOMPARE(banner.height(), 432);
        QVERIFY(shown(named(&banner, "running_view")));
        QVERIFY(!shown(named(&banner, "failed_view")));
        QVERIFY(!shown(named(&banner, "failed_picture")));
    }

    // The header's picture is decoded without Qt's image reader; it must be pixel for
    // pixel what that reader gives for the same file.
    void headerShowsItsPicture()
    {
        WineExeLaunchBanner banner;
        const QImage expected = QImage(QStringLiteral(":/images/background.png")).convertToFormat(QImage::Format_RGB32);
        QVERIFY(!expected.isNull());
        QImage found;
        for (QLabel *label : banner.findChildren<QLabel *>()) {
            const QPixmap pixmap = label->pixmap(Qt::ReturnByValue);
            if (pixmap.size() == expected.size())
                found = pixmap.toImage().convertToFormat(QImage::Format_RGB32);
        }
        QVERIFY(!found.isNull());
        QCOMPARE(found, expected);
    }

    void buttonsReport()
    {
        WineExeLaunchBanner banner;
        banner.show();
        banner.showFailed(true);
        QSignalSpy repair(&banner, &WineExeLaunchBanner::repairButtonClicked);
        QSignalSpy debug(&banner, &WineExeLaunchBanner::debugButtonClicked);
        QSignalSpy feedback(&banner, &WineExeLaunchBanner::feedBackButtonClicked);
        QSignalSpy logs(&banner, &WineExeLaunchBanner::showLogsButtonClicked);
        static_cast<QAbstractButton *>(named(&banner, "repair_btn"))->click();
        for (QPushButton *b : banner.findChildren<QPushButton *>()) {
            if (b->accessibleName() == QLatin1String("debug_btn"))
                b->click();
        }
        QTest::mouseClick(named(&banner, "feedback_btn"), Qt::LeftButton);
        QTest::mouseClick(named(&banner, "view_logs_btn"), Qt::LeftButton);
        QTest::mouseClick(named(&banner, "view_logs_btn"), Qt::RightButton);
        QCOMPARE(repair.count(), 1);
        QCOMPARE(debug.count(), 2);
        QCOMPARE(feedback.count(), 1);
        QCOMPARE(logs.count(), 1);
    }

    // A starting run asks before closing, with one dialog however often the user tries;
    // "Close" reports stopRunning once, "Keep waiting" nothing.
    void closeWhileStarting()
    {
        WineExeLaunchBanner banner;
        QSignalSpy stop(&banner, &WineExeLaunchBanner::stopRunning);
        QSignalSpy finished(&banner, &WineExeLaunchBanner::finished);
        banner.show();
        QVERIFY(!banner.close());
        BannerCloseConfirmDialog *dialog = banner.closeConfirmDialog();
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->getButton(0)->text(), QStringLiteral("Close"));
        dialog->getButton(1)->click();
        QVERIFY(!dialog->isVisible());
        QVERIFY(!banner.close());
        QCOMPARE(banner.closeConfirmDialog(), dialog);
        dialog->getButton(0)->click();
        QCOMPARE(stop.count(), 1);
        QCOMPARE(finished.count(), 0);
        QVERIFY(banner.isVisible());
    }

    void confirmationGoesWithTheStartingView()
    {
        WineExeLaunchBanner banner;
        banner.show();
        banner.close();
        QVERIFY(banner.closeConfirmDialog()->isVisible());
        banner.showFailed(false);
        QVERIFY(!banner.closeConfirmDialog()->isVisible());
        banner.showRunning();
        banner.close();
        QVERIFY(banner.closeConfirmDialog()->isVisible());
        banner.hide();
        QVERIFY(!banner.closeConfirmDialog()->isVisible());
    }

    void closesWhenNotStarting_data()
    {
        QTest::addColumn<int>("state");
        QTest::newRow("failed") << 1;
        QTest::newRow("over") << 2;
    }

    void closesWhenNotStarting()
    {
        QFETCH(int, state);
        WineExeLaunchBanner banner;
        QSignalSpy finished(&banner, &WineExeLaunchBanner::finished);
        banner.show();
        banner.state = state;
        QVERIFY(banner.close());
        QCOMPARE(finished.count(), 1);
        QVERIFY(!banner.closeConfirmDialog());
    }

    void escapeDoesNotClose()
    {
        WineExeLaunchBanner banner;
        banner.state = 2;
        banner.show();
        QVERIFY(QTest::qWaitForWindowExposed(&banner));
        QTest::keyClick(&banner, Qt::Key_Escape);
        QVERIFY(banner.isVisible());
    }

    void installerTexts()
    {
        WineExeLaunchBanner banner;
        BannerCloseConfirmDialog *dialog = BannerCloseConfirmDialog::setInstallerTexts(&banner);
        banner.setCloseConfirmDialog(dialog);
        QSignalSpy stop(&banner, &WineExeLaunchBanner::stopRunning);
        QCOMPARE(dialog->getButton(0)->text(), QStringLiteral("Cancel Installation"));
        QCOMPARE(dialog->getButton(1)->text(), QStringLiteral("Continue Installation"));
        dialog->getButton(0)->click();
        QCOMPARE(stop.count(), 1);
    }
};

QTEST_MAIN(TestWineExeLaunchBanner)
#include "tst_wineexelaunchbanner.moc"
