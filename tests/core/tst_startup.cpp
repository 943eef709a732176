// Start-up pieces: the product icon, looked up in the icon theme (or by the program's own
// lookup) only when first used.
#include "kwbtest.h"

#include <core/startup.h>

#include <QDir>
#include <QImage>
#include <QPixmap>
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

    // A lookup of its own (the program's, which skips Qt's walk through the theme for
    // names the theme lacks) is asked once, at the first use too.
    void ownLookupIsAskedWhenFirstUsed()
    {
        QStringList asked;
        QImage blue(16, 16, QImage::Format_ARGB32);
        blue.fill(Qt::blue);
        const QIcon icon = lazyThemeIcon(QStringLiteral("kwb-product"), [&](const QString &name) {
            asked << name;
            return QIcon(QPixmap::fromImage(blue));
        });
        QVERIFY(!icon.isNull());
        QVERIFY(asked.isEmpty());
        QCOMPARE(icon.pixmap(16, 16).toImage().pixelColor(8, 8), QColor(Qt::blue));
        QCOMPARE(icon.availableSizes(), QList<QSize>{QSize(16, 16)});
        QCOMPARE(asked, QStringList{QStringLiteral("kwb-product")});
    }
};

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
