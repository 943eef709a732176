/*
 * Runs the environment set-up scripts behind a modal banner, and compares the running client with
 * the installed package. Each script has one record that lasts for the whole process and holds its
 * banner, its QProcess and a running flag. runEnvInit creates banner and process; the process
 * signals then feed the log, scriptEnded turns the banner to its done page, and the banner's
 * finished signal releases it once the script is no longer running. The signal handlers keep a
 * pointer to the record, so it must outlive both objects.
 */
#include "envinit.h"


#include <appconstants.h>
#include <bottlessetupicon.h>
#include <builtinicons.h>
#include <detailbuttons.h>

#include <machinepaths.h>
#include <safefiles.h>
#include <widget/dcommandlinkbutton.h>
#include <widget/ddialog.h>
#include <widget/dfontsizemanager.h>
#include <widget/dlabel.h>
#include <widget/dtitlebar.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QDebug>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

#include <sys/stat.h>
#include <unistd.h>

using Lyr::Widget::DFontSizeManager;

namespace {

QString bannerTr(const char *text)
{
    return QCoreApplication::translate("EnvInitBanner", text);
}

QString objectTr(const char *text)
{
    // The context must match the QT_TRANSLATE_NOOP marks of the two script records, or their texts
    // are not found in the translations.
    return QCoreApplication::translate("QObject", text);
}

QWidget *spacer(QWidget *parent, int w, int h)
{
    auto *widget = new QWidget(parent);
    widget->setFixedSize(w, h);
    return widget;
}

EnvInitScript makeScript(const QString &relative, const QStringList &args, const char *running, const char *doneTitle,
                         const char *doneText)
{
    EnvInitScript script;
    script.scriptPath = MachinePaths::shareFile(relative);
    script.runArguments = args;
    // Translated once, when the record is first built: a translator installed later does not
    // change these texts.
    script.runningTitle = objectTr(running);
    script.doneTitle = objectTr(doneTitle);
    script.doneText = objectTr(doneText);
    return script;
}

void appendScriptOutput(EnvInitScript &script, QProcess::ProcessChannel channel)
{
    // scriptEnded clears the process pointer, so output signalled after the end is ignored.
    if (!script.banner || !script.process)
        return;
    // readAll takes from the selected channel alone, so standard output and standard error are
    // fetched separately.
    script.process->setReadChannel(channel);
    QByteArray bytes = script.process->readAll();
    // Drops the rest of this read after a NUL byte: "ab", NUL, "cd" logs "ab". The next read
    // starts afresh.
    const int zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    // "\r\n" comes first in the pattern so that it counts as one line end; a lone "\r", as
    // progress displays write it, ends a line as well.
    const QStringList lines = QString::fromUtf8(bytes).split(QRegExp(QStringLiteral("\r\n|\n|\r")), Qt::SkipEmptyParts);
    for (const QString &line : lines)
        script.banner->appendLog(line);
}

void scriptEnded(EnvInitScript &script)
{
    // The user may have closed the banner while the script ran. It is kept in that case and shown
    // again here to report the end.
    if (script.banner) {
        if (!script.banner->isVisible())
            script.banner->show();
        script.banner->showDone();
        script.banner->setTitle(script.doneTitle);
        script.banner->setText(script.doneText);
    }
    // This runs inside a signal of the process itself, so the object may only be deleted later,
    // from the event loop.
    if (script.process)
        script.process->deleteLater();
    script.process = nullptr;
    // From here on closing the banner through its finished signal releases it, and
    // appendScriptOutput has no process to read.
    script.running = false;
}

} // namespace

