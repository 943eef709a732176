/*
 * Checks free helper functions for sizes, links, text wrapping, paths, SVG attributes, fonts and
 * the environment against fixed results. Qt Test runs initTestCase first, which builds the folders
 * and the link the path tests use, and runs a test with a _data partner once per row. The tests
 * share one temporary folder through path(), so the names they create in it must differ. Test
 * methods bear the names of the helpers, so the leading :: is needed: without it the call would
 * find the method itself.
 */
#include "commonhelpers.h"

#include "kwbtest.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QTemporaryDir>

class tst_CommonHelpers : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;

    // Joins the names only: nothing is created, and the result may name something that does not
    // exist.
    QString path(const QString &relative) const { return m_tmp.path() + QLatin1Char('/') + relative; }

private slots:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        QVERIFY(QDir().mkpath(path(QStringLiteral("pkg/app/bin"))));
        // The name extends "app", so a comparison of plain text prefixes would take this folder
        // for a part of pkg/app.
        QVERIFY(QDir().mkpath(path(QStringLiteral("pkg/app-2"))));
        QVERIFY(QDir().mkpath(path(QStringLiteral("program-1"))));
        QVERIFY(QDir().mkpath(path(QStringLiteral("program-12"))));
        // QFile::link takes the target first and the name of the link second.
        QVERIFY(QFile::link(path(QStringLiteral("program-1")), path(QStringLiteral("link-1"))));
    }

    void formatSize_data()
    {
        QTest::addColumn<quint64>("bytes");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero") << quint64(0) << "0B";
        QTest::newRow("below a KiB") << quint64(1023) << "1023B";
        QTest::newRow("one KiB") << quint64(1024) << "1KB";
        QTest::newRow("rounded") << quint64(1536) << "2KB";
        // The unit is chosen before rounding: 1048575 is below 1048576, so it stays in KB, and
        // 1048575 / 1024 = 1023.999 then rounds up to 1024.
        QTest::newRow("rounded after the unit") << quint64(1048575) << "1024KB";
        QTest::newRow("MiB") << quint64(1048576) << "1MB";
        // The cast comes first so that the product, 3221225472, is computed in 64 bits; it does
        // not fit an int.
        QTest::newRow("GiB") << quint64(3) * 1024 * 1024 * 1024 << "3GB";
        // 2^64 - 1 divided by 2^60 is just below 16 and rounds up to it.
        QTest::newRow("largest") << ~quint64(0) << "16EB";
    }
    void formatSize()
    {
        QFETCH(quint64, bytes);
        QFETCH(QString, expected);
        QCOMPARE(::formatSize(bytes), expected);
    }

    void htmlLink()
    {
        // The ampersand has to be escaped before the quotes; the other way round, &quot; would
        // turn into &amp;quot;.
        QCOMPARE(::htmlLink(QStringLiteral("Help"), QStringLiteral("https://example.org/?a=1&b=\"2\"")),
                 QStringLiteral("<a style=\"text-decoration: none;\" "
                                "href=\"https://example.org/?a=1&amp;b=&quot;2&quot;\">Help</a>"));
    }

    // Every ASCII character is 10 pixels wide, every other one 20.
    void wrapText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("expected");
        QTest::newRow("fits") << "abc" << 30 << "abc";
        // Three letters take 30 of 35 pixels and a fourth would need 40. The hyphen is added on
        // top of the measured width: "abc-" is 40 wide.
        QTest::newRow("inside a word") << "abcdefgh" << 35 << "abc-\ndef-\ngh";
        QTest::newRow("before a digit") << "abc1234" << 35 << "abc\n123\n4";
        // No hyphen is set where the next character is a blank, and the blank is kept: it opens
        // the second line and uses 10 of its 35 pixels.
        QTest::newRow("before a blank") << "abc def" << 35 << "abc\n de-\nf";
        QTest::newRow("chinese") << QString::fromUtf8("中文字符") << 35 << QString::fromUtf8("中\n文\n字\n符");
        // A line takes at least one character even if that is too wide, 20 against 15 here;
        // otherwise wrapping could not advance.
        QTest::newRow("character wider than the line") << QString::fromUtf8("中中") << 15 << QString::fromUtf8("中\n中");
    }
    void wrapText()
    {
        QFETCH(QString, text);
        QFETCH(int, width);
        QFETCH(QString, expected);
        const auto advance = [](QChar c) { return c.unicode() < 128 ? 10 : 20; };
        const QString wrapped = ::wrapText(text, advance, width);
        QCOMPARE(wrapped, expected);
    }

    void wrapTextWithWidgetFont()
    {
        QLabel label;
        const QString text = QStringLiteral("abcdefghijklmnopqrstuvwxyz");
        const int width = label.fontMetrics().horizontalAdvance(QStringLiteral("abcdefgh"));
        // The limit is inclusive: a text exactly as wide as the line is left alone.
        QCOMPARE(::wrapText(text, &label, label.fontMetrics().horizontalAdvance(text)), text);
        const QStringList lines = ::wrapText(text, &label, width).split(QLatin1Char('\n'));
        QVERIFY(lines.size() > 2);
        for (const QString &line : lines) {
            QString bare = line;
            // The hyphen is not counted against the width, so it is taken off before measuring.
            if (bare.endsWith(QLatin1Char('-')))
                bare.chop(1);
            QVERIFY2(label.fontMetrics().horizontalAdvance(bare) <= width, qPrintable(line));
        }
    }

    void isSubPath_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("expected");
        QTest::newRow("inside") << "program-1" << "program-1/app.exe" << true;
        QTest::newRow("itself") << "program-1" << "program-1" << true;
        QTest::newRow("trailing slash") << "program-1/" << "program-1/app.exe" << true;
        QTest::newRow("sibling extending the name") << "program-1" << "program-12/app.exe" << false;
        // Neither pkg/a nor pkg/ab exists, so the answer cannot depend on resolving existing
        // folders.
        QTest::newRow("missing sibling") << "pkg/a" << "pkg/ab/c.exe" << false;
        QTest::newRow("dot dot out") << "program-1" << "program-1/../program-12/x" << false;
        // The folder is given by its link and the file by the real path, so links must be resolved
        // before comparing.
        QTest::newRow("through a link") << "link-1" << "program-1/app.exe" << true;
        QTest::newRow("outside") << "program-1" << "/etc/passwd" << false;
        QTest::newRow("root") << "/" << "/etc/passwd" << true;
    }
    void isSubPath()
    {
        QFETCH(QString, folder);
        QFETCH(QString, path);
        QFETCH(bool, expected);
        // The fetched variable named path hides the method, hence this->path. Rows that start with
        // a slash are used as they are.
        const auto abs = [this](const QString &p) { return p.startsWith(QLatin1Char('/')) ? p : this->path(p); };
        QCOMPARE(::isSubPath(abs(folder), abs(path)), expected);
    }

    void packagedExeWinPath()
    {
        const QString folder = path(QStringLiteral("pkg/app"));
        QCOMPARE(::packagedExeWinPath(folder + QStringLiteral("/bin/x.exe"), folder, false),
                 QStringLiteral("C:\\app\\bin\\x.exe"));
        // With true the folders are dropped and the file lands directly under C:\; with false the
        // package folder's own name, app, is kept.
        QCOMPARE(::packagedExeWinPath(folder + QStringLiteral("/bin/x.exe"), folder, true), QStringLiteral("C:\\x.exe"));
        const QString sibling = path(QStringLiteral("pkg/app-2/x.exe"));
        // An expected message has to be announced before the call, and the test fails if it does
        // not come.
        QTest::ignoreMessage(QtWarningMsg, qPrintable(sibling + QStringLiteral(" is not in ") + folder));
        QCOMPARE(::packagedExeWinPath(sibling, folder, false), QString());
    }

    void setSvgAttributeRecursive()
    {
        QDomDocument doc;
        QVERIFY(doc.setContent(QStringLiteral(
            "<svg id=\"root\"><path id=\"a\"/><g><path id=\"b\"/><rect/></g></svg>")));
        // QDomElement is a handle on shared data, so changes made through root show up in doc.
        QDomElement root = doc.documentElement();
        ::setSvgAttributeRecursive(root, QStringLiteral("path"), QStringLiteral("fill"), QStringLiteral("red"),
                                   QStringLiteral("a"));
        // The id narrows only the element the call starts at; every path below is coloured.
        const QDomNodeList paths = doc.elementsByTagName(QStringLiteral("path"));
        QCOMPARE(paths.size(), 2);
        for (int i = 0; i < paths.size(); ++i)
            QCOMPARE(paths.at(i).toElement().attribute(QStringLiteral("fill")), QStringLiteral("red"));
        QVERIFY(!doc.elementsByTagName(QStringLiteral("rect")).at(0).toElement().hasAttribute(QStringLiteral("fill")));
        ::setSvgAttributeRecursive(root, QStringLiteral("svg"), QStringLiteral("fill"), QStringLiteral("blue"),
                                   QStringLiteral("other"));
        QVERIFY(!root.hasAttribute(QStringLiteral("fill")));
        ::setSvgAttributeRecursive(root, QStringLiteral("svg"), QStringLiteral("fill"), QStringLiteral("blue"),
                                   QStringLiteral("root"));
        QCOMPARE(root.attribute(QStringLiteral("fill")), QStringLiteral("blue"));
    }

    void linkFallbackFonts()
    {
        const QString prefix = path(QStringLiteral("bottle"));
        const QString fonts = prefix + QStringLiteral("/drive_c/windows/Fonts");
        QVERIFY(QDir().mkpath(fonts));
        QFile existing(fonts + QStringLiteral("/simsun.ttc"));
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.close();

        ::linkFallbackFonts(prefix, {QStringLiteral("simsun.ttc"), QStringLiteral("msyh.ttc"),
                                     QStringLiteral("../../escaped.ttc"), QStringLiteral(".."), QString()});
        // The existing empty file must survive; a font the bottle already has is not replaced.
        QVERIFY(!QFileInfo(fonts + QStringLiteral("/simsun.ttc")).isSymLink());
        // symLinkTarget reads the link itself, so the font need not be installed on the machine
        // running the test.
        QCOMPARE(QFileInfo(fonts + QStringLiteral("/msyh.ttc")).symLinkTarget(),
                 QStringLiteral("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"));
        // From drive_c/windows/Fonts, two steps up lead to drive_c, where this name would have
        // landed.
        QVERIFY(!QFileInfo(prefix + QStringLiteral("/drive_c/escaped.ttc")).isSymLink());
        // QDir::System is needed to list links whose target is missing. The two entries are
        // simsun.ttc and msyh.ttc; the names with dots and the empty one added nothing.
        QCOMPARE(QDir(fonts).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size(), 2);

        const QString bare = path(QStringLiteral("bare-bottle"));
        QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("where is fonts dir? ") + bare
                                                      + QStringLiteral("/drive_c/windows/Fonts")));
        ::linkFallbackFonts(bare, {QStringLiteral("msyh.ttc")});
        // A missing fonts folder is reported, not created.
        QVERIFY(!QFileInfo::exists(bare));

        // A folder on the way swapped for a link to a folder of the user's: nothing is
        // made there.
        const QString swapped = path(QStringLiteral("swapped-bottle"));
        const QString elsewhere = path(QStringLiteral("elsewhere"));
        QVERIFY(QDir().mkpath(elsewhere + QStringLiteral("/Fonts")));
        QVERIFY(QDir().mkpath(swapped + QStringLiteral("/drive_c")));
        QVERIFY(QFile::link(elsewhere, swapped + QStringLiteral("/drive_c/windows")));
        // drive_c/windows/Fonts does exist here when the link is followed, so a plain existence
        // check would not give this warning.
        QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("where is fonts dir? ") + swapped
                                                      + QStringLiteral("/drive_c/windows/Fonts")));
        ::linkFallbackFonts(swapped, {QStringLiteral("msyh.ttc")});
        QCOMPARE(QDir(elsewhere + QStringLiteral("/Fonts")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
                 QStringList());
    }

    void cLocaleEnvironment()
    {
        const QProcessEnvironment env = ::cLocaleEnvironment();
        QCOMPARE(env.value(QStringLiteral("LC_ALL")), QStringLiteral("en_US.UTF-8"));
        QCOMPARE(env.value(QStringLiteral("LANG")), QStringLiteral("en_US.UTF-8"));
        QCOMPARE(env.value(QStringLiteral("LANGUAGE")), QStringLiteral("en_US"));
        // HOME shows that the rest of the process environment is carried over.
        QCOMPARE(env.value(QStringLiteral("HOME")), qEnvironmentVariable("HOME"));
    }
};

// The QLabel needs a QApplication, which the guiless main does not create.
QTEST_MAIN(tst_CommonHelpers)
#include "tst_commonhelpers.moc"
