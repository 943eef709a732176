// Start-up pieces: the product icon, looked up in the icon theme only when first used.
#include "kwbtest.h"

#include <core/startup.h>

#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

class TestStartup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The icon is looked up at its first use, not when it is made: one added to the theme
    // in between is found, and after the lookup the icon says whether the theme has it.
    void themeIconIsLookedUpWhenFirstUsed()
    {
        QTemporaryDir themes;
        QVERIFY(themes.isValid());
        const QString theme = themes.filePath(QStringLiteral("kwbtest"));
        QVERIFY(QDir().mkpath(theme + QStringLiteral("/16x16/apps")));
        QFile index(theme + QStringLiteral("/index.theme"));
        QVERIFY(index.open(QIODevice::WriteOnly));
        index.write("[Icon Theme]\nName=kwbtest\nDirectories=16x16/apps\n\n"
                    "[16x16/apps]\nSize=16\nContext=Applications\nType=Fixed\n");
        index.close();
        QIcon::setThemeSearchPaths({themes.path()});
        QIcon::setThemeName(QStringLiteral("kwbtest"));

        const QIcon icon = lazyThemeIcon(QStringLiteral("kwb-probe"));
        const QIcon missing = lazyThemeIcon(QStringLiteral("kwb-missing"));
        QVERIFY(!icon.isNull());
        QCOMPARE(icon.name(), QStringLiteral("kwb-probe"));

        QImage red(16, 16, QImage::Format_ARGB32);
        red.fill(Qt::red);
        QVERIFY(red.save(theme + QStringLiteral("/16x16/apps/kwb-probe.png")));

        const QImage shown = icon.pixmap(16, 16).toImage();
        QCOMPARE(shown.size(), QSize(16, 16));
        QCOMPARE(shown.pixelColor(8, 8), QColor(Qt::red));
        QVERIFY(!icon.isNull());
        QCOMPARE(icon.availableSizes(), QList<QSize>{QSize(16, 16)});

        QVERIFY(missing.pixmap(16, 16).isNull());
        QVERIFY(missing.isNull());
    }
};

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
