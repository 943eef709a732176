/*
 * Checks how checking a component pulls in and locks what it needs, then how the list view, the
 * status texts and the import dialog present such a model. The dependency cases feed makeModel() a
 * small table, check "A" or another row, and read the outcome by component name through
 * isEnabled() and tip(). The lookup given to the model counts its calls in m_asked, which lets the
 * cases check that no component is asked about twice. makeModel() clears that count, so it speaks
 * for the latest model only.
 */
#include <offlinecomponentsdialog.h>
#include <offlinecomponentslistview.h>
#include <offlinecomponentsmodel.h>

#include <QAbstractButton>

#include <QApplication>
#include <QHash>
#include <QSignalSpy>
#include <QtTest>

// The checkable component list on a table of dependencies, without the backend.
class TestOfflineComponentsList : public QObject
{
    Q_OBJECT

    QHash<QString, int> m_asked;

    // A model with the rows in the given order and each component's direct dependencies;
    // counts how often each component's dependencies are asked for.
    OfflineComponentsModel *makeModel(const QStringList &rows, const QHash<QString, QStringList> &deps)
    {
        // Owned by the test object, so a model outlives the case and any view on the case's stack.
        auto *model = new OfflineComponentsModel(this);
        m_asked.clear();
        // Set before the first row is added, so the model can ask at any time. The table is
        // captured by value because callers pass temporaries, while the lookup runs later.
        model->setDependencyLookup([this, deps](const QString &name) {
            ++m_asked[name];
            // A component without an entry gets an empty list, which ends the chain there.
            return deps.value(name);
        });
        for (const QString &row : rows)
            model->addComponent(row);
        return model;
    }

    // Gives false for a name without a row too, the same answer as for a locked one.
    static bool isEnabled(OfflineComponentsModel *model, const QString &name)
    {
        for (int row = 0; row < model->rowCount(); ++row) {
            if (model->componentNameAt(row) == name)
                return model->item(row, 0)->isEnabled();
        }
        return false;
    }

    static QString tip(OfflineComponentsModel *model, const QString &name)
    {
        return model->componentData(name, Qt::ToolTipRole).toString();
    }

private Q_SLOTS:
    void chainChecksAndLocksItsDependencies()
    {
        OfflineComponentsModel *model = makeModel({"A", "B", "C"}, {{"A", {"B"}}, {"B", {"C"}}});
        // Made before the check, since a spy records only what is emitted after it.
        QSignalSpy counts(model, &OfflineComponentsModel::checkedCountChanged);
        model->setComponentChecked("A", true);
        for (const char *name : {"A", "B", "C"})
            QVERIFY2(model->isComponentChecked(name), name);
        QVERIFY(isEnabled(model, "A"));
        QVERIFY(!isEnabled(model, "B"));
        QVERIFY(!isEnabled(model, "C"));
        QCOMPARE(tip(model, "B"), QStringLiteral("Component is needed by A"));
        // The tip names the direct dependant: C is held by B, although it was A that the case
        // checked.
        QCOMPARE(tip(model, "C"), QStringLiteral("Component is needed by B"));
        // One signal for each row that became checked, the last carrying the total of 3.
        QCOMPARE(counts.size(), 3);
        QCOMPARE(counts.last().first().toInt(), 3);

        // Unchecking unlocks the direct dependency only, and unchecks nothing else.
        model->setComponentChecked("A", false);
        QVERIFY(!model->isComponentChecked("A"));
        QVERIFY(model->isComponentChecked("B"));
        QVERIFY(isEnabled(model, "B"));
        QCOMPARE(tip(model, "B"), QString());
        QVERIFY(model->isComponentChecked("C"));
        // B is still checked and needs C, so C stays locked. The count falls from 3 to 2 because
        // only A went.
        QVERIFY(!isEnabled(model, "C"));
        QCOMPARE(model->checkedCount(), 2);

        // A locked row does not change; each component's dependencies were asked once.
        model->setComponentChecked("C", false);
        QVERIFY(model->isComponentChecked("C"));
        QCOMPARE(m_asked, (QHash<QString, int>{{"A", 1}, {"B", 1}, {"C", 1}}));
    }

