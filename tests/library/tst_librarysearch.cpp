// The library's search and the program list records, without widgets.
#include "programlistentry.h"

#include <QJsonDocument>
#include <QtTest>

// Each _data slot fills the table for the test of the same name, which passes every row to one
// function and compares the result. No state is kept between tests, so rows and tests can be added
// or moved freely.
class TestLibrarySearch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void match_data()
    {
        // A name is found when the keyword's characters occur in it in the same order, with gaps
        // allowed. "ned" takes N, e and d from "Note Editor"; "den" fails because no e follows the
        // d.
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("found");
        const QString wechat = QString::fromUtf8("微信");
        QTest::newRow("lower case") << "note" << "Note Editor" << true;
        QTest::newRow("upper case") << "NOTE" << "Note Editor" << true;
        QTest::newRow("subsequence") << "ned" << "Note Editor" << true;
        QTest::newRow("mixed case subsequence") << "NtEd" << "Note Editor" << true;
        QTest::newRow("order matters") << "den" << "Note Editor" << false;
        // The name counts in its pinyin form too: "weixin" has a w and later an x, so "wx" finds
        // it, while "xw" does not, as no w follows the x.
        QTest::newRow("pinyin initials") << "wx" << wechat << true;
        QTest::newRow("full pinyin") << "weixin" << wechat << true;
        QTest::newRow("pinyin in capitals") << "WX" << wechat << true;
        QTest::newRow("wrong initials") << "xw" << wechat << false;
        QTest::newRow("characters") << QString::fromUtf8("微") << wechat << true;
        QTest::newRow("characters in another order") << QString::fromUtf8("信微") << wechat << false;
        // Pinyin works one way: the name is converted for matching, but a keyword in characters
        // does not find its Latin spelling.
        QTest::newRow("characters never find Latin names") << QString::fromUtf8("微信") << "weixin" << false;
        QTest::newRow("mixed keyword") << QString::fromUtf8("KW音") << QString::fromUtf8("KW音箱") << true;
        // Every character of the keyword is literal.
        QTest::newRow("plus signs are literal") << "C++" << "C++ Kit" << true;
        // Read as a pattern, this keyword would match the C of "Calc".
        QTest::newRow("plus signs are no quantifier") << "C++" << "Calc" << false;
        QTest::newRow("dot is literal") << "." << "Notepad" << false;
        QTest::newRow("dot matches a dot") << "v1.2" << "Tool v1.2" << true;
        QTest::newRow("open parenthesis") << "(x" << "Foo (x86)" << true;
        QTest::newRow("lone bracket") << "[" << "Foo [beta]" << true;
        // Read as a pattern, "a?" would match any name, even without an a; taken literally it
        // needs a question mark.
        QTest::newRow("question mark") << "a?" << "Alpha" << false;
        QTest::newRow("backslash") << "\\" << "C:\\Tool" << true;
        QTest::newRow("empty name") << "a" << "" << false;
        // The character takes two UTF-16 units, which must be matched as one.
        QTest::newRow("characters outside the basic plane") << QString::fromUtf8("😀") << QString::fromUtf8("Fun 😀 Tool") << true;
        // Gaps do not reach across a line break. The next row is found because its second line
        // holds both letters.
        QTest::newRow("within one line") << "ab" << "a\nb" << false;
        QTest::newRow("on a later line") << "ab" << "a\nab" << true;
        QTest::newRow("folded case") << QString::fromUtf8("σ") << QString::fromUtf8("ΑΣ") << true;
    }

    void match()
    {
        QFETCH(QString, keyword);
        QFETCH(QString, name);
        QFETCH(bool, found);
        QCOMPARE(LibrarySearch(keyword).matches(name), found);
    }

    void pinyinForm_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("pinyin");
        // The converter writes "wei1xin4"; the tone digits 1 and 4 go, but the 3 that was in the
        // text stays. Stripping every digit from the result would lose it.
        QTest::newRow("tone digits removed, Latin kept") << QString::fromUtf8("微信3") << "weixin3";
        QTest::newRow("case kept") << QString::fromUtf8("KW音箱") << "KWyinxiang";
        // Only the basic block is converted.
        QTest::newRow("extension A stays") << QString::fromUtf8("㐀") << QString::fromUtf8("㐀");
        // The toolkit's converter does read this character, as "he1", so the limit to the basic
        // block is toPinyin's own.
        QTest::newRow("surrogate pair stays") << QString::fromUtf8("𠀀") << QString::fromUtf8("𠀀");
    }

    void pinyinForm()
    {
        QFETCH(QString, text);
        QFETCH(QString, pinyin);
        QCOMPARE(LibrarySearch::toPinyin(text), pinyin);
    }

    void fileName_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::newRow("windows") << "C:\\Program Files\\App\\app.exe" << "app.exe";
        QTest::newRow("linux") << "/opt/app/bin/app.exe" << "app.exe";
        // The path ends in two backslashes. Both are skipped before the last part is taken;
        // otherwise the name would be empty.
        QTest::newRow("trailing separators") << "C:\\Games\\\\" << "Games";
        // With no backslash to split at, the whole text comes back.
        QTest::newRow("slash in a windows path is no separator") << "C:/a/b.exe" << "C:/a/b.exe";
        QTest::newRow("root only") << "/" << "";
        QTest::newRow("empty") << "" << "";
    }

    void fileName()
    {
        QFETCH(QString, path);
        QFETCH(QString, name);
        QCOMPARE(fileNameOfPath(path), name);
    }

    void runningReport_data()
    {
        QTest::addColumn<QByteArray>("report");
        QTest::addColumn<QString>("expected"); // bottle=path|path;bottle=...
        // The bottles come out in key order, not in the report's: "b/2" precedes "b1" because the
        // slash sorts before the digit.
        QTest::newRow("two bottles") << QByteArray(R"({"b1":["C:\\a.exe"],"b/2":["/x/y.exe","C:\\z.exe"]})")
                                     << "b/2=/x/y.exe|C:\\z.exe;b1=C:\\a.exe";
        // An element that is not text becomes an empty path and keeps its place, hence nothing
        // before the bar.
        QTest::newRow("not text elements") << QByteArray(R"({"b":[1,"p"]})") << "b=|p";
        QTest::newRow("empty object") << QByteArray("{}") << "";
        // Output that cannot be used gives the same empty result as a report of no bottles, so
        // callers cannot tell the two apart.
        QTest::newRow("no JSON") << QByteArray("Traceback ...") << "";
        QTest::newRow("an array") << QByteArray(R"(["b"])") << "";
        QTest::newRow("nothing") << QByteArray() << "";
    }

    void runningReport()
    {
        QFETCH(QByteArray, report);
        QFETCH(QString, expected);
        const RunningPrograms running = parseRunningPrograms(report);
        QStringList parts;
        // Flattened to one text, so that a failure prints the whole result.
        for (auto it = running.begin(); it != running.end(); ++it)
            parts << it.key() + "=" + it.value().join('|');
        QCOMPARE(parts.join(';'), expected);
    }

    // The order of created times agrees with the general date parser: later is larger, and
    // a text that does not parse is below every valid time.
    void createdTimeOrder_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << "2024-01-02 03:04:05";
        // One second later, every field of the date and time changes. The order must still rise by
        // exactly one, which the digits simply read as one number would not do.
        QTest::newRow("last second of a year") << "2023-12-31 23:59:59";
        QTest::newRow("leap day") << "2024-02-29 12:00:00";
        QTest::newRow("no such day") << "2023-02-29 12:00:00";
        QTest::newRow("month 13") << "2024-13-01 00:00:00";
        QTest::newRow("hour 24") << "2024-01-01 24:00:00";
        QTest::newRow("letters") << "2024-0a-01 00:00:00";
        QTest::newRow("other form") << "2024/01/02 03:04:05";
        QTest::newRow("single-digit month") << "2024-1-02 03:04:05";
        QTest::newRow("trailing text") << "2024-01-02 03:04:05 UTC";
        QTest::newRow("empty") << "";
    }

    void createdTimeOrder()
    {
        QFETCH(QString, text);
        const QDateTime parsed = QDateTime::fromString(text, "yyyy-MM-dd HH:mm:ss");
        // The leading colons are needed: inside the class, the test slot of the same name hides
        // the free function.
        const qint64 order = ::createdTimeOrder(text);
        // Holds in both directions: a text the parser rejects must give the invalid value, and a
        // valid time must not.
        QCOMPARE(order == invalidCreatedTime, !parsed.isValid());
        if (!parsed.isValid())
            return;
        // One second later (by the parser) orders one step higher.
        const QString later = parsed.addSecs(1).toString("yyyy-MM-dd HH:mm:ss");
        QCOMPARE(::createdTimeOrder(later), order + 1);
    }

    void entryFromJson()
    {
        // The size is a number in the JSON but a text in the entry, and the unknown key "other"
        // does no harm.
        const ProgramListEntry full = ProgramListEntry::fromJsonText(
            R"({"name":"N","icon":"/i.png","size":2048,"created_time":"2024-01-02 03:04:05","stars":4,)"
            R"("bottle_name":"B","uuid":"U","path":"C:\\n.exe","other":1})");
        QCOMPARE(full.name, QString("N"));
        QCOMPARE(full.icon, QString("/i.png"));
        QCOMPARE(full.size, QString("2048"));
        QCOMPARE(full.created_time, QString("2024-01-02 03:04:05"));
        QCOMPARE(full.stars, 4);
        QCOMPARE(full.bottle_name, QString("B"));
        QCOMPARE(full.uuid, QString("U"));
        QCOMPARE(full.path, QString("C:\\n.exe"));

        // Text that is no JSON gives an entry with empty fields and zero stars rather than an
        // error, so an empty uuid is the sign of a failed read.
        const ProgramListEntry broken = ProgramListEntry::fromJsonText("not json");
        QVERIFY(broken.name.isEmpty() && broken.uuid.isEmpty());
        QCOMPARE(broken.stars, 0);
    }
};

// Runs with a core application alone, so code tested here must not need widgets or a display.
QTEST_GUILESS_MAIN(TestLibrarySearch)
#include "tst_librarysearch.moc"
