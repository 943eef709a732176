/*
 * Builds the pages shown while an application is packaged and after it has succeeded or failed.
 * The running page collects log text and can save it, the success page finds the built package and
 * opens it in the file manager, and the failure page shows a reason. The pages do not switch
 * between each other: they emit showLogs or shrinkLogs and leave that to whoever owns them. The
 * name and version given to the success page must be set before its package can be found.
 */
#include "packagingpages.h"
#include <widgets/builtinicons.h>

#include <widgets/bottlessetupicon.h>
#include <core/appsettings.h>
#include <core/desktopservices.h>
#include <safefiles.h>
#include <widgets/detailbuttons.h>
#include <widgets/logswidget.h>

#include <gui/dguiapplicationhelper.h>
#include <widget/dcommandlinkbutton.h>
#include <widget/ddialog.h>
#include <widget/dfontsizemanager.h>
#include <widget/dlabel.h>
#include <widget/dspinner.h>
#include <widget/dsuggestbutton.h>

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QVBoxLayout>

using Lyr::Gui::DGuiApplicationHelper;
using Lyr::Widget::DCommandLinkButton;
using Lyr::Widget::DDialog;
using Lyr::Widget::DFontSizeManager;
using Lyr::Widget::DLabel;

namespace {

// The picture is requested at twice the label's size and scaled down into it, which keeps it sharp
// on high-density screens. The label belongs to parent.
QLabel *resultPicture(const QString &iconName, QWidget *parent)
{
    auto *label = new DLabel(parent);
    label->setFixedSize(222, 209);
    label->setScaledContents(true);
    label->setPixmap(BuiltinIcons::themeIcon(iconName).pixmap(444, 418));
    return label;
}

} // namespace

ShowPackagingLogWidget::ShowPackagingLogWidget(QWidget *parent)
    : QWidget(parent)
    , spinner(new Lyr::Widget::DSpinner(this))
    , titleLabel(packagingTitleLabel(QString(), this))
    , detailButton(new DetailControlButton(this))
    , logView(new LogsWidget(this))
{
    setAccessibleName(QStringLiteral("package_logs_view"));
    // The heading can be longer than the dialog is wide: it wraps instead of being cut at
    // the dialog's edge (see fitTitle).
    titleLabel->setWordWrap(true);
    spinner->setFixedSize(28, 28);
    spinner->start();
    detailButton->setAccessibleDescription(QStringLiteral("package_expandlogs_btn"));
    DFontSizeManager::instance()->bind(logView, DFontSizeManager::T8);
    logView->setFixedHeight(230);

    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(spinner);
    row->addWidget(titleLabel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->setAlignment(row, Qt::AlignCenter);
    layout->addSpacing(30);
    layout->addWidget(detailButton, 0, Qt::AlignCenter);
    layout->addSpacing(20);
    layout->addWidget(logView, 1, Qt::AlignTop);
    layout->addStretch();

    // On this page the log is open, so the button has to show its expanded state from the start.
    // onMouseRelease is called to change that state, as a click would, and only if it is not
    // expanded yet.
    if (!detailButton->isExpanded())
        detailButton->onMouseRelease();
    // After asking the owner to leave the log, the button is put back to expanded, so it is right
    // when this page is shown again.
    connect(detailButton, &DetailControlButton::shrink, this, [this] {
        Q_EMIT shrinkLogs();
        if (!detailButton->isExpanded())
            detailButton->onMouseRelease();
    });
}

void ShowPackagingLogWidget::appendLog(const QString &text)
{
    logView->appendLog(text, LogLineState::None);
}

// The label has a fixed size computed for its previous text, so each change of text has to be
// followed by fitTitle.
void ShowPackagingLogWidget::setTitle(const QString &text)
{
    titleLabel->setText(text);
    fitTitle();
}

void ShowPackagingLogWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // After the layout has placed this size: a change of the heading's size then lays the
    // page out again.
    QMetaObject::invokeMethod(this, &ShowPackagingLogWidget::fitTitle, Qt::QueuedConnection);
}

