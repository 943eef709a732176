/*
 * Looks for newer versions of the watched packages by running apt and dpkg as child processes, and
 * starts an update on request. checkUpdates sets m_checking on the GUI thread, a pool thread runs
 * checkAndNotify, and a queued call back to the checker's thread stores the date and clears the
 * flag. Each package goes from isInstalled through queryPackageVersions to isNewerVersion, and a
 * failed query or comparison counts as no update. installUpdate is a separate entry that chooses
 * between the package installer and a terminal hint.
 */
#include "wineversionchecker.h"

#include "packageinstalldialog.h"
#include "packageinstaller.h"

#include <core/appsettings.h>
#include <core/commonhelpers.h>
#include <core/desktopservices.h>
#include <core/programshell.h>
#include <core/logging.h>

#include <QApplication>
#include <QDebug>
#include <QFile>
#include <QProcess>
#include <QTemporaryFile>
#include <QThread>
#include <QTimer>
#include <QtConcurrent>

namespace {

// Waiting limit for each package tool; one still running after 30 seconds is killed.
constexpr int toolTimeoutMs = 30000;
const QString checkTimeKey = QStringLiteral("basic.wineversion.checktime");

// A single-quoted shell string cannot contain a single quote, so each one closes the string, adds
// an escaped quote and opens it again: it's becomes 'it'\''s'.
QString shellQuoted(const QString &text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// One line of the hint script: echo with the text in single quotes, so that nothing in a
// text (a translation, a package name) is read by the shell.
QByteArray echoLine(const QString &text)
{
    return (QStringLiteral("echo ") + shellQuoted(text) + QLatin1Char('\n')).toUtf8();
}

} // namespace

const QStringList WineVersionChecker::watchedPackages{ QStringLiteral("kavlin-wine-staging") };

bool WineVersionChecker::isCheckDue(const QString &storedDate, const QDate &today)
{
    if (storedDate.isEmpty())
        return true;
    // Only the current day suppresses a check: an unreadable date, or one in the future after a
    // clock change, makes it due.
    const QDate date = QDate::fromString(storedDate, Qt::ISODate);
    return !(date.isValid() && date == today);
}

bool WineVersionChecker::checkUpdates()
{
    WineVersionChecker *checker = instance();
    // m_checking has no lock, so it may be read and written only on the checker's thread.
    if (QThread::currentThread() != checker->thread()) {
        qWarning() << "the daily Wine package check must be started on the GUI thread";
        return false;
    }
    const QPointer<Lyr::Core::DSettings> settings = appSettings();
    const QString stored = settings ? settings->getOption(checkTimeKey).toString() : QString();
    if (!isCheckDue(stored, QDate::currentDate())) {
        qCDebug(logCommon) << "Wine version already checked today, skipping";
        return false;
    }
    // A second command line (handed over by another start) while a check runs does not
    // start a second one.
    if (checker->m_checking)
        return false;
    checker->m_checking = true;
    QtConcurrent::run([checker] {
        const bool notified = checkAndNotify();
        // Queued to the checker's thread, where the settings and m_checking belong. The date is
        // taken when the check ends, so a check that runs past midnight counts for the new day. It
        // is stored whether or not an update was found.
        QMetaObject::invokeMethod(checker, [checker, notified] {
            if (const QPointer<Lyr::Core::DSettings> settings = appSettings()) {
                settings->setOption(checkTimeKey, QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
                settings->sync();
            }
            // Cleared before the signal, so a directly connected slot can start another check.
            checker->m_checking = false;
            Q_EMIT checker->checkFinished(notified);
        }, Qt::QueuedConnection);
    });
    return true;
}

bool WineVersionChecker::checkAndNotify()
{
    QVector<PackageCheckResult> results;
    for (const QString &package : watchedPackages) {
        PackageCheckResult result;
        result.package = package;
        results << result;
    }
    // blockingMap changes the entries in place and returns when all are done. Each task writes
    // only its own entry, so no lock is needed, and the loop below sees list order whichever task
    // ended first.
    QtConcurrent::blockingMap(results, &WineVersionChecker::checkPackage);
    for (const PackageCheckResult &result : qAsConst(results)) {
        if (result.hasUpdate) {
            notifyUpdate(result.package);
            return true;
        }
    }
    return false;
}

void WineVersionChecker::checkPackage(PackageCheckResult &result)
{
    // A package that is not installed has no update to tell of: apt is not asked.
    if (!isInstalled(result.package)) {
        result.installed.clear();
        result.candidate.clear();
        result.hasUpdate = false;
        return;
    }
    queryPackageVersions(result.package, result.installed, result.candidate);
    // Either version stays empty when apt fails, times out or prints (none); there is then nothing
    // to compare.
    if (result.installed.isEmpty() || result.candidate.isEmpty()) {
        result.hasUpdate = false;
        return;
    }
    result.hasUpdate = isNewerVersion(result.installed, result.candidate);
    qCDebug(logCommon) << "Package" << result.package << "has update:" << result.installed << "->"
                       << result.candidate;
}

bool WineVersionChecker::isInstalled(const QString &package)
{
    // The status database apt reads: its configuration (APT_CONFIG) may name another one
    // than dpkg's own.
    QString adminDir = QStringLiteral("/var/lib/dpkg");
    QProcess config;
    config.setProcessEnvironment(cLocaleEnvironment());
    // apt-config prints the setting as a shell assignment, and the /f suffix asks for a full file
    // path.
    config.start(QStringLiteral("apt-config"), {QStringLiteral("shell"), QStringLiteral("STATUS"),
                                                QStringLiteral("Dir::State::status/f")});
    if (config.waitForFinished(toolTimeoutMs) && config.exitStatus() == QProcess::NormalExit
        && config.exitCode() == 0) {
        // STATUS='/var/lib/dpkg/status'
        const QString line = QString::fromUtf8(config.readAllStandardOutput()).trimmed();
        const QString quoted = line.mid(line.indexOf(QLatin1Char('=')) + 1);
        if (line.startsWith(QLatin1String("STATUS=")) && quoted.size() > 2 && quoted.startsWith(QLatin1Char('\''))
            && quoted.endsWith(QLatin1Char('\'')) && quoted.count(QLatin1Char('\'')) == 2) {
            const QString status = quoted.mid(1, quoted.size() - 2);
            // --admindir takes the directory, so the 7 characters of /status are cut off:
            // /var/lib/dpkg/status gives /var/lib/dpkg. A status file with another name keeps the
            // default.
            if (status.endsWith(QLatin1String("/status")))
                adminDir = status.left(status.size() - 7);
        }
    } else {
        // Also reached when apt-config could not start or returned an error; the query below then
        // uses the default directory.
        config.kill();
        config.waitForFinished(1000);
    }
    QProcess query;
    query.setProcessEnvironment(cLocaleEnvironment());
    // db:Status-Status prints the state word alone, so a removed package whose configuration
    // remains (config-files) does not count as installed.
    query.start(QStringLiteral("dpkg-query"), {QStringLiteral("--admindir=") + adminDir, QStringLiteral("-W"),
                                               QStringLiteral("-f=${db:Status-Status}"), QStringLiteral("--"), package});
    if (!query.waitForFinished(toolTimeoutMs)) {
        query.kill();
        query.waitForFinished(1000);
        return false;
    }
    return query.exitStatus() == QProcess::NormalExit && query.exitCode() == 0
           && query.readAllStandardOutput().trimmed() == "installed";
}

void WineVersionChecker::queryPackageVersions(const QString &package, QString &installed, QString &candidate)
{
    // Cleared first, so that every early return leaves both empty, which checkPackage takes as no
    // update.
    installed.clear();
    candidate.clear();
    QProcess apt;
    // parsePolicyOutput matches English labels, so apt's output must not be translated.
    apt.setProcessEnvironment(cLocaleEnvironment());
    apt.start(QStringLiteral("apt"), { QStringLiteral("policy"), QStringLiteral("--"), package });
    if (!apt.waitForFinished(toolTimeoutMs)) {
        apt.kill();
        apt.waitForFinished(1000);
        return;
    }
    if (apt.exitStatus() != QProcess::NormalExit || apt.exitCode() != 0)
        return;
    parsePolicyOutput(QString::fromUtf8(apt.readAllStandardOutput()), installed, candidate);
}

void WineVersionChecker::parsePolicyOutput(const QString &output, QString &installed, QString &candidate)
{
    const QStringList lines = output.split(QLatin1Char('\n'));
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        const bool isInstalled = line.startsWith(QLatin1String("Installed:"));
        if (!isInstalled && !line.startsWith(QLatin1String("Candidate:")))
            continue;
        // Cutting at the first colon only keeps a version with an epoch whole: Installed: 1:9.0-1
        // gives 1:9.0-1.
        const QString version = line.mid(line.indexOf(QLatin1Char(':')) + 1).trimmed();
        if (version == QLatin1String("(none)"))
            continue;
        (isInstalled ? installed : candidate) = version;
    }
}

bool WineVersionChecker::isNewerVersion(const QString &installed, const QString &candidate)
{
    // dpkg sorts an empty version before any other, so without this test a package with no
    // installed version would seem to have an update.
    if (installed.isEmpty() || candidate.isEmpty())
        return false;
    QProcess dpkg;
    // dpkg applies Debian's ordering, in which 9.0 is older than 10.0, unlike in a text
    // comparison. Exit code 0 means the relation holds; other codes, errors included, give false.
    dpkg.start(QStringLiteral("dpkg"), { QStringLiteral("--compare-versions"), installed, QStringLiteral("lt"), candidate });
    if (!dpkg.waitForFinished(toolTimeoutMs)) {
        dpkg.kill();
        dpkg.waitForFinished(1000);
        return false;
    }
    return dpkg.exitStatus() == QProcess::NormalExit && dpkg.exitCode() == 0;
}

void WineVersionChecker::notifyUpdate(const QString &package)
{
    DesktopNotification notification;
    notification.summary = tr("Wine Version Update");
    notification.body = canInstallPackages()
        ? tr("%1 version has an update, please update in time!").arg(package)
        : tr("The %1 has an update. Please open the terminal and enter 'sudo apt install %1' to update!").arg(package);
    // The action is offered in both cases: the run it starts decides again in installUpdate
    // between installer and terminal.
    notification.addAction(QStringLiteral("_open_app_store"), tr("Update"),
                           actionCommandLine(QStringLiteral("kavlin-wine-builder"), { QStringLiteral("--wineupdate") },
                                             { package }));
    sendNotification(notification);
}

void WineVersionChecker::openTerminalHint(const QString &package)
{
    // The script removes itself as its first command: the terminal may read it after this
    // process has ended (a first instance started with "--wineupdate" ends at once).
    auto *script = new QTemporaryFile;
    if (!script->open()) {
        delete script;
        return;
    }
    script->setAutoRemove(false);
    // The final name exists only once the file is open; the script needs it to remove itself.
    const QString path = script->fileName();
    script->write((QStringLiteral("rm -f -- ") + shellQuoted(path) + QLatin1Char('\n')).toUtf8());
    script->write(echoLine(tr("Please type")));
    script->write(echoLine(QString()));
    script->write(echoLine(QStringLiteral("  sudo apt install ") + package));
    script->write(echoLine(QString()));
    script->write(echoLine(tr("in terminal and press Enter to upgrade")));
    // exec replaces the script's shell with an interactive one, so the terminal stays open with a
    // prompt for the command.
    script->write("\nexec bash\n");
    // Closing writes out the buffered text before the terminal reads it; with auto-removal off,
    // deleting the object leaves the file on disk.
    script->close();
    delete script;

    // The terminal is left to run on its own: it outlives this process when it wants to.
    qint64 pid = 0;
    if (!QProcess::startDetached(QStringLiteral("kavlin-terminal"),
            { QStringLiteral("-e"), QStringLiteral("bash ") + shellQuoted(path) }, QString(), &pid)) {
        qWarning() << "cannot start kavlin-terminal";
        // No shell will run the script, so its own rm cannot remove it.
        QFile::remove(path);
        return;
    }
    qCDebug(logCommon) << "terminal started:" << pid;
}

bool WineVersionChecker::installUpdate(const QString &package)
{
    // The name can come from the command line, so only watched packages get as far as the
    // installer or the terminal.
    if (!watchedPackages.contains(package))
        return false;
    if (!canInstallPackages()) {
        openTerminalHint(package);
        return false;
    }
    if (m_installer) {
        qWarning() << "another package is installing, do nonthing";
        return false;
    }
    m_installer = installSystemPackages({ package }, nullptr, QApplication::activeWindow());
    if (!m_installer)
        return false;
    // The installer's destruction marks the end of the run. The direct connection runs the lambda
    // inside the destructor, when only the QObject part is left, so it must not use the installer.
    connect(m_installer.data(), &QObject::destroyed, m_installer.data(), [] {
        ProgramShell *program = ProgramShell::instance();
        if (program && program->canQuit())
            QCoreApplication::quit();
    }, Qt::DirectConnection);
    return true;
}
