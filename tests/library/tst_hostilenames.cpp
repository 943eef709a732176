// Names that a bottle, a program or the catalogue controls, shown where the program shows
// names: the My Apps page (against the real daemon on the test's private bus), the launch
// banner, the property dialog, a catalogue tile, a message box and floating messages. A
// name that looks like markup must show as written: Qt's rich text would load the
// pictures it names from any path. Every name below names a pipe, which a witness thread
// holds open for writing: the open of a reader anywhere in the program wakes it up.
#include "applocalview.h"
#include "appitemwidget.h"
#include "apppropertydlg.h"
#include "libraryfixture.h"

#include <catalogue/appstoreitemdelegate.h>
#include <catalogue/appstoreitemmodel.h>
#include <catalogue/storeappgrid.h>
#include <launch/run/appitemwidgetui.h>
#include <launch/run/wineexelaunchbanner.h>
#include <widgets/networkimage.h>
#include <widgets/searchwidgets.h>

#include <gui/dtooltip.h>
#include <widget/ddialog.h>
#include <widget/dlabel.h>
#include <widget/dmessagemanager.h>

#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QPainter>
#include <QStandardItem>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QToolTip>
#include <QtTest>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A named pipe with a writer waiting for readers. opened() tells whether anyone opened it
// for reading; the writer closes at once each time (and waits for the next reader), so a
// reader sees an empty file and nothing hangs.
class PipeWitness
{
public:
    explicit PipeWitness(const QString &path)
        : m_path(QFile::encodeName(path))
    {
        m_ready = ::mkfifo(m_path.constData(), 0600) == 0;
        if (m_ready)
            start();
    }
    ~PipeWitness() { stop(); }

    bool isReady() const { return m_ready; }
    bool opened() const { return m_opened; }

    // Lets the waiting writer go, and starts a new one.
    void restart()
    {
        stop();
        m_opened = false;
        start();
    }

private:
    void start()
    {
        m_stopping = false;
        m_writer = std::thread([this] {
            while (!m_stopping) {
                const int fd = ::open(m_path.constData(), O_WRONLY | O_CLOEXEC);
                if (fd < 0)
                    return;
                if (!m_stopping)
                    m_opened = true;
                ::close(fd);
            }
        });
    }
    void stop()
    {
        if (!m_writer.joinable())
            return;
        m_stopping = true;
        // A reader that does not wait wakes the writer up; it stays open until the writer
        // has seen that it is to stop.
        const int fd = ::open(m_path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        m_writer.join();
        if (fd >= 0)
            ::close(fd);
    }

    QByteArray m_path;
    bool m_ready = false;
    std::thread m_writer;
    std::atomic_bool m_stopping{false};
    std::atomic_bool m_opened{false};
};

// What a tool tip shows: its text as it is, or, when Qt takes it for markup, the text of
// that markup (read without laying it out, so without loading a picture).
QString shownTip(const QString &tip)
{
    return Qt::mightBeRichText(tip) ? QTextDocumentFragment::fromHtml(tip).toPlainText() : tip;
}

bool isRich(const QLabel *label)
{
    return label->textFormat() == Qt::RichText
        || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
}

// Every label below `root` (and `root` itself) that holds `name` shows it as plain text;
// false when none holds it.
bool labelsShowPlainly(QWidget *root, const QString &name)
{
    QList<QLabel *> labels = root->findChildren<QLabel *>();
    if (auto *self = qobject_cast<QLabel *>(root))
        labels << self;
    bool found = false;
    for (QLabel *label : qAsConst(labels)) {
        if (!label->text().contains(name))
            continue;
        found = true;
        if (isRich(label)) {
            qWarning().noquote() << "shown as markup:" << label->objectName() << label->accessibleName() << label->text();
            return false;
        }
    }
    return found;
}

// Paints the widget and its children, and lays out every label's text, as showing does.
void render(QWidget *widget)
{
    for (QLabel *label : widget->findChildren<QLabel *>())
        label->sizeHint();
    widget->grab();
    QCoreApplication::processEvents();
}

// Shows the tool tip for real over the widget and paints it.
void showTip(QWidget *widget, const QString &tip)
{
    QToolTip::showText(widget->mapToGlobal(QPoint(2, 2)), tip, widget);
    QTRY_VERIFY(QToolTip::isVisible());
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (top->inherits("QTipLabel") && top->isVisible())
            render(top);
    }
    QToolTip::hideText();
}

