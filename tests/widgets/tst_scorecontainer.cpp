/*
 * Sets up rows of rating stars, changes their score, star count or the theme, and checks what each
 * star then shows. Colours are read in two ways: from the SVG text a star returns, and from the
 * pixels of a grabbed row. The theme type belongs to the whole application and is shared by all
 * the tests, so init() puts it back to light before each test and each data row.
 */
#include <scorecontainer.h>

#include <gui/dguiapplicationhelper.h>

#include <QSignalSpy>
#include <QtTest>

using Lyr::Gui::DGuiApplicationHelper;

// Rating stars: clamping, click reports and theme colours.
class TestScoreContainer : public QObject
{
    Q_OBJECT

    static QString fillOf(starContainer *star)
    {
        // Only the first path directly under the root element is read. If the text does not parse
        // or has no such path, the result is an empty string, so the comparison fails instead of
        // crashing.
        QDomDocument doc;
        doc.setContent(star->svgText());
        return doc.documentElement().firstChildElement("path").attribute("fill");
    }
    static QString opacityOf(starContainer *star)
    {
        QDomDocument doc;
        doc.setContent(star->svgText());
        return doc.documentElement().firstChildElement("path").attribute("opacity");
    }

private Q_SLOTS:
    // A failed check returns from its test at once and may leave the dark theme on, so the reset
    // happens here rather than at the end of a test.
    void init() { DGuiApplicationHelper::instance()->setThemeType(DGuiApplicationHelper::LightType); }

    void scoreIsClamped_data()
    {
        // The first column is the score asked for, the second the one a row of five stars must
        // keep: 7 becomes 5 and -1 becomes 0.
        QTest::addColumn<int>("score");
        QTest::addColumn<int>("stored");
        QTest::newRow("above") << 7 << 5;
        QTest::newRow("below") << -1 << 0;
        QTest::newRow("zero") << 0 << 0;
        QTest::newRow("three") << 3 << 3;
        QTest::newRow("all") << 5 << 5;
    }
    void scoreIsClamped()
    {
        QFETCH(int, score);
        QFETCH(int, stored);
        scoreContainer row(nullptr, false, 0, 5);
        row.setScore(score);
        QCOMPARE(row.score(), stored);
        const QList<starContainer *> stars = row.starWidgets();
        QCOMPARE(stars.size(), 5);
        // Star i is gold exactly when i is below the stored score: for 3, stars 0, 1 and 2 are
        // gold and 3 and 4 are not.
        for (int i = 0; i < stars.size(); ++i)
            QCOMPARE(fillOf(stars.at(i)) == QLatin1String("#ffcc00"), i < stored);
    }

    void constructorScoreIsClampedToo()
    {
        scoreContainer row(nullptr, false, 9, 4);
        QCOMPARE(row.score(), 4);
        QCOMPARE(row.starWidgets().size(), 4);
        // Accessible names count from 1, so the star at index 2 is star_3.
        QCOMPARE(row.starWidgets().at(2)->accessibleName(), QStringLiteral("star_3"));
    }

    void goldStarColours()
    {
        scoreContainer row(nullptr, false, 1, 5);
        QCOMPARE(fillOf(row.starWidgets().at(0)), QStringLiteral("#ffcc00"));
        // Opacity is compared as text, so its two decimals count: "2.5" would fail here.
        QCOMPARE(opacityOf(row.starWidgets().at(0)), QStringLiteral("2.50"));
        QCOMPARE(fillOf(row.starWidgets().at(1)), QStringLiteral("#888888"));
        QCOMPARE(opacityOf(row.starWidgets().at(1)), QStringLiteral("0.25"));
    }

    void themeSwitchRecoloursAndKeepsGold()
    {
        scoreContainer row(nullptr, false, 2, 5);
        // No event loop runs between the switch and the checks, so svgText() must give the new
        // colours as soon as setThemeType() returns.
        DGuiApplicationHelper::instance()->setThemeType(DGuiApplicationHelper::DarkType);
        QCOMPARE(fillOf(row.starWidgets().at(1)), QStringLiteral("#ffcc00"));
        QCOMPARE(fillOf(row.starWidgets().at(2)), QStringLiteral("#ffffff"));
        DGuiApplicationHelper::instance()->setThemeType(DGuiApplicationHelper::LightType);
        QCOMPARE(fillOf(row.starWidgets().at(2)), QStringLiteral("#888888"));
        QCOMPARE(row.score(), 2);
    }

