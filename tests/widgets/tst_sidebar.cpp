// The sidebar's picture: its icons painted from the pictures shipped pre-drawn are what the
// drawings render, and a window about to be activated is painted as its activation leaves it.
#include <builtinicons.h>
#include <sidebarview.h>
#include <windowactivation.h>

#include <gui/dguiapplicationhelper.h>

#include <QDir>
#include <QScopeGuard>
#include <QStandardItemModel>
#include <QVBoxLayout>
#include <QtTest>

using Lyr::Gui::DGuiApplicationHelper;

namespace {

// A sidebar as the main window has it: a group with two pages, the first one selected.
struct Sidebar {
    explicit Sidebar(const QIcon &icon, QWidget *parent = nullptr)
        : view(parent)
    {
        auto *group = new QStandardItem(QStringLiteral("Community"));
        group->appendRow(new QStandardItem(icon, QStringLiteral("App Delivery")));
        group->appendRow(new QStandardItem(icon, QStringLiteral("Wish Wall")));
        model.appendRow(group);
        view.setModel(&model);
        view.expandAll();
        view.selectionModel()->select(model.index(0, 0, group->index()), QItemSelectionModel::Select);
        view.resize(170, 130);
    }
    QImage picture() { return view.grab().toImage(); }

    QStandardItemModel model;
    SidebarView view;
};

} // namespace

class TestSidebar : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Every icon the sidebar's pages take (its own pages' and the catalogue categories'), in
    // both theme types.
    void iconsAsDrawn_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("dark");
        QStringList names{QStringLiteral("zel_add_app"), QStringLiteral("zel_deliver_app"),
                          QStringLiteral("zel_app_wish"), QStringLiteral("zel_my_apps")};
        const QStringList drawings = QDir(QStringLiteral(":/icons/kavlin/builtin/light/icons"))
                                         .entryList({QStringLiteral("zel_category_*.svg")});
        QVERIFY(drawings.size() > 10);
        for (const QString &drawing : drawings)
            names << drawing.chopped(4);
        for (const QString &name : qAsConst(names)) {
            QTest::newRow(qPrintable(name + QStringLiteral(" light"))) << name << false;
            QTest::newRow(qPrintable(name + QStringLiteral(" dark"))) << name << true;
        }
    }

    // The icon comes from its shipped picture, and the sidebar painted with it, its rows
    // normal, selected and disabled, is pixel for pixel the sidebar painted with the drawing.
    void iconsAsDrawn()
    {
        QFETCH(QString, name);
        QFETCH(bool, dark);
        DGuiApplicationHelper::instance()->setThemeType(dark ? DGuiApplicationHelper::DarkType
                                                             : DGuiApplicationHelper::LightType);
        const auto light = qScopeGuard(
            [] { DGuiApplicationHelper::instance()->setThemeType(DGuiApplicationHelper::LightType); });
        QVERIFY(!BuiltinIcons::shippedPixmap(name, SideBarItemDelegate::IconPixels, 1.0).isNull());
        Sidebar shipped(BuiltinIcons::themeIconShippedAt(name, SideBarItemDelegate::IconPixels));
        Sidebar drawn(QIcon(BuiltinIcons::builtinPath(name, dark)));
        QCOMPARE(shipped.picture(), drawn.picture());
        shipped.view.setEnabled(false);
        drawn.view.setEnabled(false);
        QCOMPARE(shipped.picture(), drawn.picture());
    }

    // A window about to be activated shows from its first frame what its activation leaves;
    // once another window is active, it shows its inactive colours again.
    void paintedAsActivationLeavesIt()
    {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        Sidebar sidebar(QIcon(), &window);
        layout->addWidget(&sidebar.view);
        // Colours of an inactive window that its active colours do not share.
        QPalette palette = sidebar.view.palette();
        palette.setColor(QPalette::Inactive, QPalette::Text, Qt::red);
        palette.setColor(QPalette::Inactive, QPalette::HighlightedText, Qt::yellow);
        sidebar.view.setPalette(palette);
        window.resize(200, 160);

        const QImage inactive = sidebar.picture();
        WindowActivation::expect(&window);
        const QImage expected = sidebar.picture();
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        const QImage active = sidebar.picture();
        QVERIFY(active != inactive);
        QCOMPARE(expected, active);

        QWidget other;
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        QVERIFY(!window.isActiveWindow());
        QCOMPARE(sidebar.picture(), inactive);
    }
};

QTEST_MAIN(TestSidebar)
#include "tst_sidebar.moc"