void ShowPackagingLogWidget::fitTitle()
{
    // A wrapped label left to its size hint wraps far too early: it gets the width of its
    // text on one line, at most the room beside the spinner, and the height that needs.
    const QMargins margins = layout()->contentsMargins();
    // The 12 is the spacing of the row that holds the spinner and the heading; the two must change
    // together. At a width of 400 with side margins of 10, the room is 400 - 10 - 10 - 28 - 12 =
    // 340.
    const int room = width() - margins.left() - margins.right() - spinner->width() - 12;
    const QFontMetrics metrics = titleLabel->fontMetrics();
    const int oneLine = metrics.horizontalAdvance(titleLabel->text()) + 2;
    // With a room of 340, a text 200 wide gets 202 and stays on one line, while one 500 wide gets
    // 340 and wraps. The lower bound of 1 covers a page that is still narrower than its margins
    // and spinner.
    const int wide = qMax(1, qMin(oneLine, room));
    const QRect wrapped = metrics.boundingRect(QRect(0, 0, wide, 10000), Qt::TextWordWrap, titleLabel->text());
    // An empty heading has no wrapped height, so the font's line height is the minimum and the row
    // does not collapse.
    titleLabel->setFixedSize(wide, qMax(wrapped.height(), metrics.height()));
}

// Ends the running state in either outcome. The heading is fitted as if the spinner were still
// there, since hiding it does not change its fixed width of 28.
void ShowPackagingLogWidget::setFinished(bool success)
{
    titleLabel->setText(success ? tr("Packaging is complete") : tr("Application Packaging Failed"));
    fitTitle();
    spinner->stop();
    spinner->hide();
}

// Saves what the log view holds at this moment, so lines appended later are not in the file. A
// failure is only logged; the caller is not told.
void ShowPackagingLogWidget::saveLog(const QString &filePath)
{
    // Replaced whole, never written through a link planted at its name.
    const QFileInfo file(filePath);
    QDir().mkpath(file.absolutePath());
    QString why;
    if (SafeFiles::writeFile(file.absolutePath(), file.fileName(), logView->toPlainText().toUtf8(), &why))
        qDebug().noquote() << QStringLiteral("saved package logs: ") + filePath;
    else
        qWarning().noquote() << QStringLiteral("cannot save the package logs: ") + why;
}

