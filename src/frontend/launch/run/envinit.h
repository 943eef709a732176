#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>

class DetailControlButton;
class QLabel;
class QProcess;
class QPushButton;
class QTextEdit;

namespace Lyr {
namespace Widget {
class DTitlebar;
}
} // namespace Lyr

// The dialog of an environment preparation: a loading animation, the script's output on
// request, and "Start Using" once the script has ended.
class EnvInitBanner : public QDialog
{
public:
    explicit EnvInitBanner(bool blurIfPossible = false, QWidget *parent = nullptr);

    void setTitle(const QString &text);
    void setText(const QString &text);
    void appendLog(const QString &line);
    void setTitleBarVisible(bool visible);
    void showDone();

    // Read by tests.
    QString titleText() const;
    QString text() const;
    QString logText() const;
    bool isDone() const;
    DetailControlButton *detailsButton() const { return details; }
    QTextEdit *logView() const { return log; }

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void expandDetails();
    void shrinkDetails();

    QWidget *animation = nullptr;
    QLabel *donePicture = nullptr;
    QLabel *titleLabel = nullptr;
    QLabel *textLabel = nullptr;
    DetailControlButton *details = nullptr;
    QTextEdit *log = nullptr;
    QPushButton *startUsing = nullptr;
    Lyr::Widget::DTitlebar *ownTitlebar = nullptr;
    QWidget *firstSpacer = nullptr;
    QWidget *secondSpacer = nullptr;
    bool showTitleBar = true;
};

// One preparation script and its run state.
struct EnvInitScript {
    QPointer<EnvInitBanner> banner;
    QProcess *process = nullptr;
    bool running = false;
    QString scriptPath;
    QStringList runArguments;
    QString runningTitle;
    QString doneTitle;
    QString doneText;
    bool showTitleBar = false;
};

// The two scripts of the share folder, created on first use.
EnvInitScript &bottleEnvInitScript();
EnvInitScript &protonEnvInitScript();

// Asks the script ("-c"; exit code 0: nothing to do; 30 s at most) whether it must run.
bool checkEnvInitNeeded(EnvInitScript &script);
// The shipped bottle script's own check ("-c") without starting it: the folder of bottles
// is there, and the default runner has its wine, wineserver and wine64. True means the
// script has nothing to do; false means it decides.
bool bottleEnvironmentReady();
// Runs the script when needed (always with force) and returns when its dialog closes; the
// script may still be running then.
void runEnvInit(EnvInitScript &script, bool force);

// False when the installed program's version differs from the running one (after asking
// the user whether to quit); true otherwise. Only release builds compare.
bool checkClientVersion();
// Whether checkClientVersion would let the client run without asking anything.
bool clientVersionCurrent();
// The comparison itself, on a given version file ("/opt/apps/kavlin-wine-builder/info").
// Returns the installed version when it differs from the running one, else an empty text.
QString installedVersionMismatch(const QString &infoFile);
