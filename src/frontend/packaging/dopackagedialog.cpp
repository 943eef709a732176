#include "dopackagedialog.h"

#include "packagingpages.h"

#include <core/appsettings.h>
#include <core/logging.h>
#include <machinepaths.h>
#include <widgets/detailbuttons.h>

#include <QCloseEvent>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QJsonDocument>
#include <QStackedWidget>
#include <QTimer>

using Lyr::Widget::DDialog;

namespace {

// How long the packager may take to end what it started and remove its partial package
// once it is asked to stop; then it is killed.
constexpr int stopGraceMs = 30000;

} // namespace

DoPackageDialog::DoPackageDialog(QWidget *parent)
    : DDialog(parent)
    , m_progressPage(new ShowPackagingProgressWidget)
    , m_logPage(new ShowPackagingLogWidget)
    , m_donePage(new ShowPackageDoneWidget)
    , m_failedPage(new ShowPackageFailedWidget)
    , m_stack(new QStackedWidget)
    , m_process(new QProcess(this))
{
    setAccessibleName(QStringLiteral("packaging_dialog"));
    setFixedWidth(460);
    m_stack->setAccessibleName(QStringLiteral("packaging_stacked_widget"));
    m_stack->addWidget(m_progressPage);
    m_stack->addWidget(m_logPage);
    m_stack->addWidget(m_donePage);
    m_stack->addWidget(m_failedPage);
    auto *content = new QWidget;
    auto *layout = new QFormLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addRow(m_stack);
    addContent(content);

    m_logPage->setTitle(tr("Packaging application in progress ..."));
    m_progressPage->detailButton->setTexts(tr("Show details"), tr("Put away details"));
    m_logPage->detailButton->setTexts(tr("Show details"), tr("Put away details"));
    m_donePage->detailButton->setTexts(tr("View Log"), tr("Put away logs"));
    m_failedPage->detailButton->setTexts(tr("View Log"), tr("Put away logs"));

    connect(m_process, &QProcess::readyReadStandardOutput, this, &DoPackageDialog::slotsPackageOutput);
    connect(m_process, &QProcess::readyReadStandardError, this, &DoPackageDialog::slotsPackageOutput);
    connect(m_process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            [this](int exitCode, QProcess::ExitStatus status) {
                // Whatever is still buffered, and a last line without a line break.
                handle(m_stdout.feed(m_process->readAllStandardOutput()) + m_stdout.finish(), false);
                handle(m_stderr.feed(m_process->readAllStandardError()) + m_stderr.finish(), true);
                if (status == QProcess::CrashExit && !m_closing)
                    finishRun(false, tr("The packager stopped unexpectedly: %1").arg(m_process->errorString()));
                else
                    finishRun(status == QProcess::NormalExit && exitCode == 0);
            });
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            finishRun(false, tr("The packager could not be started: %1").arg(m_process->errorString()));
    });
    connect(m_logPage, &ShowPackagingLogWidget::shrinkLogs, this, &DoPackageDialog::slotsHideLogs);
    connect(m_progressPage, &ShowPackagingProgressWidget::expandLogs, this, &DoPackageDialog::slotsShowLogs);
    connect(m_donePage, &ShowPackageDoneWidget::showLogs, this, &DoPackageDialog::slotsShowLogs);
    connect(m_failedPage, &ShowPackageFailedWidget::showLogs, this, &DoPackageDialog::slotsShowLogs);
}

DoPackageDialog::~DoPackageDialog()
{
    // Destroyed during a run (the program quits): the run ends as on a cancel, rather than
    // by the process object, which would kill the packager outright.
    stopRun();
}

QString DoPackageDialog::packagerProgram()
{
    return MachinePaths::shareDir() + QStringLiteral("/service/bottles_packager.py");
}

void DoPackageDialog::start(const QString &bottlePath, const QString &logDir, const QString &packageName,
                            const QString &packageVersion)
{
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &DoPackageDialog::updateProgress);
    m_progressPage->setProgress(m_progress, true);
    m_timer->start(5000);
    m_stack->setCurrentIndex(0);
    m_donePage->setPackageInfo(packageName, packageVersion, logDir);
    m_failedPage->setPackageInfo(packageName, packageVersion, logDir);
    m_logFile = logDir + QStringLiteral("/package.log");

    const QString program = packagerProgram();
    const QString saveDir = debSavePath();
    // A fresh account may have no desktop folder yet, which is where packages go unless
    // the user chose another folder: it is made here rather than failing the run.
    if (!QFileInfo(saveDir).isDir() && !QDir().mkpath(saveDir)) {
        finishRun(false, tr("Cannot create the folder to save the package in: %1").arg(saveDir));
        return;
    }
    QStringList arguments{bottlePath, QStringLiteral("--savedir"), saveDir};
    if (!m_choices.isEmpty())
        arguments << QStringLiteral("--choices-on-stdin");
    m_process->start(program, arguments, QIODevice::ReadWrite);
    m_process->waitForStarted(30000);
    if (!m_choices.isEmpty()) {
        // A few kilobytes: the pipe takes them at once, and the packager reads them first.
        m_process->write(QJsonDocument(m_choices).toJson(QJsonDocument::Compact));
        m_process->closeWriteChannel();
    }
    qDebug().noquote() << "started" << program << bottlePath << saveDir;
}