    void cyclesAndMissingDependencies_data()
    {
        // Every row of the table starts by checking A; "checked" and "locked" list what must hold
        // afterwards.
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QStringList>("edges"); // "X>Y": X needs Y
        QTest::addColumn<QStringList>("checked");
        QTest::addColumn<QStringList>("locked");
        // B needs A as well, but the component the user checked stays unlocked; otherwise each
        // would lock the other and neither could be unchecked.
        QTest::newRow("two-cycle") << QStringList{"A", "B"} << QStringList{"A>B", "B>A"} << QStringList{"A", "B"}
                                   << QStringList{"B"};
        QTest::newRow("self") << QStringList{"A"} << QStringList{"A>A"} << QStringList{"A"} << QStringList{};
        QTest::newRow("three-cycle") << QStringList{"A", "B", "C"} << QStringList{"A>B", "B>C", "C>A"}
                                     << QStringList{"A", "B", "C"} << QStringList{"B", "C"};
        // X has no row in the list, so the walk ends there and B stays unchecked, although the
        // table says X needs it.
        QTest::newRow("missing") << QStringList{"A", "B"} << QStringList{"A>X", "X>B"} << QStringList{"A"}
                                 << QStringList{};
        // D is reached through both B and C, yet it counts once, for a total of 4, and is asked
        // about once.
        QTest::newRow("diamond") << QStringList{"A", "B", "C", "D"} << QStringList{"A>B", "A>C", "B>D", "C>D"}
                                 << QStringList{"A", "B", "C", "D"} << QStringList{"B", "C", "D"};
    }
    void cyclesAndMissingDependencies()
    {
        QFETCH(QStringList, rows);
        QFETCH(QStringList, edges);
        QFETCH(QStringList, checked);
        QFETCH(QStringList, locked);
        QHash<QString, QStringList> deps;
        // "A>B" is split at the sign into A and B. Edges with the same left side gather in one
        // list, so "A>B" and "A>C" give A the dependencies B and C.
        for (const QString &edge : edges)
            deps[edge.section('>', 0, 0)] << edge.section('>', 1, 1);
        OfflineComponentsModel *model = makeModel(rows, deps);
        model->setComponentChecked("A", true);
        for (const QString &row : rows) {
            QCOMPARE(model->isComponentChecked(row), checked.contains(row));
            QCOMPARE(isEnabled(model, row), !locked.contains(row));
        }
        QCOMPARE(model->checkedCount(), checked.size());
        // Only components that were asked about have an entry, so rows the walk never reached are
        // not required to appear.
        for (auto it = m_asked.constBegin(); it != m_asked.constEnd(); ++it)
            QVERIFY2(it.value() == 1, qPrintable(it.key()));
    }

    void headerFollowsAndDrivesTheRows()
    {
        OfflineComponentsListView view;
        view.resize(480, 300);
        OfflineComponentsModel *model = makeModel({}, {{"B", {"A"}}});
        // Attached while still empty, so the view has to notice the rows that are added later.
        view.attachModel(model);
        view.setEmptyText("Nothing here");
        view.show();
        QVERIFY(view.isEmptyVisible());
        QVERIFY(view.checkHeader()->isHidden());

        model->addComponent("A");
        model->addComponent("B");
        QVERIFY(!view.isEmptyVisible());
        QCOMPARE(view.checkHeader()->checkState(), Qt::Unchecked);
        model->setComponentChecked("A", true);
        // One of two rows is checked, hence the middle state. The click that follows must lead
        // from it to all checked, not to none.
        QCOMPARE(view.checkHeader()->checkState(), Qt::PartiallyChecked);

        // A click on the header's box checks every row; B's dependency A comes first, so it
        // is locked again by B.
        QSignalSpy clicked(view.checkHeader(), &OfflineComponentsHeaderView::headerCheckBoxClicked);
        // Mouse events of an item view's header arrive at its viewport, so the click is sent
        // there.
        QTest::mouseClick(view.checkHeader()->viewport(), Qt::LeftButton, {}, view.checkHeader()->checkBoxRect().center());
        QCOMPARE(clicked.size(), 1);
        QVERIFY(model->isComponentChecked("A") && model->isComponentChecked("B"));
        QCOMPARE(view.checkHeader()->checkState(), Qt::Checked);
        QVERIFY(!isEnabled(model, "A"));
        // A second click unchecks and unlocks every row.
        QTest::mouseClick(view.checkHeader()->viewport(), Qt::LeftButton, {}, view.checkHeader()->checkBoxRect().center());
        // A is locked by B when this click arrives, and a locked row ignores
        // setComponentChecked(). The header therefore has to get past the lock, or A would stay
        // checked.
        QVERIFY(!model->isComponentChecked("A") && !model->isComponentChecked("B"));
        QVERIFY(isEnabled(model, "A") && isEnabled(model, "B"));
        QCOMPARE(view.checkHeader()->checkState(), Qt::Unchecked);

        // A press on a row's check box toggles the component with its dependencies.
        const QRect box = view.visualRect(model->index(1, 0));
        // A press without a release is enough, so the toggle must not wait for the button to come
        // up. Row 1 is B, which brings A along.
        QTest::mousePress(view.viewport(), Qt::LeftButton, {}, box.center());
        QVERIFY(model->isComponentChecked("B") && model->isComponentChecked("A"));

        // Both rows are checked at this point, so clearing must also take the count back to 0, and
        // the text set before any row existed must show again.
        model->clearComponents();
        QVERIFY(view.isEmptyVisible());
        QCOMPARE(view.emptyText(), QStringLiteral("Nothing here"));
        QCOMPARE(model->checkedCount(), 0);
    }

