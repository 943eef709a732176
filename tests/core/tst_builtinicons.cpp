// Every icon name the program's sources ask for is drawn in the program's own light and
// dark icon sets, and the theme-icon lookup finds that drawing when the desktop's icon
// theme has no such name. The program's own icon is installed into the base icon theme.
#include <core/startup.h>

#include <gui/dguiapplicationhelper.h>

#include <kwbtest.h>

#include <QDirIterator>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

using Lyr::Gui::DGuiApplicationHelper;

namespace {

struct Use {
    QString file;
    int line = 0;
};

// The icon names used in the sources, each with one place that uses it, gathered from the
// forms the code asks in: a literal given to a theme-icon lookup (QIcon::fromTheme, the
// program's themeIcon and lazyThemeIcon), and any "zel_…" literal, the program's own icon
// names, which also reach the lookups through tables and helper functions. A "zel_…"
// literal given as an accessible or object name is a widget's name, not an icon's; one
// ending in "_" is the start of names completed at run time.
struct Scan {
    QMap<QString, Use> names;
    QMap<QString, Use> prefixes;
    QMap<QString, Use> resourcePaths;
    int lookupLiterals = 0;
    int ownLiterals = 0;
};

Scan scanSources(const QString &root)
{
    // A literal as the code writes one: "text", QStringLiteral("text"), ...
    const QString literalStart = QStringLiteral("\\(\\s*(?:QStringLiteral\\(|QLatin1String\\(|QString\\()?\\s*");
    static const QRegularExpression lookup(QStringLiteral("(?:fromTheme|themeIcon|lazyThemeIcon)") + literalStart +
                                           QStringLiteral("\"([^\"]+)\""));
    static const QRegularExpression own(QStringLiteral("\"(zel_[A-Za-z0-9_]*)\""));
    static const QRegularExpression widgetName(QStringLiteral("(?:setAccessibleName|setObjectName)") + literalStart +
                                               QStringLiteral("$"));
    static const QRegularExpression resource(QStringLiteral("\":(/icons/[A-Za-z0-9_./-]+\\.svg)\""));

    Scan scan;
    QDirIterator it(root, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        const QString shortPath = path.mid(root.size() + 1);
        for (int i = 0; i < lines.size(); ++i) {
            const QString &line = lines.at(i);
            const Use use{shortPath, i + 1};
            for (auto m = lookup.globalMatch(line); m.hasNext();) {
                const QString name = m.next().captured(1);
                ++scan.lookupLiterals;
                if (name.startsWith(QLatin1Char(':')))
                    scan.resourcePaths.insert(name.mid(1), use);
                else
                    scan.names.insert(name, use);
            }
            for (auto m = own.globalMatch(line); m.hasNext();) {
                const QRegularExpressionMatch match = m.next();
                if (widgetName.match(line.left(match.capturedStart())).hasMatch())
                    continue;
                const QString name = match.captured(1);
                ++scan.ownLiterals;
                if (name.endsWith(QLatin1Char('_')))
                    scan.prefixes.insert(name, use);
                else
                    scan.names.insert(name, use);
            }
            for (auto m = resource.globalMatch(line); m.hasNext();)
                scan.resourcePaths.insert(m.next().captured(1), use);
        }
    }
    return scan;
}

QString where(const Use &use)
{
    return use.file + QLatin1Char(':') + QString::number(use.line);
}

// The icon drawn at 32 x 32: how many pixels are not transparent.
int paintedPixels(const QIcon &icon)
{
    const QImage image = icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
    int painted = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            painted += qAlpha(image.pixel(x, y)) > 0;
    return painted;
}

QImage rendered(const QIcon &icon)
{
    return icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
}

} // namespace