void DoPackageDialog::slotsPackageOutput()
{
    if (m_process->state() != QProcess::Running)
        return;
    handle(m_stdout.feed(m_process->readAllStandardOutput()), false);
    handle(m_stderr.feed(m_process->readAllStandardError()), true);
}

void DoPackageDialog::handle(const QList<PackagerOutputReader::Line> &lines, bool fromStderr)
{
    for (const PackagerOutputReader::Line &line : lines) {
        if (!line.isProgress) {
            const QString masked = maskHomeDir(line.text);
            qDebug().noquote() << masked;
            m_logPage->appendLog(masked);
            static const QString saved = QStringLiteral("Package saved: ");
            if (!fromStderr && line.text.startsWith(saved))
                m_built << line.text.mid(saved.size());
            // The packager says why it failed on its error channel, last.
            if (fromStderr)
                m_lastError = line.text;
            continue;
        }
        qDebug().noquote() << "Progress::" << line.percent;
        if (m_timer)
            m_timer->stop();
        m_progress = line.percent;
        m_ceiling = line.percent + 10;
        m_progressPage->setProgress(m_progress, true);
        if (m_timer && !m_ended)
            m_timer->start(5000);
    }
}

void DoPackageDialog::finishRun(bool success, const QString &reason)
{
    if (m_ended)
        return;
    m_ended = true;
    if (m_timer)
        m_timer->stop();
    if (!reason.isEmpty()) {
        qWarning().noquote() << reason;
        m_logPage->appendLog(maskHomeDir(reason));
        // The page is the user's own screen: it names folders as they are.
        m_failedPage->setReason(reason);
    } else if (!success && !m_lastError.isEmpty()) {
        // The failed page names the packager's own reason instead of a general hint.
        static const QString own = QStringLiteral("bottles_packager: ");
        QString shown = m_lastError;
        if (shown.startsWith(own))
            shown = shown.mid(own.size());
        m_failedPage->setReason(shown);
    }
    m_logPage->saveLog(m_logFile);
    m_logPage->detailButton->setTexts(tr("View Log"), tr("Put away logs"));
    m_logPage->setFinished(success);
    if (success)
        m_donePage->setBuiltPackages(m_built);
    m_stack->setCurrentIndex(success ? 2 : 3);
}

void DoPackageDialog::updateProgress()
{
    if (m_progress >= m_ceiling) {
        m_timer->stop();
        return;
    }
    ++m_progress;
    m_progressPage->setProgress(m_progress, true);
}

void DoPackageDialog::slotsShowLogs()
{
    m_rememberedPage = m_stack->currentIndex();
    m_stack->setCurrentIndex(1);
}

void DoPackageDialog::slotsHideLogs()
{
    m_stack->setCurrentIndex(m_rememberedPage);
}

void DoPackageDialog::closeEvent(QCloseEvent *event)
{
    if (m_process->state() != QProcess::Running) {
        event->accept();
        return;
    }
    auto *confirm = new DDialog(tr("The application is not yet packed, are you sure you want to close?"),
        tr("The current file will not be saved and will need to be repacked after closing"), this);
    confirm->addButton(tr("Cancel"), true);
    confirm->addButton(tr("OK"));
    confirm->setModal(true);
    QTimer::singleShot(0, confirm, [this, confirm] {
        confirm->move(mapToGlobal(QPoint(width() / 2 - confirm->width() / 2, height() / 2 - confirm->height() / 2)));
    });
    confirm->exec();
    const bool confirmed = confirm->clickedButtonIndex() == 1;
    confirm->deleteLater();
    qDebug().noquote() << "close?" << (confirmed ? "true" : "false");
    if (!confirmed) {
        event->ignore();
        return;
    }
    stopRun();
    event->accept();
}

void DoPackageDialog::reject()
{
    // Escape during a run asks first, as closing the window does.
    if (m_process->state() != QProcess::NotRunning) {
        close();
        return;
    }
    DDialog::reject();
}

void DoPackageDialog::stopRun()
{
    if (m_process->state() == QProcess::NotRunning)
        return;
    m_closing = true;
    // Asked to stop, the packager ends the commands it started (dpkg-deb with its tar and
    // compressor processes) and removes its partial package; killed at once it could do
    // neither, and dpkg-deb would go on compressing for nobody.
    m_process->terminate();
    if (m_process->waitForFinished(stopGraceMs))
        return;
    qWarning().noquote() << "the packager did not stop in time: it is killed";
    m_process->kill();
    m_process->waitForFinished();
}
