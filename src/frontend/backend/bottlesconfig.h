#pragma once

#include <core/dsingleton.h>

#include <QDBusAbstractInterface>
#include <QDBusPendingCall>
#include <QDBusMessage>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>

// What the backend says about a bottle's x86 emulators ("getEmulators").
struct EmulatorsInfo {
    // Emulator name -> the text the bottle settings show for it, ordered by name.
    QMap<QString, QString> installed;
    // Name of the emulator the bottle uses, empty when none ("using" in the reply; the
    // member carries a trailing underscore because `using` is a C++ keyword).
    QString using_;
};

// The program's only way to the backend daemon's Bottles object
// ("com.kavlin.KavlinWineLauncher", "/com/kavlin/Manager/Bottles",
// "com.kavlin.Manager.Bottles"). Queries block until the reply (without processing
// events) or BackendService::answerTimeoutMs, changes are sent asynchronously and their
// outcome arrives as a signal naming the bottle first. Failed queries give empty values.
// Nothing of a bottle is kept here.
//
// Besides the methods below, callers send other Bottles members themselves through
// callWithin() (blocking, for calls the daemon answers at once), the inherited call()
// (blocking, up to the long call time-out) and asyncCall(): "createDesktopEntry", "delete",
// "killProgram", "run_command", "killWineServer", "updateExternalProgram",
// "listBottlesAllPrograms", "listAllPrograms", "updateDllOverride", "setDPI", ...
class BottlesConfig : public QDBusAbstractInterface, public Lyr::Core::DSingleton<BottlesConfig>
{
    Q_OBJECT
    friend class Lyr::Core::DSingleton<BottlesConfig>;

public:
    static inline const char *staticInterfaceName() { return "com.kavlin.Manager.Bottles"; }

    // The bottle's configuration (`BottleConfigJson`); empty for an unknown bottle or a
    // failed call ("Failed to fetch bottles config.").
    QJsonObject get(const QString &bottleName);
    // Bottle names in reply order; empty on failure ("Failed to fetch bottles list.").
    QStringList list();
    // The names in a reply of "list".
    static QStringList parseList(const QString &reply);
    // "list" asked for without the proxy: making the proxy looks up the daemon's owner on
    // the bus twice, blocking, which a start that asks for the list before its window is
    // mapped does not wait for. Answered as the proxy's asyncCall would be.
    static QDBusPendingCall listAsync();
    // Component name -> "DOWNLOADING" or "SETUPING" for the components of one type being
    // installed in the bottle.
    QJsonObject getInstallingComponents(const QString &bottleName, const QString &componentType);
    // Name of the dependency being installed in the bottle; empty when none or on failure.
    QString getInstallingDependency(const QString &bottleName);
    EmulatorsInfo getEmulators(const QString &bottleName);

    // Starts the creation; bottlesCreated reports the reply ({"ok": false, "error": why}
    // on an error).
    void createBottles(const QString &bottleName, const QString &runnerName);
    // Asks the backend for the shortcuts made in the bottle since a moment and waits for
    // them in a local event loop (events are processed meanwhile). Empty on any failure.
    QJsonArray scanApplicationLinks(const QString &bottleName, const QDateTime &since);
    // Removes the program (blocking, within answerTimeoutMs), then drops it from the
    // bottle's "fileinfo.cache". Returns why the daemon could not remove it (the cache is
    // then left as it was), empty when it did.
    QString removeExternalProgram(const QString &bottleName, const QString &programUuid);

    // Sends `method` and waits for the answer at most BackendService::answerTimeoutMs
    // (without processing events): for the calls the daemon answers at once, or with a
    // "busy" error when a bottle stays locked. A call without an answer in time ends as an
    // error message.
    QDBusMessage callWithin(const QString &method, const QVariantList &args);
    // Why a change failed: the daemon's error reply, no reply, or a reply {"ok": false,
    // "error": why} (some changes answer so); empty when it succeeded.
    static QString failureOf(const QDBusMessage &reply);

    // What a change the caller does not wait for does when the daemon refuses it (a full
    // disk, a bottle gone) or cannot be reached: it is told the reason. A refusal is an
    // error reply, or for some changes a reply {"ok": false, "error": why}.
    using ChangeFailed = std::function<void(const QString &why)>;
    // Sends the change `method` (its arguments `args`) without waiting; `failed` is called
    // with the daemon's reason from the event loop of the calling thread when the change
    // fails, not at all when it succeeds or once `context` is gone.
    void sendChange(const QString &method, const QVariantList &args, const QObject *context, ChangeFailed failed);

    void setRunner(const QString &bottleName, const QString &runnerName);
    void setDxvk(const QString &bottleName, const QString &version);
    void setVkD3D(const QString &bottleName, const QString &version);
    void installDependency(const QString &bottleName, const QString &dependencyName);
    void reinstallDependency(const QString &bottleName, const QString &dependencyName);
    // The emulator change; `failed` as for sendChange.
    void setEmulator(const QString &bottleName, const QString &emulatorName, const QObject *context = nullptr,
                     ChangeFailed failed = {});

Q_SIGNALS:
    // Emitted by the proxy: the reply to createBottles.
    void bottlesCreated(QString bottles_name, QJsonObject result);
    // The daemon's signals (relayed once something connects to them).
    void dependencySetupDone(QString bottleName, QString dependencyName, QString result);
    // Emitted by the proxy: dependencySetupDone with its result parsed.
    void dependecyInstalled(QString bottles_name, QString dependency_name, QJsonObject result);
    void dependencyDownloadProgress(QString bottleName, QString dependencyName, uint received_size,
                                    uint total_size, QString status);
    void dependencySetupDescription(QString bottleName, QString dependencyName, QString description);
    void dependencySetupStepNotify(QString bottlesName, QString dependencyName, int cur_steps,
                                   int total_steps);
    void bottles_deleted(QString bottleName);
    void program_deleted(QString bottleName, QString programUuid);
    void program_added(QString bottle_name, QString uuid, QString program_obj);
    void program_updated(QString bottle_name, QString uuid, QString program_obj);
    void program_exited(QString uuid);
    void component_waiting_downloaded(QString bottle_name, QString component_type,
                                      QString component_name);
    void component_setup_start(QString bottle_name, QString component_type, QString component_name);
    void component_setup_done(QString bottle_name, QString component_type, QString component_name,
                              QString result);

protected:
    void connectNotify(const QMetaMethod &signal) override;
    void disconnectNotify(const QMetaMethod &signal) override;

private:
    BottlesConfig();
    ~BottlesConfig() override;
};
