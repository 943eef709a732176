// A program's icon as its bottle names it, shown on the My Apps tile and in the property
// dialog: a picture file is read within the bounds of pictures from outside, a plain theme
// name comes from the icon theme, and anything else shows the default picture: an address
// is never fetched (whoever serves it would learn when the user looks at the library), and
// a name holding a path is never joined to the theme folders (it would draw a picture no
// bound has checked).
#include "appitemwidget.h"
#include "apppropertydlg.h"

#include "httpfixture.h"

#include <core/startup.h>
#include <launch/run/appitemwidgetui.h>
#include <widgets/builtinicons.h>
#include <widgets/imagepickers.h>
#include <widgets/networkimage.h>

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Makes the file with its folders.
bool put(const QString &path, const QByteArray &content)
{
    if (!QDir().mkpath(QFileInfo(path).path()))
        return false;
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

QByteArray square(const char *colour)
{
    return QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\">"
                      "<rect width=\"16\" height=\"16\" fill=\"")
        + colour + "\"/></svg>";
}

} // namespace

class TestProgramIcons : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    HttpFixture m_http;
    QString m_picture;

    // What the icon shows, by the colour at its centre: "theme" (the theme's blue square),
    // "file" (the red picture file), "outside" (the green picture beside the theme, which
    // only a path reaches) or "default" (the default program picture: none of these).
    static QString kind(const QIcon &icon)
    {
        const QColor centre = icon.pixmap(32, 32).toImage().pixelColor(16, 16);
        if (centre == QColor(Qt::blue))
            return QStringLiteral("theme");
        if (centre == QColor(Qt::red))
            return QStringLiteral("file");
        if (centre == QColor(Qt::green))
            return QStringLiteral("outside");
        return QStringLiteral("default");
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(m_http.listen());
        // A theme with one program icon, and beside it a picture that only a path reaches.
        QVERIFY(put(m_dir.filePath(QStringLiteral("fake/index.theme")),
                      "[Icon Theme]\nName=Fake\nDirectories=scalable/apps\n\n"
                      "[scalable/apps]\nSize=16\nType=Scalable\nMinSize=8\nMaxSize=512\n"));
        QVERIFY(put(m_dir.filePath(QStringLiteral("fake/scalable/apps/kwb-test-program.svg")), square("#0000ff")));
        QVERIFY(put(m_dir.filePath(QStringLiteral("outside.svg")), square("#00ff00")));
        QIcon::setThemeSearchPaths({m_dir.path()});
        QIcon::setThemeName(QStringLiteral("fake"));
        useBuiltinIcons();
        QImage red(64, 64, QImage::Format_ARGB32);
        red.fill(Qt::red);
        m_picture = m_dir.filePath(QStringLiteral("picture.png"));
        QVERIFY(red.save(m_picture));
        QCOMPARE(kind(BuiltinIcons::themeIcon(QStringLiteral("zel_app_default_icon"))), QStringLiteral("default"));
        m_http.serve(QStringLiteral("/icon.png"), QByteArray(), "image/png");
    }

    void icons_data()
    {
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("shown");
        QTest::newRow("picture file") << m_picture << "file";
        QTest::newRow("plain theme name") << "kwb-test-program" << "theme";
        QTest::newRow("address") << m_http.url(QStringLiteral("/icon.png")).toString() << "default";
        QTest::newRow("address without scheme") << QStringLiteral("//127.0.0.1:%1/icon.png").arg(m_http.port())
                                                << "default";
        QTest::newRow("theme path out of the theme") << "../../../outside" << "default";
        QTest::newRow("relative file") << "picture.png" << "default";
        QTest::newRow("none") << "" << "default";
    }

    void icons()
    {
        QFETCH(QString, icon);
        QFETCH(QString, shown);

        AppItemWidget tile;
        tile.setIcon(icon);
        tile.show();
        NetworkImageLabel *label = tile.ui()->icon;
        if (shown == QLatin1String("file")) {
            QSignalSpy loaded(label, &NetworkImageLabel::loaded);
            QVERIFY(label->isLoading() ? loaded.wait() : true);
        }
        // Nothing is under way: what the tile shows now is what it shows.
        QVERIFY(!label->isLoading());
        QCOMPARE(kind(label->icon()), shown);

        AppPropertyDlg dialog;
        dialog.setInfo(QStringLiteral("App"), QStringLiteral("C:\\app.exe"), icon, QString(), QString());
        if (shown == QLatin1String("file"))
            QTRY_COMPARE(kind(dialog.iconEditor()->icon), shown);
        else
            QCOMPARE(kind(dialog.iconEditor()->icon), shown);

        QCOMPARE(m_http.requestCount(QStringLiteral("/icon.png")), 0);
    }
};

QTEST_MAIN(TestProgramIcons)
#include "tst_programicons.moc"
