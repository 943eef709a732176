// The theme-icon lookup asks the desktop's icon theme only for names found in the theme's
// folders, and gives the program's own drawing of the other names at once.
#include <builtinicons.h>
#include <core/startup.h>

#include <gui/dguiapplicationhelper.h>

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QTemporaryDir>
#include <QtTest>

using Lyr::Gui::DGuiApplicationHelper;

namespace {

QImage rendered(const QIcon &icon)
{
    return icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
}

bool write(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

} // namespace

class TestThemeIconIndex : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // A theme holding one name our own set also draws, as a plain red square; it
        // inherits a theme that is not installed.
        QVERIFY(write(m_dir.filePath(QStringLiteral("fake/index.theme")),
                      "[Icon Theme]\nName=Fake\nInherits=missingparent\nDirectories=scalable/apps\n\n"
                      "[scalable/apps]\nSize=16\nType=Scalable\nMinSize=8\nMaxSize=512\n"));
        m_themed = m_dir.filePath(QStringLiteral("fake/scalable/apps/zel_tab_close.svg"));
        QVERIFY(write(m_themed, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\">"
                                "<rect width=\"16\" height=\"16\" fill=\"#ff0000\"/></svg>"));
        QIcon::setThemeSearchPaths({m_dir.path()});
        QIcon::setThemeName(QStringLiteral("fake"));
        useBuiltinIcons();
    }

    void cleanup() { DGuiApplicationHelper::instance()->setThemeType(DGuiApplicationHelper::LightType); }

    void themeNameComesFromTheTheme()
    {
        QVERIFY(BuiltinIcons::themeMayHave(QStringLiteral("zel_tab_close")));
        const QImage own = rendered(QIcon(BuiltinIcons::builtinPath(QStringLiteral("zel_tab_close"), false)));
        const QImage fromTheme = rendered(BuiltinIcons::themeIcon(QStringLiteral("zel_tab_close")));
        QCOMPARE(fromTheme, rendered(QIcon(m_themed)));
        QVERIFY(fromTheme != own);
    }

    // A name the theme lacks is our drawing of the current theme type, also after the
    // type changes, as the theme lookup with our set on its fallback path gives it.
    void otherNameComesFromOurSet()
    {
        const QString name = QStringLiteral("zel_download");
        QVERIFY(!BuiltinIcons::themeMayHave(name));
        const QIcon icon = BuiltinIcons::themeIcon(name);
        QCOMPARE(icon.name(), name);
        QVERIFY(!icon.isNull());
        QCOMPARE(rendered(icon), rendered(QIcon(BuiltinIcons::builtinPath(name, false))));
        QCOMPARE(rendered(icon), rendered(QIcon::fromTheme(name)));
        DGuiApplicationHelper::instance()->setThemeType(DGuiApplicationHelper::DarkType);
        const QImage dark = rendered(QIcon(BuiltinIcons::builtinPath(name, true)));
        QVERIFY(dark != rendered(QIcon(BuiltinIcons::builtinPath(name, false))));
        QCOMPARE(rendered(icon), dark);
        QCOMPARE(rendered(QIcon::fromTheme(name)), dark);
    }

    // Another theme search path lists the names again.
    void listsAgainWhenSearchPathsChange()
    {
        QTemporaryDir empty;
        QIcon::setThemeSearchPaths({empty.path()});
        QVERIFY(!BuiltinIcons::themeMayHave(QStringLiteral("zel_tab_close")));
        QIcon::setThemeSearchPaths({m_dir.path()});
        QVERIFY(BuiltinIcons::themeMayHave(QStringLiteral("zel_tab_close")));
    }

private:
    QTemporaryDir m_dir;
    QString m_themed;
};

QTEST_MAIN(TestThemeIconIndex)
#include "tst_themeiconindex.moc"
