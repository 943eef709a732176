#pragma once

#include <QFutureSynchronizer>

#include <atomic>
#include <QJsonObject>
#include <QObject>
#include <QPair>
#include <QString>

// Classifies one Windows executable: installer or not, console program or not, the .NET
// or Visual Basic 6 runtime it needs, and whether it is built on a game engine. It asks
// the "file" tool, the Detect It Easy tool of the share folder ("diec/diec") and the PE
// version script. The two slow checks start on the global thread pool when the checker
// is made; every result waits for them.
class ExeFileChecker : public QObject
{
    Q_OBJECT

public:
    explicit ExeFileChecker(const QString &exePath, QObject *parent = nullptr);
    ~ExeFileChecker() override;

    // Whether the system runs a file of this name: a Windows program (".exe"), a batch
    // file (".bat", run by Wine's command interpreter) or an installer package (".msi"),
    // in any case. The one rule for the command line, the add-application page and a drop.
    static bool isRunnableName(const QString &path);

    // Runs "file --brief" on a Linux path (on the caller's thread, up to 30 s): whether its
    // answer holds "(console)", and the answer itself.
    static QPair<bool, QString> isConsoleProgram(const QString &path);

    // The tools' paths: the Detect It Easy tool and the PE version script.
    static QString diecPath();
    static QString peVersionInfoScript();

    bool isInstaller();
    // Nobody waits for the slower checks any more (the run has ended): the Detect It Easy
    // tool is ended, and its findings stay empty.
    void cancel() { cancelled = true; }
    // {"installer", "console", "dotnet_version", "detects", "brief"}.
    QJsonObject summary();
    bool detectGameEngine();
    // The runtime component the program needs: "dotnet48", "mono11", "vbrun6" or empty.
    QString runtimeComponent();

    // Results of the checks, each after waiting for them.
    bool console();
    QString dotnetVersion();
    bool isVb6();
    QString brief();
    QJsonObject diecResult();
    QJsonObject versionInfo();

    // Waits until both checks have ended (nothing is cancelled).
    void waitForChecks();

    // Reads the Detect It Easy tool's "detects" into the installer, Visual Basic 6 and
    // .NET results: the first deciding value wins.
    struct DiecFindings {
        bool installer = false;
        bool vb6 = false;
        QString dotnetVersion;
    };
    static DiecFindings parseDiecResult(const QJsonObject &diecResult);
    // The runtime component for a .NET version and the Visual Basic 6 mark.
    static QString runtimeComponentFor(const QString &dotnetVersion, bool vb6);
    // The tool's standard output as a JSON object: text before the first "{" is skipped.
    static QJsonObject parseDiecOutput(const QByteArray &output);

private:
    void readVersionInfo();
    void runTools();

    const QString exePath;
    QJsonObject diecJson;
    QJsonObject versionJson;
    bool installer = false;
    bool vb6 = false;
    QString dotnetVersionText;
    QString briefText;
    bool consoleFlag = false;
    QFutureSynchronizer<void> tasks;
    std::atomic<bool> cancelled{false};
};