    void statusTexts()
    {
        QCOMPARE(exportStatusText("downloading", "45%"), QStringLiteral("Downloading 45%"));
        QCOMPARE(exportStatusText("running", QString()), QStringLiteral("Exporting"));
        QCOMPARE(exportStatusText("ok", QString()), QStringLiteral("Exported"));
        QCOMPARE(exportStatusText("failed", QString()), QStringLiteral("Failed"));
        // A status without a text of its own gives an empty string. "downloading" is such a status
        // for an import, though not for an export.
        QCOMPARE(exportStatusText("queued", QString()), QString());
        QCOMPARE(importStatusText("downloading"), QString());
        QCOMPARE(importStatusText("running"), QStringLiteral("Importing"));
        QCOMPARE(importStatusText("ok"), QStringLiteral("Imported"));
    }

    // With nothing chosen, Import can do nothing: it looks disabled (not in the colour of
    // the recommended button) and its tool tip says what to do first.
    void importWithNothingChosen()
    {
        OfflineComponentsImportDialog dialog(QStringLiteral("bottle"));
        dialog.show();
        // Buttons are fetched by position; the text check that follows makes sure position 1 is
        // still Import.
        QAbstractButton *import = dialog.getButton(1);
        QCOMPARE(import->text(), QStringLiteral("Import"));
        QVERIFY(!import->isEnabled());
        QCOMPARE(import->toolTip(), QStringLiteral("Choose the exported components with \"Select Manually\" first"));
        // Pixels of the highlight colour: the recommended button's text while it can be pressed.
        const QColor highlight = import->palette().color(QPalette::Active, QPalette::Highlight);
        auto highlighted = [&highlight](const QImage &image) {
            int count = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    const QColor c = image.pixelColor(x, y);
                    // The three channel differences must add up to less than 60, which lets in
                    // smoothed edges of the letters: 20 + 20 + 19 counts, 20 + 20 + 20 does not.
                    if (qAbs(c.red() - highlight.red()) + qAbs(c.green() - highlight.green())
                            + qAbs(c.blue() - highlight.blue()) < 60)
                        ++count;
                }
            return count;
        };
        QCOMPARE(highlighted(import->grab().toImage()), 0);
        dialog.model()->addComponent(QStringLiteral("vcrun2019"));
        dialog.model()->setComponentChecked(QStringLiteral("vcrun2019"), true);
        // Checked without waiting, so the button must follow the model within the call that checks
        // the component.
        QVERIFY(import->isEnabled());
        QVERIFY(import->toolTip().isEmpty());
        // Any number above zero will do, since the count depends on the font and its rendering.
        QVERIFY(highlighted(import->grab().toImage()) > 0);
    }
};

QTEST_MAIN(TestOfflineComponentsList)
#include "tst_offlinecomponentslist.moc"