EnvInitBanner::EnvInitBanner(bool, QWidget *parent)
    : QDialog(parent)
{
    setFixedSize(660, 432);
    setAccessibleName(QStringLiteral("bottles_init_dialog"));
    setWindowIcon(BuiltinIcons::themeIcon(QStringLiteral("kavlin-wine-builder")));
    setModal(true);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setAlignment(Qt::AlignCenter);
    // The two spacers trade heights with the log: 50 and 0 while the animation shows, 0 and 20
    // while the log does.
    firstSpacer = spacer(this, 10, 50);
    layout->addWidget(firstSpacer, 0, Qt::AlignCenter);
    auto *setupIcon = new BottlesSetupIcon(this);
    setupIcon->start();
    animation = setupIcon;
    layout->addWidget(animation, 0, Qt::AlignCenter);
    donePicture = new QLabel(this);
    donePicture->setFixedSize(180, 160);
    donePicture->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    // Taken large and scaled down smoothly to fit the label: a full 444 by 418 picture becomes
    // about 170 by 160.
    donePicture->setPixmap(BuiltinIcons::themeIcon(QStringLiteral("zel_package_success"))
                               .pixmap(444, 418)
                               .scaled(180, 160, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    donePicture->hide();
    layout->addWidget(donePicture, 0, Qt::AlignCenter);
    layout->addSpacing(40);
    auto *title = new Lyr::Widget::DLabel(QStringLiteral("Initializing Environment"), this);
    title->setForegroundRole(Lyr::Gui::DPalette::TextTitle);
    title->setElideMode(Qt::ElideMiddle);
    DFontSizeManager::instance()->bind(title, DFontSizeManager::T3);
    titleLabel = title;
    layout->addWidget(titleLabel, 0, Qt::AlignCenter);
    secondSpacer = spacer(this, 0, 0);
    layout->addWidget(secondSpacer, 0, Qt::AlignCenter);
    log = new QTextEdit(this);
    log->setFixedSize(500, 200);
    log->setReadOnly(true);
    // Neither Tab nor a click moves the keyboard focus into the log.
    log->setFocusPolicy(Qt::NoFocus);
    log->document()->setDocumentMargin(4);
    log->setContentsMargins(0, 30, 0, 0);
    DFontSizeManager::instance()->bind(log, DFontSizeManager::T8);
    log->hide();
    layout->addWidget(log, 1, Qt::AlignCenter);
    layout->addSpacing(30);
    auto *textWidget = new Lyr::Widget::DLabel(QStringLiteral("It may take a few minutes. please wait patiently"), this);
    textWidget->setForegroundRole(Lyr::Gui::DPalette::TextTips);
    DFontSizeManager::instance()->bind(textWidget, DFontSizeManager::T6);
    textLabel = textWidget;
    layout->addWidget(textLabel, 0, Qt::AlignCenter);
    details = new DetailControlButton(this);
    details->setAccessibleName(QStringLiteral("expand_logsbtn"));
    layout->addWidget(details, 0, Qt::AlignCenter);
    startUsing = new QPushButton(bannerTr("Start Using"), this);
    startUsing->setFixedWidth(350);
    startUsing->hide();
    layout->addWidget(startUsing, 0, Qt::AlignCenter);

    ownTitlebar = new Lyr::Widget::DTitlebar(this);
    ownTitlebar->setMenuVisible(false);
    ownTitlebar->setAutoFillBackground(false);
    ownTitlebar->hide();

    connect(details, &DetailControlButton::expand, this, [this] { expandDetails(); });
    connect(details, &DetailControlButton::shrink, this, [this] { shrinkDetails(); });
    // accept() emits finished, on which the handler set in runEnvInit releases the banner.
    connect(startUsing, &QPushButton::clicked, this, &QDialog::accept);
}

void EnvInitBanner::expandDetails()
{
    // The done page shows no details: only its picture, texts and Start Using.
    if (isDone())
        return;
    log->show();
    animation->hide();
    firstSpacer->setFixedSize(10, 0);
    secondSpacer->setFixedSize(10, 20);
}

void EnvInitBanner::shrinkDetails()
{
    if (isDone())
        return;
    log->hide();
    animation->show();
    firstSpacer->setFixedSize(10, 50);
    secondSpacer->setFixedSize(0, 0);
}

void EnvInitBanner::setTitle(const QString &text)
{
    titleLabel->setText(text);
}

void EnvInitBanner::setText(const QString &text)
{
    textLabel->setText(text);
}

void EnvInitBanner::appendLog(const QString &line)
{
    // A paragraph of plain text: the script's output is never read as markup.
    QTextCursor cursor(log->document());
    cursor.movePosition(QTextCursor::End);
    // An empty document already has one block, so the first line goes into it; a new block there
    // would leave a blank line on top.
    if (!log->document()->isEmpty())
        cursor.insertBlock();
    cursor.insertText(line);
    // Keeps the newest line in view.
    log->verticalScrollBar()->setValue(log->verticalScrollBar()->maximum());
}

void EnvInitBanner::setTitleBarVisible(bool visible)
{
    // Remembered as well as applied, because showEvent sets the visibility again from this value.
    showTitleBar = visible;
    ownTitlebar->setVisible(visible);
}

void EnvInitBanner::showDone()
{
    // The details are folded while isDone() is still false: once Start Using is shown,
    // shrinkDetails returns early and would leave the spacers at their expanded sizes.
    if (details->isExpanded())
        details->button()->click();
    // Start Using is shown before the details go, so the keyboard focus moves onto it
    // instead of staying with the hidden details switch (where Enter and Space would open
    // the log again); as the default button it also takes Enter from anywhere else.
    startUsing->show();
    startUsing->setDefault(true);
    startUsing->setFocus(Qt::OtherFocusReason);
    animation->hide();
    details->hide();
    log->hide();
    donePicture->show();
}

QString EnvInitBanner::titleText() const
{
    return titleLabel->text();
}

QString EnvInitBanner::text() const
{
    return textLabel->text();
}

QString EnvInitBanner::logText() const
{
    return log->toPlainText();
}

bool EnvInitBanner::isDone() const
{
    // The button itself holds the done state. isHidden() tells whether the button was hidden
    // explicitly, so the answer stays right while the whole banner is hidden; isVisible() would
    // then be false on the done page too.
    return !startUsing->isHidden();
}

void EnvInitBanner::closeEvent(QCloseEvent *event)
{
    // On the done page closing just hides the window. The event is ignored and QDialog's handler
    // is not reached, so no finished signal comes from it.
    if (!startUsing->isHidden()) {
        hide();
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void EnvInitBanner::showEvent(QShowEvent *event)
{
    // Spontaneous show events come from the window system, for example on restoring a minimized
    // window, and need no new placement. The title bar is in no layout, so it is raised, moved to
    // the corner and widened by hand.
    if (!event->spontaneous()) {
        ownTitlebar->setVisible(showTitleBar);
        ownTitlebar->raise();
        ownTitlebar->move(0, 0);
        ownTitlebar->setFixedWidth(width());
    }
    QDialog::showEvent(event);
}

EnvInitScript &bottleEnvInitScript()
{
    // Being static, the record keeps its address until the process ends, which the handlers
    // connected in runEnvInit rely on.
    static EnvInitScript script =
        makeScript(QStringLiteral("package-scripts/init-bottle-in-client.sh"), {QStringLiteral("-r"), QStringLiteral("--recreate")},
                   QT_TRANSLATE_NOOP("QObject", "Initializing Environment"),
                   QT_TRANSLATE_NOOP("QObject", "Envrionment Initialization Completed"),
                   QT_TRANSLATE_NOOP("QObject", "You can now start using PELM Vexaria"));
    return script;
}

EnvInitScript &protonEnvInitScript()
{
    static EnvInitScript script = makeScript(QStringLiteral("package-scripts/init-proton-in-client.sh"), {},
                                             QT_TRANSLATE_NOOP("QObject", "Setup Proton"),
                                             QT_TRANSLATE_NOOP("QObject", "Setup Proton Completed"),
                                             QT_TRANSLATE_NOOP("QObject", "You can now start using proton to run games"));
    return script;
}

bool checkEnvInitNeeded(EnvInitScript &script)
{
    // Without the script there is nothing to run, which counts as no set-up needed.
    if (!QFile::exists(script.scriptPath))
        return false;
    QProcess process;
    process.start(script.scriptPath, {QStringLiteral("-c")}, QIODevice::ReadWrite);
    // The script sees the end of its input at once and cannot wait for an answer.
    process.closeWriteChannel();
    int code = 0;
    // Blocks the caller for up to 30 seconds. A script that cannot start, crashes or takes longer
    // leaves the code at 0 and so counts as not needing set-up; just a normal exit with a code
    // other than 0 asks for it.
    if (process.waitForFinished(30000)) {
        code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : 0;
    } else {
        process.kill();
        process.waitForFinished(1000);
    }
    qInfo() << "init check return code: " << code;
    return code != 0;
}

bool bottleEnvironmentReady()
{
    // The same tests as the script's ("[ -d ]" and "[ -x ]", both following links).
    const QByteArray bottles = QFile::encodeName(MachinePaths::bottlesDir());
    struct stat info {};
    if (::stat(bottles.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    const QString bin = MachinePaths::runnersDir() + QLatin1Char('/') + defaultRunnerName + QStringLiteral("/bin/");
    // Each of the three must be executable; the first that is not ends the check. No process is
    // started here, unlike in checkEnvInitNeeded.
    for (const char *tool : {"wine", "wineserver", "wine64"}) {
        if (::access(QFile::encodeName(bin + QLatin1String(tool)).constData(), X_OK) != 0)
            return false;
    }
    return true;
}

void runEnvInit(EnvInitScript &script, bool force)
{
    // With force the check is skipped, and with it the wait for the script's answer.
    if (!force && !checkEnvInitNeeded(script))
        return;
    // One banner and one process per script: a further call brings back the existing banner, with
    // its log so far, instead of starting a second run.
    if (script.banner) {
        script.banner->activateWindow();
        script.banner->exec();
        return;
    }
    EnvInitScript *s = &script;
    script.banner = new EnvInitBanner(false);
    script.banner->setTitleBarVisible(script.showTitleBar);
    script.process = new QProcess;
    script.banner->setTitle(script.runningTitle);

    QProcess *process = script.process;
    // The process is also the context object, so the connection ends with it. The pointer
    // comparison ignores a process that the record has already let go.
    QObject::connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), process,
                     [s, process] {
                         if (s->process == process)
                             scriptEnded(*s);
                     });
    // A script that cannot start never finishes: end the busy state here and say so.
    QObject::connect(process, &QProcess::errorOccurred, process, [s, process](QProcess::ProcessError error) {
        // Other errors are left alone: after a crash, for instance, QProcess still emits finished,
        // which ends the run through the handler above.
        if (error != QProcess::FailedToStart || s->process != process)
            return;
        qWarning() << "the environment script could not be started:" << s->scriptPath << process->errorString();
        if (s->banner)
            s->banner->appendLog(objectTr("The script could not be started: %1").arg(process->errorString()));
        // scriptEnded takes its texts from the record, so the failure texts are put in for this
        // one call and the usual ones restored after it; the record serves later runs too.
        const QString doneTitle = s->doneTitle;
        const QString doneText = s->doneText;
        s->doneTitle = objectTr("Environment initialization failed");
        s->doneText = objectTr("The initialization script could not be started");
        scriptEnded(*s);
        s->doneTitle = doneTitle;
        s->doneText = doneText;
    });
    QObject::connect(process, &QProcess::readyReadStandardOutput, process,
                     [s] { appendScriptOutput(*s, QProcess::StandardOutput); }, Qt::DirectConnection);
    QObject::connect(process, &QProcess::readyReadStandardError, process,
                     [s] { appendScriptOutput(*s, QProcess::StandardError); }, Qt::DirectConnection);
    EnvInitBanner *banner = script.banner;
    QObject::connect(banner, &QDialog::finished, banner, [s, banner] {
        // While the script runs, a closed banner is kept: it goes on collecting output and can be
        // opened again. After the end it is deleted later, as this is its own signal, and the
        // cleared pointer lets the next call start a new run.
        if (s->banner == banner && !s->running) {
            banner->deleteLater();
            s->banner = nullptr;
        }
    });
    // Set before start(), because a failed start may be reported from within that call; set
    // afterwards, the flag would overwrite the reset made by scriptEnded.
    script.running = true;
    process->start(script.scriptPath, script.runArguments, QIODevice::ReadWrite);
    if (script.banner)
        script.banner->exec();
}

QString installedVersionMismatch(const QString &infoFile)
{
    // The installed package's small info file (of the system: any owner, a link followed).
    constexpr qint64 maxInfoBytes = 64 * 1024;
    QByteArray text;
    if (SafeFiles::read(infoFile, maxInfoBytes, &text, SafeFiles::FollowLink | SafeFiles::AnyOwner | SafeFiles::AnyLinkCount)
        != SafeFiles::Outcome::Done)
        return {};
    // Text that is not JSON, or a version that is absent or not a string, ends up as an empty
    // version and is taken as no mismatch.
    const QString version = QJsonDocument::fromJson(text).object().value(QStringLiteral("version")).toString();
    // Compared as plain text, without any order: an older installed version is a mismatch as much
    // as a newer one, and "1.0" differs from "1.0.0".
    if (version.isEmpty() || version == clientVersion)
        return {};
    return version;
}

namespace {

QString releaseVersionMismatch()
{
    // Other builds skip the comparison and so always pass as current.
    if (!isReleaseBuild())
        return {};
    return installedVersionMismatch(QStringLiteral("/opt/apps/kavlin-wine-builder/info"));
}

} // namespace

bool clientVersionCurrent()
{
    return releaseVersionMismatch().isEmpty();
}

bool checkClientVersion()
{
    // An empty result means that no mismatch was found, including when the info file could not be
    // read.
    const QString installed = releaseVersionMismatch();
    if (installed.isEmpty())
        return true;
    qInfo().noquote() << QStringLiteral("Client version dismatch, installed version: ") + installed
                             + QStringLiteral(", current Running: ") + clientVersion;
    Lyr::Widget::DDialog dialog;
    dialog.setTitle(QStringLiteral("PELM Vexaria has upgrade"));
    dialog.setMessage(QStringLiteral("Are you want to quit current running version?"));
    dialog.addButton(QStringLiteral("Cancel"), false, Lyr::Widget::DDialog::ButtonNormal);
    dialog.addButton(QStringLiteral("Quit"), true, Lyr::Widget::DDialog::ButtonWarning);
    dialog.setModal(true);
    // 1 is the index of Quit, the second button added. Cancel or closing the dialog leaves the
    // client running.
    if (dialog.exec() == 1) {
        QApplication::setQuitOnLastWindowClosed(true);
        // quit() acts on a running event loop; with the setting above, closing the last window
        // ends the application as well.
        QCoreApplication::quit();
    }
    // Returned whichever button was chosen, so the caller learns of the mismatch even when the
    // user stays.
    return false;
}
