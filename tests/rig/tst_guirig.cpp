/*
 * Checks what GUI tests build on: the settings JSON is compiled into the binary, and a theme set
 * through the shared DGuiApplicationHelper emits its signal and recolours the application palette.
 */
#include <gui/dguiapplicationhelper.h>

#include <QApplication>
#include <QFile>
#include <QSignalSpy>
#include <QWidget>
#include <QtTest>

using Lyr::Gui::DGuiApplicationHelper;

// Widgets draw on the offscreen platform, and the theme switch reaches the palette.
class TestGuiRig : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void embeddedResourcesAreLinked()
    {
        QVERIFY(QFile::exists(QStringLiteral(":/settings/kavlin-wine-builder.json")));
    }

    void themeSwitchChangesPalette()
    {
        QWidget w;
        w.resize(200, 100);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto *helper = DGuiApplicationHelper::instance();
        // The spy counts on through both switches, so 1 after dark and 2 after light mean exactly
        // one signal for each.
        QSignalSpy spy(helper, &DGuiApplicationHelper::themeTypeChanged);
        helper->setThemeType(DGuiApplicationHelper::DarkType);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(DGuiApplicationHelper::toColorType(QApplication::palette().color(QPalette::Window)),
                 DGuiApplicationHelper::DarkType);
        // Leaves the shared helper on the light theme.
        helper->setThemeType(DGuiApplicationHelper::LightType);
        QCOMPARE(helper->themeType(), DGuiApplicationHelper::LightType);
        QCOMPARE(spy.count(), 2);
    }
};

QTEST_MAIN(TestGuiRig)
#include "tst_guirig.moc"
