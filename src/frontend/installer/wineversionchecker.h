#pragma once

#include <core/dsingleton.h>

#include <QDate>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVector>

class PackageInstaller;

// Once a day, asks the package tools whether a watched Wine package has a newer version and
// tells the user through a desktop notification, whose action starts the program again
// with "--wineupdate <package>". That run installs the update through the package
// installation dialog when the user may install packages, or else opens a terminal that
// shows the command to type.
//
// The date of the last check is the setting "basic.wineversion.checktime" (yyyy-MM-dd).
// Settings are only touched on the GUI thread: the check reads the date there, runs the
// package tools and sends the notification on the global thread pool, and stores the date
// back on the GUI thread when it has ended.
class WineVersionChecker : public QObject, public Lyr::Core::DSingleton<WineVersionChecker>
{
    Q_OBJECT
    friend class Lyr::Core::DSingleton<WineVersionChecker>;

public:
    struct PackageCheckResult
    {
        QString package;
        QString installed;
        QString candidate;
        bool hasUpdate = false;
    };

    static const QStringList watchedPackages;

    // The daily check; call on the GUI thread. Returns at once; false when it is not due
    // today (or one is already running), true when a check was started. checkFinished
    // reports its end.
    static bool checkUpdates();
    // The check itself, on the calling thread (blocking, any thread): every watched package
    // is examined in parallel on the global thread pool; the first one with an update, in
    // list order, is notified. True when a notification was sent. Touches no setting.
    static bool checkAndNotify();
    // True when a stored check date (yyyy-MM-dd) asks for a check on that day.
    static bool isCheckDue(const QString &storedDate, const QDate &today);

    static void checkPackage(PackageCheckResult &result);
    // Whether dpkg has the package installed, asked of the status database apt reads
    // ("dpkg-query" on apt's "Dir::State::status"): a few milliseconds, where apt's policy
    // loads the whole package cache (about a second).
    static bool isInstalled(const QString &package);
    // "apt policy <package>": the installed and candidate versions ("(none)" gives empty).
    static void queryPackageVersions(const QString &package, QString &installed, QString &candidate);
    // Reads the two versions out of the output of "apt policy".
    static void parsePolicyOutput(const QString &output, QString &installed, QString &candidate);
    // "dpkg --compare-versions installed lt candidate".
    static bool isNewerVersion(const QString &installed, const QString &candidate);
    static void notifyUpdate(const QString &package);
    // Opens a terminal that shows "sudo apt install <package>" to type.
    static void openTerminalHint(const QString &package);

    // Installs the update of a watched package (GUI thread); true when it was started.
    bool installUpdate(const QString &package);

    // The installation started by installUpdate, null when none runs.
    QPointer<PackageInstaller> runningInstallation() const { return m_installer; }

Q_SIGNALS:
    // The daily check has ended (on the GUI thread), its date stored.
    void checkFinished(bool notified);

private:
    WineVersionChecker() = default;

    QPointer<PackageInstaller> m_installer;
    bool m_checking = false;
};