    void clicksAreReportedOnlyWhenClickable_data()
    {
        QTest::addColumn<bool>("clickable");
        QTest::newRow("clickable") << true;
        QTest::newRow("read-only") << false;
    }
    void clicksAreReportedOnlyWhenClickable()
    {
        QFETCH(bool, clickable);
        scoreContainer row(nullptr, clickable, 0, 5);
        row.show();
        QVERIFY(QTest::qWaitForWindowExposed(&row));
        QSignalSpy rowSpy(&row, &scoreContainer::starClick);
        starContainer *third = row.starWidgets().at(2);
        QSignalSpy starSpy(third, &starContainer::click);
        QTest::mouseClick(third, Qt::LeftButton);
        QTest::mouseClick(third, Qt::RightButton);
        // The star reports the left click in both modes and ignores the right one; it is the row
        // that holds the report back when it is read-only.
        QCOMPARE(starSpy.count(), 1);
        QCOMPARE(rowSpy.count(), clickable ? 1 : 0);
        if (clickable)
            QCOMPARE(rowSpy.at(0).at(0).toInt(), 2);
        QCOMPARE(row.score(), 0); // the receiver decides
        // A null star is reported as index -1. A read-only row has recorded no signal, so last()
        // may be called only in the clickable case.
        row.handleStar(nullptr);
        if (clickable)
            QCOMPARE(rowSpy.last().at(0).toInt(), -1);
    }

    void starCountRebuildsTheRow()
    {
        scoreContainer row(nullptr, true, 2, 5);
        row.setStarCount(3);
        QCOMPARE(row.starWidgets().size(), 3);
        // The old stars must have left the row's children when setStarCount() returns;
        // deleteLater() alone would leave them to be found here.
        QCOMPARE(row.findChildren<starContainer *>().size(), 3);
        row.setStarCount(0);
        QVERIFY(row.starWidgets().isEmpty());
    }

    // What is painted follows the colours: stars share their pictures per colour.
    void paintedStarsFollowScoreAndTheme()
    {
        scoreContainer row(nullptr, false, 1, 5);
        row.resize(row.sizeHint());
        const auto centreOf = [&row](int star) {
            const QImage image = row.grab().toImage();
            const QRect rect = row.starWidgets().at(star)->geometry();
            // Geometry is in logical pixels and the image in device pixels: at a ratio of 2 the
            // centre (10, 10) is read at (20, 20).
            return QColor(image.pixel(rect.center() * image.devicePixelRatio()));
        };
        // The limits leave room for blending: #ffcc00 is 255, 204, 0 and passes, #888888 fails on
        // red and #ffffff on blue.
        const auto isGold = [](const QColor &c) { return c.red() > 200 && c.green() > 150 && c.blue() < 100; };
        QVERIFY(isGold(centreOf(0)));
        QVERIFY(!isGold(centreOf(1)));
        row.setScore(3);
        QVERIFY(isGold(centreOf(1)));
        QVERIFY(isGold(centreOf(2)));
        QVERIFY(!isGold(centreOf(3)));
        const QColor lightEmpty = centreOf(3);
        DGuiApplicationHelper::instance()->setThemeType(DGuiApplicationHelper::DarkType);
        QVERIFY(centreOf(3) != lightEmpty);
        QVERIFY(isGold(centreOf(2)));
        DGuiApplicationHelper::instance()->setThemeType(DGuiApplicationHelper::LightType);
        QCOMPARE(centreOf(3), lightEmpty);
    }

    void starWithoutSvgIgnoresPaletteChanges()
    {
        starContainer star;
        star.loadSvg(QStringLiteral(":/images/no-such-star.svg"));
        QVERIFY(!star.isLoaded());
        QPalette pal = star.palette();
        pal.setColor(QPalette::WindowText, Qt::red);
        // setPalette() delivers the palette change before it returns, so the star handles it here
        // with no picture loaded.
        star.setPalette(pal);
        QVERIFY(!star.isLoaded());
    }
};

QTEST_MAIN(TestScoreContainer)
#include "tst_scorecontainer.moc"