// The text of savedPathButton is also the page's record of the save folder: it is read from the
// setting once, here, and slotShowSavedDeb searches the folder it names.
ShowPackageDoneWidget::ShowPackageDoneWidget(QWidget *parent)
    : QWidget(parent)
    , titleLabel(packagingTitleLabel(tr("Packaging is complete"), this))
    , builtLabel(new DLabel(this))
    , savedPathButton(new DCommandLinkButton(debSavePath(), this))
    , detailButton(new DetailControlButton(this))
    , viewButton(new Lyr::Widget::DSuggestButton(tr("View App"), this))
{
    setAccessibleName(QStringLiteral("package_done_view"));
    savedPathButton->setAccessibleName(QStringLiteral("saved_path_btn"));
    DFontSizeManager::instance()->bind(savedPathButton, DFontSizeManager::T7);
    auto *change = new QPushButton(this);
    change->setFlat(true);
    change->setFixedSize(20, 20);
    change->setContentsMargins(4, 4, 4, 4);
    change->setIcon(BuiltinIcons::themeIcon(QStringLiteral("zel_text_edit")));
    change->setIconSize(QSize(14, 14));
    change->setToolTip(tr("Change saved path"));
    change->setAccessibleName(QStringLiteral("choose_savepath_btn"));
    DFontSizeManager::instance()->bind(change, DFontSizeManager::T7);
    detailButton->setAccessibleName(QStringLiteral("show_logs_btn"));
    viewButton->setFixedWidth(220);
    viewButton->setAccessibleName(QStringLiteral("show_debs_btn"));

    auto *area = new QWidget(this);
    area->setAccessibleName(QStringLiteral("save_path_area"));
    auto *row = new QHBoxLayout(area);
    row->setSpacing(0);
    auto *savedLabel = new DLabel(tr("Saved path: "), area);
    DFontSizeManager::instance()->bind(savedLabel, DFontSizeManager::T7);
    row->addWidget(savedLabel, 0, Qt::AlignVCenter);
    row->addWidget(savedPathButton, 0, Qt::AlignVCenter);
    row->addSpacing(8);
    row->addWidget(change, 0, Qt::AlignVCenter);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 10);
    layout->addWidget(resultPicture(QStringLiteral("zel_package_success"), this), 0, Qt::AlignHCenter | Qt::AlignBottom);
    layout->addSpacing(20);
    layout->addWidget(titleLabel, 0, Qt::AlignCenter);
    layout->addSpacing(10);
    builtLabel->setAccessibleName(QStringLiteral("built_packages_label"));
    builtLabel->setAlignment(Qt::AlignCenter);
    builtLabel->setWordWrap(true);
    // Stays hidden until setBuiltPackages receives at least one path.
    builtLabel->hide();
    DFontSizeManager::instance()->bind(builtLabel, DFontSizeManager::T7);
    layout->addWidget(builtLabel, 0, Qt::AlignCenter);
    layout->addWidget(area, 0, Qt::AlignCenter);
    layout->addSpacing(50);
    layout->addWidget(detailButton, 0, Qt::AlignCenter);
    layout->addWidget(viewButton, 0, Qt::AlignCenter);

    // The reverse of the log page: here the button belongs in its collapsed state, so it is put
    // back after the owner has been asked to show the log.
    connect(detailButton, &DetailControlButton::expand, this, [this] {
        Q_EMIT showLogs();
        if (detailButton->isExpanded())
            detailButton->onMouseRelease();
    });
    connect(viewButton, &QPushButton::pressed, this, &ShowPackageDoneWidget::slotShowSavedDeb);
    connect(savedPathButton, &DCommandLinkButton::pressed, this, &ShowPackageDoneWidget::slotShowSavedDeb);
    connect(change, &QPushButton::clicked, this, &ShowPackageDoneWidget::slotSetDebSavePath);
}

// Name and version are what slotShowSavedDeb searches by; while either is empty it finds nothing
// and opens nothing.
void ShowPackageDoneWidget::setPackageInfo(const QString &name, const QString &version, const QString &logDir)
{
    m_name = name;
    m_version = version;
    m_logDir = logDir;
}

// Shows file names without their folders, since the saved path has its own row. An empty list
// hides the label, whatever text was put in it.
void ShowPackageDoneWidget::setBuiltPackages(const QStringList &paths)
{
    QStringList names;
    for (const QString &path : paths)
        names << QFileInfo(path).fileName();
    builtLabel->setText(names.size() == 1 ? tr("Built: %1").arg(names.first())
                                          : tr("Built, one for each architecture: %1").arg(names.join(QStringLiteral(", "))));
    builtLabel->setVisible(!names.isEmpty());
}

// Returns the absolute path of the most recently modified package of this name and version, of
// whatever architecture, or an empty string when there is none or the folder cannot be opened.
QString ShowPackageDoneWidget::findPackage(const QString &folder, const QString &name, const QString &version)
{
    if (name.isEmpty() || version.isEmpty())
        return {};
    // Both parts are escaped, so the dot in version 1.0 matches only a dot: "foo_1.0_amd64.deb"
    // fits, "foo_1x0_amd64.deb" does not. Passing them in one arg call keeps a "%2" inside the
    // name from being replaced.
    const QRegularExpression exact(QStringLiteral("^%1_%2_[a-z0-9]+\\.deb$")
                                       .arg(QRegularExpression::escape(name), QRegularExpression::escape(version)));
    // The save folder's own names, by descriptor and within a bound (a folder of the
    // user's that may hold anything): a link is not taken for a package.
    constexpr int maxNamesLooked = 100000;
    const SafeFiles::Descriptor top = SafeFiles::openFolder(folder);
    if (!top.isValid())
        return {};
    QString newest;
    struct timespec newestTime {};
    SafeFiles::walk(top.get(), 0, maxNamesLooked, [&](const SafeFiles::Entry &entry) {
        const struct timespec &time = entry.info.st_mtim;
        // Nanoseconds decide when the seconds are equal, which can happen when packages for two
        // architectures are written one right after the other. On an exact tie the entry met first
        // stays.
        if (S_ISREG(entry.info.st_mode) && exact.match(QFile::decodeName(entry.name)).hasMatch()
            && (newest.isEmpty() || time.tv_sec > newestTime.tv_sec
                || (time.tv_sec == newestTime.tv_sec && time.tv_nsec > newestTime.tv_nsec))) {
            newest = entry.path;
            newestTime = time;
        }
        return SafeFiles::Visit::Skip;
    });
    // The path found by the walk is resolved against the folder, because the file URL built by
    // slotShowSavedDeb needs an absolute one.
    return newest.isEmpty() ? QString() : QDir(folder).absoluteFilePath(newest);
}

