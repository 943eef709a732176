/*
 * Carries out user actions on a bottle, mostly by sending one request to the backend through
 * BottlesConfig. Actions whose outcome matters to the caller wait for the reply and turn it into
 * an error text, a bool or an id; stopping programs and running commands are sent without waiting.
 * Registry import bypasses the backend and starts the launcher script as a separate process.
 * Quitting all programs combines a scan of the process environments with the stop request, and the
 * scan has to come first.
 */
#include "bottleactions.h"

#include "bottleevents.h"
#include "bottlereaders.h"
#include "bottlesconfig.h"

#include <desktopservices.h>
#include <machinepaths.h>
#include <systeminfo.h>

#include <widget/dmessagemanager.h>

#include <QDBusReply>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QFileDialog>
#include <QJsonDocument>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QUrl>
#include <QUuid>
#include <QWidget>

namespace {

// The launcher script with the bottle name and one argument, as a launcher's
// launchProgram runs it: the user's environment without the GIO_LAUNCHED_DESKTOP_FILE
// entries, plus ATTACH_FILE_DIALOG=1. Nobody waits for it; it deletes itself when done.
void startLauncherScript(const QString &bottleName, const QString &argument)
{
    if (bottleName.isEmpty()) {
        qWarning() << "No bottle selected";
        return;
    }
    // The process has no parent, so one of the two connections below has to free it. They are made
    // before start() so that an early failure is not missed.
    auto *process = new QProcess;
    QStringList environment;
    const QStringList system = QProcess::systemEnvironment();
    for (const QString &entry : system) {
        if (!entry.startsWith(QLatin1String("GIO_LAUNCHED_DESKTOP_FILE")))
            environment << entry;
    }
    environment << QStringLiteral("ATTACH_FILE_DIALOG=1");
    process->setEnvironment(environment);
    process->setProcessChannelMode(QProcess::ForwardedOutputChannel);
    const QString script = MachinePaths::shareFile(QStringLiteral("service/launcher.py"));
    // The arguments go to the script as a list with no shell between, so spaces or quotes in a
    // file path need no escaping.
    const QStringList args{bottleName, argument};
    qInfo() << "launching " << script << args;
    QObject::connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), process,
                     &QObject::deleteLater);
    // A process that never started emits no finished signal, so it is freed here. Other errors,
    // such as a crash, are left to the finished handler.
    QObject::connect(process, &QProcess::errorOccurred, process, [process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            process->deleteLater();
    });
    process->start(script, args);
}

} // namespace

void openBottleDriveC(const QString &bottleName, QWidget *window)
{
    // A file URL made from the path: a "#" or "?" in a bottle's name stays part of it.
    openUrlFor(window, QUrl::fromLocalFile(bottlePath(bottleName) + QStringLiteral("/drive_c")));
}

void importRegistryFile(const QString &bottleName, QWidget *parent)
{
    // The translated text is the dialog's name filter, not its title: the pattern in parentheses
    // limits the list to .reg files, so a translation must keep it.
    const QString file = QFileDialog::getOpenFileName(
        parent, QString(), QStandardPaths::writableLocation(QStandardPaths::DesktopLocation),
        QObject::tr("Import registry files (*.reg)"));
    if (parent)
        parent->activateWindow();
    if (file.isEmpty())
        return;
    startLauncherScript(bottleName, file);
}

bool createDesktopEntry(const QString &bottleName, const QString &programUuid)
{
    const QString why = BottlesConfig::failureOf(
        BottlesConfig::instance()->callWithin(QStringLiteral("createDesktopEntry"), {bottleName, programUuid}));
    if (!why.isEmpty()) {
        qWarning().noquote() << "createDesktopEntry failed:" << why;
        return false;
    }
    return true;
}

QString deleteAppEntry(const QString &bottleName, const QString &programUuid, bool deleteEmptyBottle,
                       const QObject *context, std::function<void(const QString &why)> deletionFailed)
{
    qInfo() << "deleteAppEntry: " << bottleName << programUuid;
    BottlesConfig *bottles = BottlesConfig::instance();
    const QString error = bottles->removeExternalProgram(bottleName, programUuid);
    if (!error.isEmpty())
        return error;
    const QJsonObject config = bottles->get(bottleName);
    const QString programsKey = QStringLiteral("External_Programs");
    // The key must be present as well as empty. A configuration without it, such as an empty
    // object, does not show that the last program is gone, and the bottle is kept.
    if (deleteEmptyBottle && config.contains(programsKey) && config.value(programsKey).toObject().isEmpty()) {
        qInfo() << "delete bottles: " << bottleName;
        // An empty return value below therefore covers the program's removal only; a failed
        // deletion of the bottle is reported through the callback.
        bottles->sendChange(QStringLiteral("delete"), {bottleName}, context, std::move(deletionFailed));
    }
    return QString();
}

void killProgram(const QString &bottleName, const QString &programUuid)
{
    // The pending reply is dropped, so the caller does not learn whether anything was stopped.
    BottlesConfig::instance()->asyncCall(QStringLiteral("killProgram"), bottleName, programUuid);
}

void runBottleCommand(const QString &bottleName, const QString &command)
{
    qInfo().noquote() << "[" + command + "]";
    BottlesConfig::instance()->asyncCall(QStringLiteral("run_command"), bottleName, command);
}

void killWineServer(const QString &bottleName)
{
    // Emitted before the request is sent, so directly connected slots in this thread finish their
    // work first.
    emit BottleEvents::instance()->wineServerStopping(bottleName);
    BottlesConfig::instance()->asyncCall(QStringLiteral("killWineServer"), bottleName);
}

