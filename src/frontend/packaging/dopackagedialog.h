#pragma once

#include "packageroutput.h"

#include <widget/ddialog.h>

#include <QJsonObject>
#include <QProcess>

class QStackedWidget;
class QTimer;
class ShowPackageDoneWidget;
class ShowPackageFailedWidget;
class ShowPackagingLogWidget;
class ShowPackagingProgressWidget;

// The packaging dialog: runs the packager script of the share folder on a bottle, shows
// its progress and log, writes the log to "package.log" in the log folder when the run
// ends, then shows the done or the failed page.
class DoPackageDialog : public Lyr::Widget::DDialog
{
    Q_OBJECT

public:
    explicit DoPackageDialog(QWidget *parent = nullptr);
    ~DoPackageDialog() override;

    // What the user chose in the form ({"pkginfo": ..., "pkgsrc": ...}), handed to the
    // packager on its standard input; without it the packager reads the bottle's own
    // packaging files. Set before start.
    void setChoices(const QJsonObject &choices) { m_choices = choices; }
    void start(const QString &bottlePath, const QString &logDir, const QString &packageName,
               const QString &packageVersion);
    // The packages the packager said it saved, in its order.
    QStringList builtPackages() const { return m_built; }

    ShowPackagingProgressWidget *progressPage() const { return m_progressPage; }
    ShowPackagingLogWidget *logPage() const { return m_logPage; }
    ShowPackageDoneWidget *donePage() const { return m_donePage; }
    ShowPackageFailedWidget *failedPage() const { return m_failedPage; }
    QStackedWidget *stack() const { return m_stack; }
    QProcess *process() const { return m_process; }
    int simulatedProgress() const { return m_progress; }
    int progressCeiling() const { return m_ceiling; }

    static QString packagerProgram();

protected:
    // Closing the window (or Escape) during a run asks first, then stops the run.
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

private Q_SLOTS:
    void updateProgress();
    void slotsPackageOutput();
    void slotsShowLogs();
    void slotsHideLogs();

private:
    void handle(const QList<PackagerOutputReader::Line> &lines, bool fromStderr);
    void finishRun(bool success, const QString &reason = QString());
    // Ends a running packager as a whole: asked to stop, then killed after a grace time.
    void stopRun();

    ShowPackagingProgressWidget *m_progressPage;
    ShowPackagingLogWidget *m_logPage;
    ShowPackageDoneWidget *m_donePage;
    ShowPackageFailedWidget *m_failedPage;
    QStackedWidget *m_stack;
    QProcess *m_process;
    QTimer *m_timer = nullptr;
    PackagerOutputReader m_stdout;
    PackagerOutputReader m_stderr;
    int m_progress = 0;
    int m_ceiling = 10;
    QString m_logFile;
    QString m_lastError;  // the last log line the packager wrote to its error channel
    QJsonObject m_choices;
    QStringList m_built;
    int m_rememberedPage = 0;
    bool m_ended = false;
    bool m_closing = false;  // the user closed the dialog during the run
};