const QString bottle = QStringLiteral("hostile");

} // namespace

class TestHostileNames : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    std::unique_ptr<PipeWitness> m_witness;
    QString m_pipe;
    QStringList m_names;
    SearchWidget *m_search = nullptr;
    AppLocalView *m_page = nullptr;

    static QString uuidOf(int row) { return QStringLiteral("22222222-0000-4000-8000-%1").arg(row + 1, 12, 10, QChar('0')); }

    AppItemWidget *tileOf(const QString &uuid) const
    {
        for (AppItemWidget *tile : m_page->tiles())
            if (tile->programUuid() == uuid)
                return tile;
        return nullptr;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_pipe = m_dir.filePath("pipe.png");
        m_witness = std::make_unique<PipeWitness>(m_pipe);
        QVERIFY(m_witness->isReady());
        const QString img = QStringLiteral("<img src=\"%1\">").arg(m_pipe);
        m_names = QStringList{
            img,
            QStringLiteral("Setup ") + img + QStringLiteral(" 2"),
            QStringLiteral("<b>x</b>"),
            QStringLiteral("<a href=\"file:///etc/passwd\">Help</a>"),
            QStringLiteral("&lt;img src=\"%1\"&gt;").arg(m_pipe),
            QStringLiteral("<img src=\"file://%1\" width=\"9000\" height=\"9000\">").arg(m_pipe),
        };
        QJsonObject programs;
        for (int row = 0; row < m_names.size(); ++row) {
            // The file's name carries the picture too: the icon's tool tip shows it.
            const QString path = QStringLiteral("C:\\Program Files\\") + m_names.at(row) + QStringLiteral(".exe");
            programs.insert(uuidOf(row), LibraryFixture::program(uuidOf(row), m_names.at(row), path));
        }
        QVERIFY(LibraryFixture::writeBottle(bottle, programs));
        m_search = new SearchWidget;
        m_page = LibraryFixture::openLibraryPage(m_search);
        QVERIFY(m_page);
    }

    void cleanupTestCase()
    {
        delete m_page;
        delete m_search;
        m_witness.reset();
    }

    // After each surface: nothing read the pipe (the next surface starts afresh).
    void cleanup()
    {
        const bool opened = m_witness->opened();
        if (opened)
            m_witness->restart();
        QVERIFY2(!opened, "a name's picture was loaded");
    }

    void surfaces_data()
    {
        QTest::addColumn<int>("row");
        for (int row = 0; row < 6; ++row)
            QTest::addRow("name %d", row) << row;
    }

    // My Apps: the tile's name and its icon's tool tip.
    void myAppsTile_data() { surfaces_data(); }
    void myAppsTile()
    {
        QFETCH(int, row);
        const QString name = m_names.at(row);
        AppItemWidget *tile = nullptr;
        QTRY_VERIFY((tile = tileOf(uuidOf(row))) != nullptr);
        QCOMPARE(tile->name(), name);
        render(m_page);
        QVERIFY(labelsShowPlainly(tile, name));
        // The name in bold, then the file's name.
        const QString tip = tile->ui()->icon->toolTip();
        QVERIFY2(shownTip(tip).startsWith(name), qPrintable(tip));
        QVERIFY2(shownTip(tip).endsWith(name + QStringLiteral(".exe")), qPrintable(tip));
        showTip(tile->ui()->icon, tip);
    }

    // The launch banner: the program's name, the launching message and a failure reason.
    void launchBanner_data() { surfaces_data(); }
    void launchBanner()
    {
        QFETCH(int, row);
        const QString name = m_names.at(row);
        WineExeLaunchBanner banner;
        banner.setAppName(name);
        banner.setMessage(QStringLiteral("Launching %1...").arg(name));
        banner.show();
        render(&banner);
        QVERIFY(labelsShowPlainly(&banner, name));
        QCOMPARE(banner.appNameText(), name);
        banner.showFailed(false, QStringLiteral("%1 is not a Windows program.").arg(name));
        render(&banner);
        QVERIFY(labelsShowPlainly(&banner, name));
    }

    // The property dialog: its title, the name and the path.
    void propertyDialog_data() { surfaces_data(); }
    void propertyDialog()
    {
        QFETCH(int, row);
        const QString name = m_names.at(row);
        AppPropertyDlg dialog;
        dialog.setInfo(name, QStringLiteral("C:\\") + name + QStringLiteral(".exe"), QString(), "1.0 MB", "2024-01-01");
        dialog.show();
        render(&dialog);
        QVERIFY(labelsShowPlainly(&dialog, name));
        QVERIFY(labelsShowPlainly(dialog.nameLabel(), name));
        QVERIFY(labelsShowPlainly(dialog.pathLabel(), name));
        QCOMPARE(dialog.nameLabel()->text(), name);
    }

    // A catalogue tile: name, version and brief drawn from pieces and from the filled
    // template, whose labels show them; the brief's tool tip carries the description.
    void catalogueTile_data() { surfaces_data(); }
    void catalogueTile()
    {
        QFETCH(int, row);
        const QString name = m_names.at(row);
        OpenAPI::ToluClientAppInfo info;
        info.setAppName(name);
        info.setPackageVersion(name);
        info.setBriefInfo(name);
        info.setDescInfo(QStringLiteral("About ") + name);
        info.setRecommend(1);
        QWidget window;
        AppStoreItemListView list(&window);
        window.resize(800, 600);
        window.show();
        list.storeModel()->appendRow(AppStoreViewUtils::createStoreItem(info));
        const QModelIndex index = list.storeModel()->index(0, 0);
        render(&window);
        QImage painted(364, 96, QImage::Format_ARGB32_Premultiplied);
        QStyleOptionViewItem option;
        option.initFrom(list.viewport());
        option.rect = QRect(QPoint(0, 0), painted.size());
        for (const bool fromTemplate : {false, true}) {
            QPainter painter(&painted);
            if (fromTemplate)
                list.storeDelegate()->paintFromTemplate(&painter, option, index);
            else
                list.storeDelegate()->paint(&painter, option, index);
        }
        std::unique_ptr<QWidget> tile(list.storeDelegate()->createTemplateWidget());
        list.storeDelegate()->updateTemplateWidget(tile.get(), index);
        tile->show();
        render(tile.get());
        auto *ui = tile->findChild<StoreAppItemUI *>();
        QVERIFY(ui);
        QVERIFY(labelsShowPlainly(ui->nameLabel, name));
        QVERIFY(labelsShowPlainly(ui->briefLabel, name));
        QVERIFY(labelsShowPlainly(ui->versionLabel, name));
        // Wrapped to the tip's width: lines may break anywhere, a word with a hyphen.
        static const QRegularExpression blanks(QStringLiteral("[\\s-]"));
        QCOMPARE(shownTip(ui->briefLabel->toolTip()).remove(blanks), QString(QStringLiteral("About ") + name).remove(blanks));
        showTip(ui->briefLabel, ui->briefLabel->toolTip());
    }

    // A message box naming the program, a floating message, and the tip of a label that
    // elides the name.
    void messages_data() { surfaces_data(); }
    void messages()
    {
        QFETCH(int, row);
        const QString name = m_names.at(row);
        QWidget window;
        window.resize(600, 400);
        window.show();
        AppItemWidget::showLaunchFailure(&window, name, QStringLiteral("%1 ended at once.").arg(name));
        auto *dialog = window.findChild<Lyr::Widget::DDialog *>("appitem_launch_error");
        QVERIFY(dialog);
        render(dialog);
        QVERIFY(labelsShowPlainly(dialog, name));
        QCOMPARE(dialog->message(), QStringLiteral("%1 ended at once.").arg(name));
        delete dialog;

        auto *floating = Lyr::Widget::DMessageManager::instance()->sendMessage(&window, QIcon(), name);
        QVERIFY(floating);
        render(floating);
        QVERIFY(labelsShowPlainly(floating, name));

        Lyr::Widget::DLabel elided(QStringLiteral("Program ") + name, &window);
        elided.setElideMode(Qt::ElideRight);
        elided.setFixedWidth(40);
        elided.show();
        QVERIFY(elided.isElided());
        QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), elided.mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(&elided, &help);
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(shownTip(QToolTip::text()), QStringLiteral("Program ") + name);
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (top->inherits("QTipLabel") && top->isVisible())
                render(top);
        }
        QToolTip::hideText();
    }

    // The witness sees a label that does read a name as markup: the checks above would
    // have caught a surface that loads the picture.
    void witnessSeesMarkup()
    {
        QLabel label;
        label.setTextFormat(Qt::AutoText);
        label.setText(m_names.first());
        label.show();
        render(&label);
        QTRY_VERIFY(m_witness->opened());
        m_witness->restart();
    }
};

QTEST_MAIN(TestHostileNames)
#include "tst_hostilenames.moc"