bool prefixHasPrograms(const QString &prefixPath, const QString &procFolder)
{
    if (prefixPath.isEmpty())
        return false;
    // Both sides are cleaned before comparing, so "/a/b/" and "/a//b" match "/a/b". Symbolic links
    // are not resolved.
    const QByteArray wanted = QDir::cleanPath(prefixPath).toUtf8();
    static const QByteArray variable("WINEPREFIX=");
    bool found = false;
    forEachProcessEnvironment(procFolder, [&](const QString &pidFolder, const QList<QByteArray> &environment) {
        // The callback cannot end the scan, so after the first match the remaining processes are
        // skipped here.
        if (found)
            return;
        for (const QByteArray &entry : environment) {
            if (!entry.startsWith(variable))
                continue;
            const QByteArray prefix = entry.mid(variable.size());
            if (QDir::cleanPath(QString::fromUtf8(prefix)).toUtf8() != wanted)
                return;
            QFile comm(pidFolder + QStringLiteral("/comm")); // safe-files: /proc of the user's process
            // A process whose name cannot be read counts as a program. The prefix test also covers
            // longer names, such as "wineserver64".
            found = !(comm.open(QIODevice::ReadOnly) && comm.read(64).startsWith("wineserver"));
            return;
        }
    });
    return found;
}

void quitAllApps(const QString &bottleName, QWidget *window)
{
    // Has to be read before the stop request: afterwards the programs may already be gone and the
    // message would say none was running.
    const bool running = prefixHasPrograms(bottlePath(bottleName));
    killWineServer(bottleName);
    if (!window)
        return;
    Lyr::Widget::DMessageManager::instance()->sendMessage(
        window->window(), QIcon(QStringLiteral(":/images/ok.svg")),
        running ? QObject::tr("The programs running in this bottle have been closed.")
                : QObject::tr("No program is running in this bottle."));
}

QString addProgramToBottle(const QString &bottleName, const QString &exePath, const QString &name,
                           const QString &givenId)
{
    qInfo() << "Add exe self: " << exePath;
    const QString id = givenId.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces) : givenId;
    const QJsonObject entry{{QStringLiteral("id"), id},
                            {QStringLiteral("name"), name},
                            {QStringLiteral("path"), exePath}};
    const QDBusMessage reply = BottlesConfig::instance()->callWithin(
        QStringLiteral("updateExternalProgram"),
        {bottleName, QString::fromUtf8(QJsonDocument(entry).toJson(QJsonDocument::Compact))});
    // A refused entry is no program of the bottle: do not hand out its id.
    if (reply.type() != QDBusMessage::ReplyMessage) {
        qWarning() << "the backend refused the program" << exePath << "for" << bottleName << ":"
                   << reply.errorMessage();
        return {};
    }
    // The backend answers with {"ok": ...} (or a plain boolean): false is a refusal too.
    const QVariant answer = reply.arguments().isEmpty() ? QVariant() : reply.arguments().constFirst();
    // Only an explicit no counts as refusal: an empty reply, or text without an "ok" key, is
    // accepted. With the key present, anything but the JSON value true refuses, so {"ok": 1} does
    // as well.
    bool refused = false;
    if (answer.type() == QVariant::Bool) {
        refused = !answer.toBool();
    } else if (answer.type() == QVariant::String) {
        const QJsonObject result = QJsonDocument::fromJson(answer.toString().toUtf8()).object();
        refused = result.contains(QStringLiteral("ok")) && !result.value(QStringLiteral("ok")).toBool();
    }
    if (refused) {
        qWarning() << "the backend refused the program" << exePath << "for" << bottleName << ":"
                   << answer.toString();
        return {};
    }
    return id;
}

QString updateProgramRating(const QString &bottleName, const QString &programId, int stars)
{
    // Out-of-range ratings move to the nearest end: 0 becomes 1 and 9 becomes 5.
    const int clamped = qBound(1, stars, 5);
    BottlesConfig *bottles = BottlesConfig::instance();
    const QJsonObject programs = bottles->get(bottleName).value(QStringLiteral("External_Programs")).toObject();
    // addProgramToBottle uses the same backend method for new entries, so an id the bottle does
    // not hold is stopped here and never sent.
    if (!programs.contains(programId)) {
        qWarning().noquote() << "program " + programId + " not in bottles: " + bottleName;
        return QString();
    }
    // Only the id and the changed field are sent, not the whole entry.
    const QJsonObject change{{QStringLiteral("id"), programId}, {QStringLiteral("stars"), clamped}};
    const QString why = BottlesConfig::failureOf(bottles->callWithin(
        QStringLiteral("updateExternalProgram"),
        {bottleName, QString::fromUtf8(QJsonDocument(change).toJson(QJsonDocument::Indented))}));
    qInfo().noquote() << "update app rating in cfg: " + bottleName + ":" + programId + "->"
                             + QString::number(clamped);
    if (!why.isEmpty())
        qWarning().noquote() << "update app rating failed: " + why;
    return why;
}

void showProgramInFileManager(const QString &bottleName, const QString &programId, QWidget *window)
{
    // The entry is looked up afresh, since the program may have been removed after the caller
    // obtained its id. Without a window, a missing program is only logged.
    const auto entry = programEntry(bottleProgramsInfo(bottleName), programId);
    if (entry) {
        showInFileManagerFor(window, programUnixPath(*entry, ToUnixPath));
        return;
    }
    qWarning().noquote() << "program " + programId + " not in bottle: " + bottleName;
    if (window)
        Lyr::Widget::DMessageManager::instance()->sendMessage(
            window->window(), QIcon(QStringLiteral(":/images/warning.svg")),
            QObject::tr("The program is no longer in this bottle."));
}