// Runs for both the view button and the path link. It searches on each press, so a package that
// was moved or deleted meanwhile is not opened.
void ShowPackageDoneWidget::slotShowSavedDeb()
{
    const QString folder = savedPathButton->text();
    qDebug().noquote() << QStringLiteral("packageName: ") + m_name + QStringLiteral(" packageVersion: ") + m_version
                              + QStringLiteral(" savedPath: ") + folder;
    const QString deb = findPackage(folder, m_name, m_version);
    const QString url = deb.isEmpty() ? QString() : QStringLiteral("file://") + deb;
    qDebug().noquote() << QStringLiteral("open: ") + url;
    if (!url.isEmpty())
        showInFileManager(url);
}

// Changes the folder for later runs only. The text of savedPathButton is left as it is, because
// the package of this run is looked up in the folder it names.
void ShowPackageDoneWidget::slotSetDebSavePath()
{
    const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("选择保存位置"), debSavePath(),
        QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    // A cancelled dialog returns an empty string, and the setting is left unchanged.
    if (folder.isEmpty())
        return;
    setDebSavePath(folder);
    auto *dialog = new DDialog(QString(), tr("Next will be saved to: ") + folder, this);
    dialog->setIcon(style()->standardIcon(QStyle::SP_MessageBoxWarning));
    dialog->addButton(tr("OK"), true);
    dialog->setModal(true);
    // exec blocks until the message is closed, so the dialog can be deleted right after it instead
    // of staying a child of the page.
    dialog->exec();
    delete dialog;
}

// Starts with a general tip in tipLabel, which stands unless setReason replaces it.
ShowPackageFailedWidget::ShowPackageFailedWidget(QWidget *parent)
    : QWidget(parent)
    , titleLabel(packagingTitleLabel(tr("Application Packaging Failed"), this))
    , tipLabel(new DLabel(tr("You can try using the advanced debugging tools to improve the success rate of the run"), this))
    , detailButton(new DetailControlButton(this))
{
    DFontSizeManager::instance()->bind(tipLabel, DFontSizeManager::T7);
    tipLabel->setWordWrap(true);
    tipLabel->setAlignment(Qt::AlignCenter);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(resultPicture(QStringLiteral("zel_package_failed"), this), 0, Qt::AlignHCenter | Qt::AlignBottom);
    layout->addSpacing(20);
    layout->addWidget(titleLabel, 0, Qt::AlignCenter);
    layout->addSpacing(10);
    // The tip may be the run's own reason, a long text with a folder in it: it takes the
    // page's width and wraps onto as many lines as it needs.
    layout->addWidget(tipLabel);
    layout->addSpacing(50);
    layout->addWidget(detailButton, 0, Qt::AlignCenter);
    // Passes the button's expand signal straight on as showLogs; opening the log is up to the
    // owner.
    connect(detailButton, &DetailControlButton::expand, this, &ShowPackageFailedWidget::showLogs);
}

// Stores the values only; nothing visible on the page changes.
void ShowPackageFailedWidget::setPackageInfo(const QString &name, const QString &version, const QString &logDir)
{
    m_name = name;
    m_version = version;
    m_logDir = logDir;
}

// Overwrites the general tip, which is not kept anywhere else: an empty reason leaves the line
// blank instead of bringing the tip back.
void ShowPackageFailedWidget::setReason(const QString &reason)
{
    tipLabel->setText(reason);
}
