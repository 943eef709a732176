/*
 * Checks the plain rules behind a bottle's settings: which rows show, how text forms are read and
 * written, how names are filtered and ordered, and how debug output becomes lines and hints. The
 * tests call the rule functions directly with literal input and compare what comes back, with no
 * backend and no window. Where a slot has a twin ending in _data, the twin builds a table and Qt
 * Test then runs the slot once per row. Columns are found by name and type, so a renamed column
 * must be renamed in both slots. The class has no fields, so a test leaves nothing behind for the
 * next one.
 */
#include <bottlesettingsrules.h>
#include <componentsmodel.h>
#include <debugrunrules.h>
#include <diagnosis/winelogparser.h>
#include <overridemodels.h>
#include <programlaunchparams.h>
#include <wineparamsrules.h>

#include <kwbtest.h>

#include <QBuffer>
#include <QtTest>

using namespace BottleSettingsRules;

// Qt Test finds the tests through the meta-object: it calls the private slots in the order they
// are declared and treats those ending in _data as suppliers of rows. A new test therefore has to
// be a private slot without parameters.
class TestBottleSettingsRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The memory row has two columns because it can be shown without being forced on, as for
    // staging. The ntsync row follows the module alone for kavlin-ge-proton10, but for staging it
    // needs both module and package.
    void runnerRows_data()
    {
        QTest::addColumn<QString>("runner");
        QTest::addColumn<bool>("module");
        QTest::addColumn<bool>("package");
        QTest::addColumn<bool>("memRow");
        QTest::addColumn<bool>("memForced");
        QTest::addColumn<bool>("ntsyncRow");
        QTest::newRow("wine6 stable") << "kavlin-wine6-stable" << true << true << true << true << false;
        QTest::newRow("ge-proton10 with module") << "kavlin-ge-proton10" << true << false << false << false << true;
        QTest::newRow("ge-proton10 without module") << "kavlin-ge-proton10" << false << false << false << false << false;
        // Module and package are both present here and the ntsync row still stays hidden, so being
        // a GE-Proton runner is not enough to show it.
        QTest::newRow("other proton") << "ge-proton9-1" << true << true << false << false << false;
        QTest::newRow("staging, module and package") << "kavlin-wine-staging" << true << true << true << false << true;
        QTest::newRow("staging, module only") << "kavlin-wine-staging" << true << false << true << false << false;
        QTest::newRow("staging, package only") << "kavlin-wine-staging" << false << true << true << false << false;
        QTest::newRow("other runner") << "kavlin-wine10-stable" << true << true << true << false << false;
    }
    void runnerRows()
    {
        QFETCH(QString, runner);
        QFETCH(bool, module);
        QFETCH(bool, package);
        const RunnerRows rows = BottleSettingsRules::runnerRows(runner, module, package);
        // QTEST looks up the expected value in the column named second, which is why the three
        // expected columns are not fetched above.
        QTEST(rows.memRowVisible, "memRow");
        QTEST(rows.memForcedOn, "memForced");
        QTEST(rows.ntsyncRowVisible, "ntsyncRow");
    }

    void rendererRows()
    {
        // The two extra rows exclude each other: vulkan brings the choice of the discrete GPU,
        // opengl brings CPU rendering, and gdi brings neither.
        QVERIFY(BottleSettingsRules::rendererRows("vulkan").discreteGpuVisible);
        QVERIFY(!BottleSettingsRules::rendererRows("vulkan").cpuRenderingVisible);
        QVERIFY(BottleSettingsRules::rendererRows("opengl").cpuRenderingVisible);
        QVERIFY(!BottleSettingsRules::rendererRows("opengl").discreteGpuVisible);
        QVERIFY(!BottleSettingsRules::rendererRows("gdi").cpuRenderingVisible);
        QVERIFY(!BottleSettingsRules::rendererRows("gdi").discreteGpuVisible);
        // The rule takes the text shown to the user, not the stored key. "gl" is the key that
        // rendererTable maps to "opengl", so passed here it counts as unknown.
        QVERIFY(!BottleSettingsRules::rendererRows("gl").known);
    }

    void geProton()
    {
        // The name is found with or without a prefix before it, but letter case counts:
        // "GE-Proton9" is refused.
        QVERIFY(isGeProtonRunner("ge-proton9-1"));
        QVERIFY(isGeProtonRunner("kavlin-ge-proton10"));
        QVERIFY(!isGeProtonRunner("GE-Proton9"));
        QVERIFY(!isGeProtonRunner("kavlin-wine-staging"));
    }

    // Beside the runner's name: the Wine it holds.
    void runnerVersion_data()
    {
        QTest::addColumn<QString>("printed"); // what the runner's "wine --version" printed
        QTest::addColumn<QString>("shown");
        // The leading "wine-" turns into "Wine " and the bracketed part goes together with the
        // line break, which leaves "Wine 8.0". A suffix such as "-rc3" belongs to the version and
        // stays.
        QTest::newRow("Debian's Wine") << "wine-8.0 (Debian 8.0~repack-4)\n" << "Wine 8.0";
        QTest::newRow("a staging build") << "wine-9.0-rc3 (Staging)" << "Wine 9.0-rc3";
        // Text that does not start with "wine-" is passed on as it is, so the blank inside it does
        // not cut it short.
        QTest::newRow("another form") << "Proton 8.0-5" << "Proton 8.0-5";
        QTest::newRow("none") << "" << "";
    }
    void runnerVersion()
    {
        QFETCH(QString, printed);
        QFETCH(QString, shown);
        QCOMPARE(runnerVersionText(printed), shown);
    }

    void basicConfigDefaults()
    {
        // An empty object shows what absent keys mean: the discrete GPU and memory optimisation
        // count as on, CPU rendering and ntsync as off, and the DPI as 0. Bottles whose
        // configuration lacks these keys depend on those defaults.
        const BasicConfig empty = basicConfig(QJsonObject());
        QVERIFY(empty.discreteGpu);
        QVERIFY(empty.memOptimized);
        QVERIFY(!empty.cpuRendering);
        QVERIFY(!empty.ntsync);
        QCOMPARE(empty.dpi, 0);
        const BasicConfig xp = basicConfig(QJsonObject{
            {"Windows", "winxp64"},
            {"Parameters", QJsonObject{{"discrete_gpu", false}, {"custom_dpi", 144}, {"renderer", "gl"}}}});
        // The stored "winxp64" is read as "winxp", the same key that keyForText finds for "Windows
        // XP" below. Without this folding the value would not match that entry of the table.
        QCOMPARE(xp.windows, QStringLiteral("winxp"));
        QVERIFY(!xp.discreteGpu);
        QCOMPARE(xp.dpi, 144);
        // The configuration keeps the key "gl" while the window shows "opengl". The table is used
        // in both directions, here from key to text and below from text to key.
        QCOMPARE(rendererTable().value(xp.renderer), QStringLiteral("opengl"));
        QCOMPARE(keyForText(windowsVersionTable(), "Windows XP"), QStringLiteral("winxp"));
        QCOMPARE(keyForText(rendererTable(), "opengl"), QStringLiteral("gl"));
    }

    void dxvkVersions()
    {
        const QStringList names{"dxvk-1.10.3", "dxvk-2.3", "dxvk-async-2.0", "DXVK-2.1", "dxvk-gplasync-1.9"};
        // Support for version 2 lets the whole list through in its given order.
        QCOMPARE(dxvkVersionsFor(names, DxvkSupportResult::Supportv2), names);
        // Support for version 1 drops dxvk-2.3 and dxvk-async-2.0 and keeps the order of the rest.
        // The upper-case DXVK-2.1 is expected to stay, so ignoring letter case in the filter would
        // change this result.
        QCOMPARE(dxvkVersionsFor(names, DxvkSupportResult::Supportv1),
                 (QStringList{"dxvk-1.10.3", "DXVK-2.1", "dxvk-gplasync-1.9"}));
        // The first list leads in its own order, then come the entries of the second that are not
        // there yet: b, a, then c and d. Sorting the result or appending blindly would fail here.
        QCOMPARE(componentChoices({"b", "a"}, {"a", "c", "b", "d"}), (QStringList{"b", "a", "c", "d"}));
    }

    void programOrder()
    {
        // QJsonObject keeps its keys sorted, so a, b, c is the order in which the programs come
        // out when nothing is put first.
        const QJsonObject programs{{"a", QJsonObject{{"id", "a"}}},
                                   {"b", QJsonObject{{"id", "b"}}},
                                   {"c", QJsonObject{{"id", "c"}}}};
        auto ids = [](const QList<QJsonObject> &list) {
            QStringList out;
            for (const QJsonObject &o : list)
                out << o.value("id").toString();
            return out;
        };
        QCOMPARE(ids(orderedPrograms(programs, QString())), (QStringList{"a", "b", "c"}));
        // The named program changes places with the first one, so a ends up where c was. Moving c
        // to the front and shifting the others would give c, a, b instead.
        QCOMPARE(ids(orderedPrograms(programs, "c")), (QStringList{"c", "b", "a"}));
        // An id that no program has leaves the order alone.
        QCOMPARE(ids(orderedPrograms(programs, "zzz")), (QStringList{"a", "b", "c"}));
    }

    void envsText()
    {
        QCOMPARE(ProgramLaunchParams::envsText(QJsonObject()), QString());
        QCOMPARE(ProgramLaunchParams::envsText(QJsonObject{{"B", "two words"}, {"A", "say \"hi\"\\"}}),
                 QStringLiteral("A=\"say \\\"hi\\\"\\\\\" B=\"two words\""));
    }

    void droppedFiles()
    {
        // The files really exist on disk, so that notes.txt can be refused for its ending alone
        // and missing.exe for not being there.
        QTemporaryDir dir;
        for (const char *name : {"setup.EXE", "tool.msi", "run.bat", "notes.txt"}) {
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        const QList<QUrl> urls{QUrl::fromLocalFile(dir.filePath("setup.EXE")), QUrl::fromLocalFile(dir.filePath("tool.msi")),
                               QUrl::fromLocalFile(dir.filePath("run.bat")), QUrl::fromLocalFile(dir.filePath("notes.txt")),
                               QUrl::fromLocalFile(dir.filePath("missing.exe")), QUrl("https://example.org/a.exe")};
        // Three of the six URLs count: setup.EXE, since the ending is compared without regard to
        // case, tool.msi and run.bat. The text file, the missing file and the web address fall
        // away.
        QCOMPARE(droppedExecutables(urls).size(), 3);
    }

    // The environment grammar: what the text form of a program's environment means.
    void environmentGrammar_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QVariantMap>("expected");
        // An error does not empty the result: the flag reports that some part was bad, while the
        // good assignments are kept, as in the row "digit first".
        QTest::addColumn<bool>("error");
        QTest::newRow("plain and quoted") << "A=1 B=\"x y\" C='p q'"
                                          << QVariantMap{{"A", "1"}, {"B", "x y"}, {"C", "p q"}} << false;
        // A name may not start with a digit, so 1A=x is dropped and flagged, yet D=z behind it is
        // still read.
        QTest::newRow("digit first") << "1A=x D=z" << QVariantMap{{"D", "z"}} << true;
        QTest::newRow("minus first") << "-A=x" << QVariantMap{} << true;
        QTest::newRow("minus inside") << "MY-VAR=y" << QVariantMap{{"MY-VAR", "y"}} << false;
        // Up to the equals sign a blank belongs to the name, so this is one bad name, "A B", and
        // not an empty A followed by B=1.
        QTest::newRow("blank in name") << "A B=1" << QVariantMap{} << true;
        QTest::newRow("name alone") << "  NAME" << QVariantMap{{"NAME", ""}} << false;
        QTest::newRow("name and equals") << "NAME=" << QVariantMap{{"NAME", ""}} << false;
        // A value without a name yields no entry. On its own it is not an error, but with a pair
        // behind it the flag is set, as the next row shows.
        QTest::newRow("value without name") << "=v" << QVariantMap{} << false;
        QTest::newRow("value without name, then a pair") << "=v A=1" << QVariantMap{{"A", "1"}} << true;
        QTest::newRow("backslash before blank") << "A=x\\ B" << QVariantMap{{"A", "x\\"}, {"B", ""}} << false;
        QTest::newRow("joined parts") << "A=a\"b c\"d" << QVariantMap{{"A", "ab cd"}} << false;
        // A backslash is dropped only before a quote or another backslash. In C the text \\\x
        // gives \\x: the first two make one backslash, and the third stays because x needs no
        // escape.
        QTest::newRow("escapes") << "A=\\\"q\\\" B=\"t\\\\u\" C=\\\\\\x" << QVariantMap{{"A", "\"q\""}, {"B", "t\\u"}, {"C", "\\\\x"}}
                                 << false;
        // A tab separates assignments just as a blank does, and the second A replaces the first.
        QTest::newRow("tab separated, later wins") << "A=1\tA=2" << QVariantMap{{"A", "2"}} << false;
        QTest::newRow("unicode name") << QString::fromUtf8("名字_1=值") << QVariantMap{{QString::fromUtf8("名字_1"), QString::fromUtf8("值")}} << false;
        // A quote that is not closed runs to the end of the text and is not reported as an error.
        QTest::newRow("unclosed quote") << "A=\"open end" << QVariantMap{{"A", "open end"}} << false;
    }
    void environmentGrammar()
    {
        QFETCH(QString, text);
        QFETCH(QVariantMap, expected);
        bool error = false;
        const QMap<QString, QString> parsed = WineParamsRules::parseEnvironmentVariables(text, &error);
        // The result is copied into a QVariantMap because the expected column has that type, and
        // QCOMPARE needs the same type on both sides.
        QVariantMap got;
        for (auto it = parsed.begin(); it != parsed.end(); ++it)
            got.insert(it.key(), it.value());
        QCOMPARE(got, expected);
        QTEST(error, "error");
    }

    // Values with quotes, backslashes and tabs survive the text form the window writes.
    void environmentRoundTrip()
    {
        // These values hold what the grammar treats specially or might split at: backslashes,
        // quotes, tabs, blanks, line breaks and a no-break space. A new special character in
        // envsText or the parser belongs in this list.
        const QJsonObject envs{{"PATHLIKE", "C:\\dir\\sub"}, {"QUOTED", "say \"hi\""}, {"TABBED", "a\tb"},
                               {"SPACED", "x y"}, {"EMPTY", ""}, {"MY-VAR", "1"},
                               {"LINES", "one\ntwo"}, {"NBSP", QString::fromUtf8("a\u00a0b")}};
        // Starts as true so that the check below also proves that the parser clears the flag on
        // success, instead of merely leaving it alone.
        bool error = true;
        const QMap<QString, QString> parsed =
            WineParamsRules::parseEnvironmentVariables(ProgramLaunchParams::envsText(envs), &error);
        QVERIFY(!error);
        // The size is compared as well because value() returns an empty string for a missing key,
        // so the loop alone would not notice if EMPTY were lost.
        QCOMPARE(parsed.size(), envs.size());
        for (auto it = envs.begin(); it != envs.end(); ++it)
            QCOMPARE(parsed.value(it.key()), it.value().toString());
    }

    void channelPresets()
    {
        // "+win" is in both texts and comes out once, the blank after the comma is ignored, and
        // the merged channels are sorted.
        QCOMPARE(WineParamsRules::mergePreset("+d3d, +win", "+win,+x11drv,+event"),
                 QStringLiteral("+d3d,+event,+win,+x11drv"));
        // The marks run parallel to wineChannelPresets(): the mark at index i belongs to the
        // preset at index i. The loop below relies on this to turn marks back into names.
        const QList<bool> marks = WineParamsRules::markedPresets("+file,+ntdll,+d3d");
        QStringList marked;
        for (int i = 0; i < marks.size(); ++i) {
            if (marks.at(i))
                marked << WineParamsRules::wineChannelPresets().at(i).first;
        }
        QCOMPARE(marked, QStringList({"File Logs", "Game Graphics"}));
        QVERIFY(!WineParamsRules::markedPresets(QString()).contains(true));
    }

    void overrideModes_data()
    {
        QTest::addColumn<QString>("value");
        // The index is the position of the mode in the list of choices. Long and short spellings
        // are both understood, so "native" gives 0 and "b" gives 1.
        QTest::addColumn<int>("index");
        QTest::newRow("builtin,native") << "builtin,native" << 3;
        QTest::newRow("native") << "native" << 0;
        QTest::newRow("n,b") << "n,b" << 2;
        QTest::newRow("b") << "b" << 1;
        QTest::newRow("empty") << "" << 4;
        // A value that is not recognised falls back to index 2, the same as "n,b", whether it has
        // one part or two. An empty value is a choice of its own, index 4.
        QTest::newRow("other") << "x" << 2;
        QTest::newRow("two other parts") << "x,y" << 2;
    }
    void overrideModes()
    {
        QFETCH(QString, value);
        QTEST(OverrideRules::overrideModeIndex(value), "index");
        // In the other direction an index outside the list gives "n", so a bad index still yields
        // a usable value.
        QCOMPARE(OverrideRules::overrideModeValue(99), QStringLiteral("n"));
    }

    // The replacement fonts offered: one entry per family, by the name fontconfig knows,
    // although the font database names a family of several foundries once per foundry.
    void replacementFamilies_data()
    {
        QTest::addColumn<QStringList>("families");
        QTest::addColumn<QStringList>("leaveOut");
        QTest::addColumn<QStringList>("offered");
        // Both foundry tags are cut off, which leaves C059 twice. The second is dropped and the
        // order of the list is kept.
        QTest::newRow("one family of two foundries")
            << QStringList{"Arial", "C059 [UKWN]", "C059 [urw]", "DejaVu Sans"} << QStringList()
            << QStringList{"Arial", "C059", "DejaVu Sans"};
        QTest::newRow("a foundry tag with a blank, and the plain name as well")
            << QStringList{"Nimbus Sans [URW ]", "Nimbus Sans", "Nimbus Sans [urw]"} << QStringList()
            << QStringList{"Nimbus Sans"};
        // Names are compared without regard to case, and the spelling that comes first is the one
        // offered.
        QTest::newRow("names differing in letter case only")
            << QStringList{"Noto Sans", "noto sans"} << QStringList() << QStringList{"Noto Sans"};
        // The tag is cut before the name is compared with the names to leave out. Comparing first
        // would let the tagged spelling through.
        QTest::newRow("own symbol font left out, also by a tagged name")
            << QStringList{"Kavlin Wine Icons [UKWN]", "Kavlin Wine Icons", "WenQuanYi Micro Hei"}
            << QStringList{"Kavlin Wine Icons"} << QStringList{"WenQuanYi Micro Hei"};
        // Brackets count as a foundry tag only at the end of the name.
        QTest::newRow("brackets inside a name stay")
            << QStringList{"Font [Beta] Sans"} << QStringList() << QStringList{"Font [Beta] Sans"};
        // Cutting here would leave an empty family name, so the text is kept whole.
        QTest::newRow("a name that is only a tag stays") << QStringList{"[x]"} << QStringList() << QStringList{"[x]"};
    }
    void replacementFamilies()
    {
        QFETCH(QStringList, families);
        QFETCH(QStringList, leaveOut);
        QTEST(OverrideRules::uniqueFontFamilies(families, leaveOut), "offered");
        QCOMPARE(OverrideRules::plainFontFamily(QStringLiteral("P052 [urw]")), QStringLiteral("P052"));
    }

    // Core DLLs cannot be overridden in any spelling; the embedded lists are complete.
    void embeddedLists()
    {
        // Letter case and surrounding blanks are ignored, and an ending other than .dll, as in
        // gphoto2.ds, is part of the name.
        for (const char *name : {"ntdll", "NTDLL", "Kernel32", "gphoto2.ds", " user32 "})
            QVERIFY2(OverrideRules::isBuiltinOnlyDll(name), name);
        // The whole name has to match: "ntdll2" is not caught although it starts with a core DLL's
        // name, and an empty name is not on the list.
        for (const char *name : {"d3d9", "D3D9", "", "ntdll2"})
            QVERIFY2(!OverrideRules::isBuiltinOnlyDll(name), name);
        // The exact counts here and below make a truncated or doubled list fail. They have to be
        // changed together with the lists.
        QCOMPARE(OverrideRules::builtinDllNames().size(), 591);
        QVERIFY(std::is_sorted(OverrideRules::builtinDllNames().cbegin(), OverrideRules::builtinDllNames().cend()));
        const QStringList fonts = OverrideRules::windowsFontNames();
        QCOMPARE(fonts.size(), 172);
        // A Chinese name at the front makes a list read in the wrong encoding fail even when its
        // count is right.
        QCOMPARE(fonts.first(), QString::fromUtf8("微软雅黑"));
        QCOMPARE(OverrideRules::defaultFontReplacements().size(), 8);
    }

    // Components with their DLLs from the index, localised descriptions, name order.
    void componentCatalogue()
    {
        const QByteArray dependency = R"({"xinput": {"Description": "XInput", "Description_zh_CN": "手柄",
                                          "dlls": ["xinput"]},
                                          "d3dx9": {"Description": "D3DX9"}})";
        // The index maps each DLL to the components that bring it, and readComponents turns that
        // round. "other" has no entry in the first text, so it does not become a third component.
        const QByteArray index = R"({"xinput1_3": ["xinput"], "xinput1_1": ["xinput", "other"],
                                     "xinput": ["xinput"], "d3dx9_43": ["d3dx9"]})";
        const auto components = ComponentsModel::readComponents(dependency, index, "en_US");
        QCOMPARE(components.size(), 2);
        QCOMPARE(components.at(0).name, QStringLiteral("d3dx9"));
        // The description of d3dx9 lists no DLLs, so this one can come only from the index.
        QCOMPARE(components.at(0).dlls, QStringList({"d3dx9_43"}));
        QCOMPARE(components.at(1).description, QStringLiteral("XInput"));
        // "xinput" is named in both texts and appears once; the DLLs are sorted by name.
        QCOMPARE(components.at(1).dlls, QStringList({"xinput", "xinput1_1", "xinput1_3"}));
        QCOMPARE(ComponentsModel::readComponents(dependency, index, "zh_CN").at(1).description,
                 QString::fromUtf8("手柄"));
        // Text that is not JSON gives an empty catalogue, even with a good index beside it.
        QVERIFY(ComponentsModel::readComponents("not json", index, "en_US").isEmpty());
        QCOMPARE(ComponentsModel::formatByteSize(512), QStringLiteral("512.00B"));
        // Units step by 1024 and two decimals are always printed: 1536 / 1024 = 1.50.
        QCOMPARE(ComponentsModel::formatByteSize(1536), QStringLiteral("1.50KB"));
        QCOMPARE(ComponentsModel::formatByteSize(3.25 * 1024 * 1024 * 1024), QStringLiteral("3.25GB"));
    }

    void debugLines_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("shown");
        // The kinds go into the table as int, so the enum needs no meta-type of its own.
        const int skip = int(DebugRunRules::LineKind::Skip), error = int(DebugRunRules::LineKind::Error),
                  normal = int(DebugRunRules::LineKind::Normal);
        QTest::newRow("err class") << "0024:err:module:import_dll Library msvbvm60.dll not found" << error
                                   << "0024:err:module:import_dll Library msvbvm60.dll not found";
        QTest::newRow("trace class") << "0024:trace:seh:dispatch_exception code=c0000005" << skip << "";
        QTest::newRow("fixme class") << "0024:fixme:ntdll:NtQuerySystemInformation" << normal
                                     << "0024:fixme:ntdll:NtQuerySystemInformation";
        QTest::newRow("blanks only") << "   \t " << skip << "";
        // The colour codes are removed first and the blanks around the text after that. The line
        // has no Wine class, so it counts as an error because of its wording.
        QTest::newRow("colours") << "\x1b[31m  ERROR: broken \x1b[0m" << error << "ERROR: broken";
    }
    void debugLines()
    {
        QFETCH(QString, line);
        // classifyLine also changes the line it is given, into the text to show. The comparison
        // with "shown" therefore has to come after this call.
        QTEST(int(DebugRunRules::classifyLine(line)), "kind");
        // A skipped trace line is not shown, so what the call leaves in it is not checked.
        if (QTest::currentDataTag() != QLatin1String("trace class"))
            QTEST(line, "shown");
    }

    // A running program's output arrives in pieces that can end inside a line or inside a
    // character: the pane gets whole lines only, so a line is neither split in two (its
    // second half would lose its error colour, a ":trace:" half would show) nor garbled.
    void debugOutputWholeLines()
    {
        QBuffer output;
        output.open(QIODevice::ReadWrite);
        // A QBuffer has one position for reading and writing. Each piece is written at the end and
        // the position put back, so that the next read goes on where the last one stopped, as with
        // a process.
        auto arrive = [&output](const QByteArray &piece) {
            const qint64 at = output.pos();
            output.seek(output.size());
            output.write(piece);
            output.seek(at);
        };
        const QByteArray accented = QString::fromUtf8("é").toUtf8();
        arrive("0024:err:module:import_dll Library msvb");
        // Without a line break nothing is handed out, and the started line stays in the device
        // until its rest has arrived.
        QCOMPARE(DebugRunRules::readWholeLines(&output), QString());
        arrive("vm60.dll not found\n0024:tra");
        QCOMPARE(DebugRunRules::readWholeLines(&output),
                 QStringLiteral("0024:err:module:import_dll Library msvbvm60.dll not found\n"));
        // é takes two bytes in UTF-8 and this piece ends after the first. Decoding what is there
        // at once would spoil the character.
        arrive("ce:seh:dispatch\ncaf" + accented.left(1));
        QCOMPARE(DebugRunRules::readWholeLines(&output), QStringLiteral("0024:trace:seh:dispatch\n"));
        arrive(accented.mid(1) + " ends without a line break");
        QCOMPARE(DebugRunRules::readWholeLines(&output), QString());
        // With true as second argument the rest is handed out although no line break ends it;
        // otherwise a last line without one would be lost.
        QCOMPARE(DebugRunRules::readWholeLines(&output, true), QString::fromUtf8("café ends without a line break"));
        // The length is given because the data holds a zero byte, at which a plain literal would
        // end: 5 bytes for "kept" and its break, 1 zero, 7 for "binary" and its break.
        arrive(QByteArray("kept\n\0binary\n", 13));
        QCOMPARE(DebugRunRules::readWholeLines(&output), QStringLiteral("kept\n"));
        // Text from the zero byte on is dropped but still taken from the device, so it cannot turn
        // up in a later read.
        QCOMPARE(output.bytesAvailable(), 0);
    }

    void debugVariable()
    {
        const QString full = QStringLiteral("WINEDEBUG=err+all,fixme+all,trace+process,+pid,+tid,trace+seh,+text,warn+file");
        QCOMPARE(DebugRunRules::debugVariable(QString(), "kavlin-wine10-stable"), full);
        // For this runner the default channels come without warn+file; the comma before it remains
        // and is part of the expected text.
        QCOMPARE(DebugRunRules::debugVariable(QString(), "kavlin-ge-proton10"),
                 QStringLiteral("WINEDEBUG=err+all,fixme+all,trace+process,+pid,+tid,trace+seh,+text,"));
        // Channels given by the user replace the default list as a whole, whatever the runner.
        QCOMPARE(DebugRunRules::debugVariable("+d3d", "kavlin-ge-proton10"), QStringLiteral("WINEDEBUG=+d3d"));
    }

    // The hints of a run that lacks a font, and the fix that turns its link green.
    void fontHintsAndFixedLink()
    {
        DebugRunRules::RunFindings findings;
        findings.flags = MissingFont;
        findings.fonts = QStringList{"simsun.ttc", "msyh.ttc"};
        const QString hints = DebugRunRules::buildHints(findings, {});
        // The link carries the missing files after "fonts:", joined by colons, so the names can be
        // taken from the link itself.
        QVERIFY(hints.contains("fonts:simsun.ttc:msyh.ttc"));
        // The placeholder stays in the text here; buildHints does not put a path in its place.
        QVERIFY(hints.contains("{drive_c}/windows/Fonts"));
        QVERIFY(!hints.contains("component:"));
        // buildHints returns just the list items, while markHintLinkFixed works on the whole page,
        // so the page is put around them first.
        const QString html = "<html><body><ul>" + hints + "</ul></body></html>";
        // The link is found by its id, which must be the one buildHints writes. The new text takes
        // the place of the old, as the last of the three checks shows.
        const QString fixed = DebugRunRules::markHintLinkFixed(html, "fix-fonts-a", "Missing fonts has been fixed", "");
        QVERIFY(fixed.contains("Missing fonts has been fixed"));
        QVERIFY(fixed.contains("color: green;"));
        QVERIFY(!fixed.contains("Try to fix the missing fonts"));
        // An id that is not on the page leaves the page exactly as it was.
        QCOMPARE(DebugRunRules::markHintLinkFixed(html, "no-such-id", "x", ""), html);
        QVERIFY(DebugRunRules::buildHints({}, {}).isEmpty());
    }

    void stagingSuggestion_data()
    {
        QTest::addColumn<int>("flags");
        QTest::addColumn<bool>("pending");
        QTest::addColumn<QString>("runner");
        QTest::addColumn<bool>("launched");
        QTest::addColumn<bool>("suggest");
        // Staging is suggested when the program did not start or crashed. A missing component,
        // pending hints or a runner that is already staging each rule it out, even when the
        // program did not start.
        QTest::newRow("not started") << 0 << false << "kavlin-wine10-stable" << false << true;
        QTest::newRow("started, no crash") << 0 << false << "kavlin-wine10-stable" << true << false;
        QTest::newRow("started, crash") << int(ProgramCrash) << false << "kavlin-wine10-stable" << true << true;
        QTest::newRow("missing component") << int(MissingComponent) << false << "kavlin-wine10-stable" << false << false;
        QTest::newRow("hints pending") << 0 << true << "kavlin-wine10-stable" << false << false;
        QTest::newRow("already staging") << 0 << false << "kavlin-wine-staging" << false << false;
    }
    void stagingSuggestion()
    {
        QFETCH(int, flags);
        QFETCH(bool, pending);
        QFETCH(QString, runner);
        QFETCH(bool, launched);
        const QStringList choices{"kavlin-wine10-stable", "kavlin-wine-staging"};
        QTEST(DebugRunRules::shouldSuggestStagingRunner(flags, pending, runner, choices, launched), "suggest");
        // Without a staging runner among the choices there is nothing to suggest, so the answer is
        // no for every row. launched is false here because that is the case that would otherwise
        // suggest one.
        QVERIFY(!DebugRunRules::shouldSuggestStagingRunner(flags, pending, runner, {"kavlin-wine10-stable"}, false));
    }

    // Font names from a log go into the bottle's fonts folder only as plain file names.
    void missingFontLinks()
    {
        QTemporaryDir bottle;
        // From drive_c/windows/Fonts the name "../../escape.ttc" would lead to drive_c/escape.ttc,
        // the path checked below. The other two bad names are a hidden file and one with a folder
        // in it.
        const QStringList linked =
            DebugRunRules::linkMissingFonts(bottle.path(), {"simsun.ttc", "../../escape.ttc", ".hidden", "a/b.ttf"});
        // A link needs a font on this machine to point to. Without one the list is empty for a
        // reason that says nothing about the names.
        if (linked.isEmpty())
            KWB_SKIP("no Chinese font on this machine");
        QCOMPARE(linked, QStringList({"simsun.ttc"}));
        QVERIFY(QFileInfo(bottle.filePath("drive_c/windows/Fonts/simsun.ttc")).isSymLink());
        QVERIFY(!QFileInfo::exists(bottle.filePath("drive_c/escape.ttc")));

        // A bottle whose Windows folder a program swapped for a link: no link is made
        // where it leads.
        QTemporaryDir swapped;
        QTemporaryDir outside;
        QVERIFY(QDir().mkpath(swapped.filePath("drive_c")));
        QVERIFY(QFile::link(outside.path(), swapped.filePath("drive_c/windows")));
        // This point is reached only where simsun.ttc could be linked above, so the empty list
        // here comes from the swapped folder and not from a lack of fonts.
        QCOMPARE(DebugRunRules::linkMissingFonts(swapped.path(), {"simsun.ttc"}), QStringList());
        // Hidden and System are needed to see every kind of entry: QDir leaves out hidden files
        // and broken links by default.
        QVERIFY(QDir(outside.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System));
    }
};

// The rules need no window system, so a core application is enough and the tests run without a
// display.
QTEST_GUILESS_MAIN(TestBottleSettingsRules)
#include "tst_bottlesettingsrules.moc"
