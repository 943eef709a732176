/*
 * Builds a single page of sample widgets in fixed states and saves a picture of it for the light
 * and the dark theme. Each data row sets the style and theme first, then builds a new page, shows
 * it, waits for it to paint and grabs it. The sample content is made in code, from filled pixmaps
 * and small item models, so no image files are loaded. A row fails if the window is not exposed or
 * the picture cannot be written.
 */
#include <custombuttons.h>
#include <detailbuttons.h>
#include <frametableview.h>
#include <imagepickers.h>
#include <installerformwidgets.h>
#include <loadinglist.h>
#include <logswidget.h>
#include <networkimage.h>
#include <scorecontainer.h>
#include <searchwidgets.h>
#include <tableheaderview.h>
#include <sidebarview.h>
#include <tipswidgets.h>
#include <uploadedimage.h>

#include <kwbtest.h>

#include <gui/dguiapplicationhelper.h>
#include <widget/dstyle.h>

#include <QApplication>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>
#include <QtTest>

using Lyr::Gui::DGuiApplicationHelper;

// One page showing every shared widget, captured under a real X display once per theme.
// The pictures are kept under the build tree's "artifacts" folder for people to look at;
// they are not compared.
class TestWidgetGallery : public QObject
{
    Q_OBJECT

    static QWidget *box(const QString &title, QWidget *content)
    {
        // Adding the content to the layout makes the group its parent, so whoever owns the group
        // owns the content too.
        auto *group = new QGroupBox(title);
        auto *layout = new QVBoxLayout(group);
        layout->addWidget(content);
        return group;
    }