class TestBuiltinIcons : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        const QString source = qEnvironmentVariable("KWB_SOURCE_DIR");
        QVERIFY2(!source.isEmpty(), "KWB_SOURCE_DIR is not set");
        m_scan = scanSources(source + QStringLiteral("/src"));
        // The scan reads what it is meant to: names in both forms.
        QVERIFY2(m_scan.lookupLiterals > 10, "no theme-icon lookups with a literal name found");
        QVERIFY2(m_scan.ownLiterals > 10, "no zel_ icon names found");
        useBuiltinIcons();
    }

    void cleanup()
    {
        DGuiApplicationHelper::instance()->setThemeType(DGuiApplicationHelper::LightType);
    }

    void everyUsedNameIsDrawnInBothSets()
    {
        QStringList missing;
        for (auto it = m_scan.names.cbegin(); it != m_scan.names.cend(); ++it) {
            for (const bool dark : {false, true}) {
                const QString path = builtinIconFolder(dark) + QLatin1Char('/') + it.key() + QStringLiteral(".svg");
                if (!QFile::exists(path))
                    missing << path + QStringLiteral(" (asked for at ") + where(it.value()) + QLatin1Char(')');
                else if (paintedPixels(QIcon(path)) == 0)
                    missing << path + QStringLiteral(" draws nothing");
            }
        }
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char('\n'))));
    }

    void namesCompletedAtRunTimeHaveDrawings()
    {
        const QStringList drawn = QDir(builtinIconFolder(false)).entryList({QStringLiteral("*.svg")});
        for (auto it = m_scan.prefixes.cbegin(); it != m_scan.prefixes.cend(); ++it) {
            const bool found = std::any_of(drawn.cbegin(), drawn.cend(),
                                           [&](const QString &file) { return file.startsWith(it.key()); });
            QVERIFY2(found, qPrintable(QStringLiteral("no drawing named ") + it.key() + QStringLiteral("… (") +
                                       where(it.value()) + QLatin1Char(')')));
        }
    }

    void embeddedPathsExist()
    {
        for (auto it = m_scan.resourcePaths.cbegin(); it != m_scan.resourcePaths.cend(); ++it)
            QVERIFY2(QFile::exists(QLatin1Char(':') + it.key()),
                     qPrintable(QLatin1Char(':') + it.key() + QStringLiteral(" at ") + where(it.value())));
    }

    // The lookup the code uses finds our drawing, of the set the theme type calls for,
    // also for an icon made before the theme type changed.
    void themeLookupFindsTheDrawingOfTheThemeType()
    {
        QVERIFY2(!m_scan.names.isEmpty(), "nothing scanned");
        auto *helper = DGuiApplicationHelper::instance();
        helper->setThemeType(DGuiApplicationHelper::LightType);
        QMap<QString, QIcon> made;
        QStringList wrong;
        for (auto it = m_scan.names.cbegin(); it != m_scan.names.cend(); ++it) {
            const QIcon icon = QIcon::fromTheme(it.key());
            made.insert(it.key(), icon);
            const QString path = builtinIconFolder(false) + QLatin1Char('/') + it.key() + QStringLiteral(".svg");
            if (icon.isNull() || rendered(icon) != rendered(QIcon(path)))
                wrong << it.key() + QStringLiteral(" (light)");
        }
        helper->setThemeType(DGuiApplicationHelper::DarkType);
        for (auto it = made.cbegin(); it != made.cend(); ++it) {
            const QString path = builtinIconFolder(true) + QLatin1Char('/') + it.key() + QStringLiteral(".svg");
            const QImage dark = rendered(QIcon(path));
            if (rendered(it.value()) != dark || rendered(QIcon::fromTheme(it.key())) != dark)
                wrong << it.key() + QStringLiteral(" (dark)");
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral(", "))));
    }

    // The installed desktop entry names an icon that the base theme "hicolor" then has:
    // the program's own drawing, found by the theme lookup alone.
    void productIconInstalledIntoTheTheme()
    {
        const QString hicolorIndex = QStringLiteral("/usr/share/icons/hicolor/index.theme");
        if (!QFile::exists(hicolorIndex))
            KWB_SKIP("the base icon theme hicolor is not installed here (no /usr/share/icons/hicolor/index.theme)");
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QString failure = KwbTest::installComponent(root.path(), QStringLiteral("desktop"));
        QVERIFY2(failure.isEmpty(), qPrintable(failure));

        QFile entry(root.path() + qEnvironmentVariable("KWB_APPLICATIONS_DIR") + QStringLiteral("/kavlin-wine-builder.desktop"));
        QVERIFY2(entry.open(QIODevice::ReadOnly | QIODevice::Text), qPrintable(entry.fileName()));
        QString iconName;
        for (const QByteArray &line : entry.readAll().split('\n')) {
            if (line.startsWith("Icon="))
                iconName = QString::fromUtf8(line.mid(5)).trimmed();
        }
        QCOMPARE(iconName, QStringLiteral("kavlin-wine-builder"));

        const QString themeName = QIcon::themeName();
        const QStringList searchPaths = QIcon::themeSearchPaths();
        const QStringList fallbackPaths = QIcon::fallbackSearchPaths();
        QIcon::setThemeName(QStringLiteral("hicolor"));
        QIcon::setThemeSearchPaths({root.path() + qEnvironmentVariable("KWB_ICONS_DIR"), QStringLiteral("/usr/share/icons")});
        QIcon::setFallbackSearchPaths({});
        const QIcon installed = QIcon::fromTheme(iconName);
        const bool found = !installed.isNull() && rendered(installed) == rendered(QIcon(builtinIconFolder(false) +
                                                                                          QStringLiteral("/kavlin-wine-builder.svg")));
        QIcon::setThemeSearchPaths(searchPaths);
        QIcon::setFallbackSearchPaths(fallbackPaths);
        QIcon::setThemeName(themeName);
        QVERIFY(found);
    }

private:
    Scan m_scan;
};

QTEST_MAIN(TestBuiltinIcons)
#include "tst_builtinicons.moc"
