// The theme-icon lookup asks the desktop's icon theme only for names found in the theme's
// folders, and gives the program's own drawing of the other names at once.
#include <builtinicons.h>
#include <searchwidgets.h>
#include <imagefiles.h>
#include <core/startup.h>

#include <gui/dguiapplicationhelper.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QLineEdit>
#include <QScopeGuard>
#include <QStyle>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <sys/stat.h>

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

    // A held listing waits for its release, by the holder or by the bound, whichever comes
    // first: a name the theme gets meanwhile is on the list made then. Icons asked
    // meanwhile are the theme's where it has the name, else ours. A hold once the listing
    // was made (a start that is no run) changes nothing.
    void heldListingWaitsForItsRelease_data()
    {
        QTest::addColumn<bool>("releasedByHolder");
        QTest::newRow("released by the holder") << true;
        QTest::newRow("released by the bound") << false;
    }
    void heldListingWaitsForItsRelease()
    {
        QFETCH(bool, releasedByHolder);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(write(dir.filePath(QStringLiteral("held/index.theme")),
                      "[Icon Theme]\nName=Held\nDirectories=scalable/apps\n\n"
                      "[scalable/apps]\nSize=16\nType=Scalable\nMinSize=8\nMaxSize=512\n"));
        const QString themed = dir.filePath(QStringLiteral("held/scalable/apps/zel_tab_close.svg"));
        QVERIFY(QDir().mkpath(QFileInfo(themed).path()) && QFile::copy(m_themed, themed));
        const QStringList paths = QIcon::themeSearchPaths();
        const QString theme = QIcon::themeName();
        const auto restore = qScopeGuard([&] {
            QIcon::setThemeName(theme);
            QIcon::setThemeSearchPaths(paths);
        });
        // A theme not listed yet.
        QIcon::setThemeSearchPaths({dir.path()});
        QIcon::setThemeName(QStringLiteral("held"));
        BuiltinIcons::holdThemeIndex(releasedByHolder ? 600000 : 50);
        BuiltinIcons::prepareThemeIndex();
        QCOMPARE(rendered(BuiltinIcons::themeIcon(QStringLiteral("zel_tab_close"))), rendered(QIcon(m_themed)));
        const QString own = QStringLiteral("zel_download");
        QCOMPARE(rendered(BuiltinIcons::themeIcon(own)), rendered(QIcon(BuiltinIcons::builtinPath(own, false))));
        QVERIFY(write(dir.filePath(QStringLiteral("held/scalable/apps/zel_late_name.svg")), "<svg/>"));
        if (releasedByHolder)
            BuiltinIcons::releaseThemeIndex();
        // Our own name is off the list once the listing is made.
        QTRY_VERIFY(!BuiltinIcons::themeMayHave(own));
        QVERIFY(BuiltinIcons::themeMayHave(QStringLiteral("zel_late_name")));
        QVERIFY(BuiltinIcons::themeMayHave(QStringLiteral("zel_tab_close")));

        // Listed already: a hold now neither waits nor lists again.
        QVERIFY(write(dir.filePath(QStringLiteral("held/scalable/apps/zel_later_name.svg")), "<svg/>"));
        BuiltinIcons::holdThemeIndex(600000);
        QVERIFY(!BuiltinIcons::themeMayHave(own));
        QVERIFY(!BuiltinIcons::themeMayHave(QStringLiteral("zel_later_name")));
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

    // A name from a bottle is looked up only when it is a plain theme name: a path would be
    // joined to each theme folder and drawn from wherever it leads. The marker beside the
    // theme folder stands for a picture there that no bound has checked (an SVG bomb); it
    // is named through the theme's "scalable/apps" folder, as Qt's lookup would join it.
    void onlyPlainNamesAreLookedUp_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("plain");
        const QString marker = m_dir.filePath(QStringLiteral("marker"));
        QTest::newRow("up out of the theme") << QStringLiteral("../../../marker") << false;
        QTest::newRow("up to an absolute path") << QStringLiteral("../").repeated(32) + marker.mid(1) << false;
        QTest::newRow("absolute path") << marker << false;
        QTest::newRow("backslash") << QStringLiteral("..\\marker") << false;
        QTest::newRow("dot name") << QStringLiteral("..") << false;
        QTest::newRow("hidden name") << QStringLiteral(".marker") << false;
        QTest::newRow("zero-width character") << QStringLiteral("zel_tab\u200bclose") << false;
        QTest::newRow("line feed") << QStringLiteral("zel_tab_close\n") << false;
        QTest::newRow("longer than a file name") << QString(256, QLatin1Char('a')) << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("plain name") << QStringLiteral("zel_tab_close") << true;
    }
    void onlyPlainNamesAreLookedUp()
    {
        QFETCH(QString, name);
        QFETCH(bool, plain);
        QVERIFY(write(m_dir.filePath(QStringLiteral("marker.svg")),
                      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\">"
                      "<rect width=\"16\" height=\"16\" fill=\"#00ff00\"/></svg>"));
        QCOMPARE(ImageFiles::isThemeName(name), plain);
        const QIcon icon = BuiltinIcons::themeIcon(name);
        QCOMPARE(icon.isNull(), !plain);
        if (plain)
            QCOMPARE(rendered(icon), rendered(QIcon(m_themed)));
        else
            QVERIFY(icon.pixmap(32, 32).isNull());
    }

    // The theme's index is read without waiting and only its start: a pipe there leaves the
    // theme out (its names are not listed), a huge index is read as far as the bound.
    void themeIndexIsReadWithinBounds()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("piped/scalable/apps"))));
        QVERIFY(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("piped/index.theme"))).constData(), 0600) == 0);
        QVERIFY(write(dir.filePath(QStringLiteral("piped/scalable/apps/zel_pipe_name.svg")), "<svg/>"));
        QVERIFY(write(dir.filePath(QStringLiteral("huge/index.theme")),
                      "[Icon Theme]\nName=Huge\nInherits=fake\n" + QByteArray(8 * 1024 * 1024, '#')));
        QVERIFY(write(dir.filePath(QStringLiteral("huge/scalable/apps/zel_huge_name.svg")), "<svg/>"));
        const QStringList paths = QIcon::themeSearchPaths();
        const QString theme = QIcon::themeName();
        QIcon::setThemeSearchPaths({dir.path(), m_dir.path()});
        QIcon::setThemeName(QStringLiteral("huge"));
        QVERIFY(BuiltinIcons::themeMayHave(QStringLiteral("zel_huge_name")));
        QVERIFY(BuiltinIcons::themeMayHave(QStringLiteral("zel_tab_close"))); // inherited
        QIcon::setThemeName(QStringLiteral("piped"));
        QVERIFY(!BuiltinIcons::themeMayHave(QStringLiteral("zel_pipe_name")));
        QIcon::setThemeName(theme);
        QIcon::setThemeSearchPaths(paths);
    }

    // The title bar's search field takes its search icon and its clear button's icon from
    // the index and our set, without Qt's walk through the theme: the same pictures Qt's
    // theme lookup and its style give, with the theme holding neither name, or both.
    void searchFieldIconsAreQtsLookups_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<bool>("themeHasThem");
        QTest::newRow("theme without them") << "fake" << false;
        QTest::newRow("theme with them") << "searching" << true;
    }

    void searchFieldIconsAreQtsLookups()
    {
        QFETCH(QString, theme);
        QFETCH(bool, themeHasThem);
        const QString folder = m_dir.filePath(QStringLiteral("searching/"));
        QVERIFY(write(folder + QStringLiteral("index.theme"),
                      "[Icon Theme]\nName=Searching\nDirectories=scalable/actions\n\n"
                      "[scalable/actions]\nSize=16\nType=Scalable\nMinSize=8\nMaxSize=512\n"));
        QVERIFY(write(folder + QStringLiteral("scalable/actions/edit-find.svg"),
                      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\">"
                      "<rect width=\"16\" height=\"16\" fill=\"#00ff00\"/></svg>"));
        QVERIFY(write(folder + QStringLiteral("scalable/actions/edit-clear.svg"),
                      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\">"
                      "<rect width=\"16\" height=\"16\" fill=\"#0000ff\"/></svg>"));
        const QString before = QIcon::themeName();
        const auto restore = qScopeGuard([before] { QIcon::setThemeName(before); });
        QIcon::setThemeName(theme);
        QCOMPARE(BuiltinIcons::themeMayHave(QStringLiteral("edit-clear")), themeHasThem);

        SearchWidget search;
        search.addSearchIcon();
        search.addClearButton();
        QLineEdit *edit = search.lineEdit();
        QVERIFY(edit->isClearButtonEnabled());
        QCOMPARE(edit->actions().size(), 1);
        const QIcon searchIcon = edit->actions().constFirst()->icon();
        QIcon clearIcon;
        for (const QToolButton *button : edit->findChildren<QToolButton *>()) {
            if (button->defaultAction() && button->defaultAction() != edit->actions().constFirst())
                clearIcon = button->defaultAction()->icon();
        }
        QVERIFY(!clearIcon.isNull());
        QCOMPARE(rendered(searchIcon), rendered(QIcon::fromTheme(QStringLiteral("edit-find"))));
        QCOMPARE(rendered(clearIcon), rendered(edit->style()->standardIcon(QStyle::SP_LineEditClearButton, nullptr, edit)));
        const QImage themed = rendered(QIcon(folder + QStringLiteral("scalable/actions/edit-find.svg")));
        QCOMPARE(rendered(searchIcon) == themed, themeHasThem);
    }

private:
    QTemporaryDir m_dir;
    QString m_themed;
};

QTEST_MAIN(TestThemeIconIndex)
#include "tst_themeiconindex.moc"