    // The returned page has no parent and belongs to the caller. Widgets created here without a
    // parent get one when a layout takes them in.
    static QWidget *buildPage()
    {
        auto *page = new QWidget;
        page->setWindowTitle("Shared widgets");
        // The grid has three columns. Header, search and buttons span all of them; the sidebar
        // fills the third column over rows 3 and 4, and the tip page takes the last two columns of
        // row 5.
        auto *grid = new QGridLayout(page);

        auto *header = new PageHeaderWidget;
        header->titleLabel->setText("Shared widgets");
        header->subTitleLabel->setText("Every widget of the program's pages, in one place");
        header->actionButton->setText("Action");
        grid->addWidget(header, 0, 0, 1, 3);
        auto *search = new SearchWidget;
        grid->addWidget(search, 1, 0, 1, 3);

        auto *buttons = new QWidget;
        auto *row = new QHBoxLayout(buttons);
        auto *push = new CustomPushbutton;
        push->setText("Push");
        push->setFlat(true);
        // No pointer is over the page during the capture, so the hover look is forced through the
        // members. The tool button below also gets an opacity of 0.5, a value between the two
        // ends.
        push->hovered = true;
        auto *tool = new CustomToolButton;
        tool->setText("Tool");
        tool->hovered = true;
        tool->opacity = 0.5f;
        auto *combo = new FlatComboBox;
        combo->addItems({"A flat combo box with a long text", "Second"});
        // The fixed width holds the box at 140 pixels however much room the long item text asks
        // for.
        combo->setFixedWidth(140);
        auto *iconButton = new CustomIconButton;
        iconButton->setText("Icon");
        auto *stars = new scoreContainer(nullptr, true, 3, 5);
        auto *highlight = new HightLightText("Rate this program");
        row->addWidget(push);
        row->addWidget(tool);
        row->addWidget(combo);
        row->addWidget(iconButton);
        row->addWidget(stars);
        row->addWidget(highlight);
        row->addWidget(new DetailControlButton);
        row->addWidget(new HelpHoverButton("Help text"));
        grid->addWidget(box("Buttons, stars, texts", buttons), 2, 0, 1, 3);

        auto *pickers = new QWidget;
        auto *pickRow = new QHBoxLayout(pickers);
        pickRow->addWidget(new AddImageButton);
        auto *editor = new AppEntryIconEditor;
        // A new QPixmap has undefined content, so it is filled before the icon is made from it.
        // The sidebar items and the table placeholder use the same pixmap.
        QPixmap icon(64, 64);
        icon.fill(QColor(0, 129, 255));
        editor->setIcon(QIcon(icon));
        pickRow->addWidget(editor);
        QPixmap shot(160, 90);
        shot.fill(QColor(240, 160, 40));
        auto *uploading = new UploadedImage(shot, pickers);
        // Two images share one picture, so the uploading and failed looks can be compared side by
        // side.
        uploading->setUploadProgress(60);
        auto *failed = new UploadedImage(shot, pickers);
        failed->setUploadFailed();
        pickRow->addWidget(uploading);
        pickRow->addWidget(failed);
        auto *image = new NetworkImageLabel;
        image->setFixedSize(64, 64);
        image->setLoading(true);
        pickRow->addWidget(image);
        grid->addWidget(box("Pictures", pickers), 3, 0);

        auto *logs = new LogsWidget;
        // Four lines, each with a different LogLineState, put the state styles next to each other.
        logs->appendLog("Creating the bottle", LogLineState::Ok);
        logs->appendLog("Installing vcredist2015", LogLineState::Waiting);
        logs->appendLog("Downloading fonts failed", LogLineState::Failed);
        logs->appendLog("plain line without a state", LogLineState::None);
        logs->setMinimumHeight(110);
        grid->addWidget(box("Log view", logs), 3, 1);

        auto *sidebar = new SidebarView;
        // A view does not own the model it is given, so the sidebar is made the model's parent and
        // deletes it along with itself.
        auto *sideModel = new QStandardItemModel(sidebar);
        auto *group = new QStandardItem("Catalogue");
        group->appendRow(new QStandardItem(QIcon(icon), "Games"));
        group->appendRow(new QStandardItem(QIcon(icon), "Office"));
        sideModel->appendRow(new QStandardItem(QIcon(icon), "My Apps"));
        sideModel->appendRow(group);
        sidebar->setModel(sideModel);
        // Expanding and selecting come after setModel, since both work on the rows the view has at
        // that moment. Index (0, 0) is "My Apps", which was appended before the group.
        sidebar->expandAll();
        sidebar->setCurrentIndex(sideModel->index(0, 0));
        sidebar->setFixedWidth(180);
        grid->addWidget(box("Sidebar", sidebar), 3, 2, 2, 1);

        auto *form = new QWidget;
        auto *formLayout = new QVBoxLayout(form);
        auto *files = new FileSelectWidget;
        files->setMinimumHeight(150);
        formLayout->addWidget(files);
        auto *warning = new DependencyWarningWidget;
        warning->setText("Missing packages: <a href='#'>wine32</a>");
        warning->setAlert(true);
        warning->setClosable(true);
        formLayout->addWidget(warning);
        auto *links = new LinksContainer;
        for (const char *name : {"wine32", "fonts-wqy", "mono-runtime", "winetricks"})
            links->addLink(name);
        formLayout->addWidget(links);
        grid->addWidget(box("Installer form", form), 4, 0);

        auto *frame = new FrameTableView;
        // Three columns and no rows: the table has headers but no data, the situation the
        // placeholder text is meant for.
        auto *model = new QStandardItemModel(0, 3);
        model->setHorizontalHeaderLabels({"Program", "Version", "State"});
        frame->setView(new QTableView, model);
        // Sections count from 0, so 2 is the "State" column.
        frame->headerView()->disableSectionClick(2);
        frame->setEmptyPlaceholder("No programs yet", QIcon(icon));
        frame->setMinimumHeight(150);
        grid->addWidget(box("Frame table view", frame), 4, 1);

        auto *list = new LoadingListView;
        auto *listModel = new QStandardItemModel(list);
        // The index starts at 0 and the label adds 1, giving "Catalogue item 1" to "Catalogue item
        // 4".
        for (int i = 0; i < 4; ++i)
            listModel->appendRow(new QStandardItem(QString("Catalogue item %1").arg(i + 1)));
        list->setModel(listModel);
        auto *footer = new LoadingWidget;
        footer->setFixedHeight(40);
        footer->start();
        list->setFooterWidget(footer);
        list->setLoading(true);
        grid->addWidget(box("Loading list", list), 5, 0);

        auto *tips = new NetworkErrorTipsWidget;
        grid->addWidget(box("Tip page", tips), 5, 1, 1, 2);
        return page;
    }

private Q_SLOTS:
    void screenshotPerTheme_data()
    {
        QTest::addColumn<int>("theme");
        QTest::addColumn<QString>("name");
        QTest::newRow("light") << int(DGuiApplicationHelper::LightType) << "widgets-light.png";
        QTest::newRow("dark") << int(DGuiApplicationHelper::DarkType) << "widgets-dark.png";
    }
    void screenshotPerTheme()
    {
        KWB_REQUIRE_X11();
        QFETCH(int, theme);
        QFETCH(QString, name);
        // QApplication takes ownership of the style and deletes the one it replaces, so each row
        // passes a new object. Style and theme are set before buildPage, so the widgets are
        // constructed under them.
        QApplication::setStyle(new Lyr::Widget::DStyle);
        DGuiApplicationHelper::instance()->setThemeType(DGuiApplicationHelper::ColorType(theme));
        // QVERIFY returns from the function on failure; the scoped pointer deletes the page on
        // that path as well.
        QScopedPointer<QWidget> page(buildPage());
        page->resize(1150, 980);
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.data()));
        QTest::qWait(200); // let layouts and the first paints settle
        const QPixmap picture = page->grab();
        QVERIFY(!picture.isNull());
        // KWB_BUILD_DIR has to be set for the run: an unset variable reads as an empty string,
        // which leaves just "/artifacts" as the folder.
        const QString dir = qEnvironmentVariable("KWB_BUILD_DIR") + QStringLiteral("/artifacts");
        // mkpath creates missing parent folders and also succeeds if the folder exists, so the
        // second row can reuse it. The format of the saved picture follows from the .png suffix.
        QVERIFY(QDir().mkpath(dir));
        QVERIFY(picture.save(dir + QLatin1Char('/') + name));
    }
};

QTEST_MAIN(TestWidgetGallery)
#include "tst_widgetgallery.moc"
