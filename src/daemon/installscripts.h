#pragma once

#include "dbusobject.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <atomic>
#include <memory>

class Bottles;
class JobQueue;

// An install script, as docs/install-scripts.md describes it. Scripts come from the
// catalogue or from a user: every value is checked here, before anything is made.
struct InstallScript {
    struct Installer {
        QUrl url;
        QString sha256;    // lower case
        QString fileName;  // a plain file name ending in .exe or .msi
        QStringList arguments;
        qint64 declaredBytes = 0; // the script's "packageSize", 0 when it gives none
    };
    struct Program {
        QString path;      // Windows path below C:
        QString name;
        QString icon;      // Windows path below C:, or empty
    };

    QString name;
    QString runner;
    QString dxvk;
    QString vkd3d;
    QStringList dependencies;
    bool hasInstaller = false;
    Installer installer;
    QList<Program> programs;

    // Limits of a script, far above what a real one needs.
    static constexpr int maxBytes = 1024 * 1024;
    static constexpr int maxDepth = 16;
    static constexpr int maxNodes = 20000;
    static constexpr int maxTextChars = 4096;
    static constexpr int maxListItems = 64;

    // The most an installer download may bring. Every installer format a script can name
    // stops below 2 GiB: a Windows Installer package (.msi) cannot pass 2 GB, and the
    // single-file setup programs (NSIS, Inno Setup, InstallShield, WiX bundles) keep their
    // offsets in signed 32-bit numbers, which is why larger setups come as several files,
    // which a script cannot name. Nothing a real installer sends reaches the cap; an endless
    // or padded body ends there instead of filling the disk.
    static constexpr qint64 maxInstallerBytes = qint64(2) * 1024 * 1024 * 1024;
    // The cap of one installer download: the declared size (the script's "packageSize", in
    // bytes, as the catalogue gives it) with a quarter and 16 MiB to spare for a size that
    // was rounded or is a little out of date, never more than maxInstallerBytes; without a
    // declared size, maxInstallerBytes.
    static qint64 installerLimit(qint64 declaredBytes);

    // Reads a script (YAML text). On failure the result is empty and *error says why, in
    // words for the user.
    static InstallScript parse(const QByteArray &yaml, QString *error);
    // The script as JSON with the keys of the YAML format (for the bottle's record and for
    // manifests, written as YAML by BottleStore::jsonToYaml).
    QJsonObject toJson() const;
};

// "/com/kavlin/Manager/InstallerManager": runs install scripts. A run makes the bottle
// when it is missing, installs the runner, components and dependencies the script names,
// downloads the installer and checks its SHA-256, runs it in the bottle, and registers
// the script's programs. Each run ends with exactly one "setupSuccessed" or "setupFailed".
class InstallScripts : public QObject
{
    Q_OBJECT

public:
    InstallScripts(JobQueue *jobs, Bottles *bottles, QObject *parent = nullptr);

    DBusObject *object() const { return m_object; }

    // Where installers are downloaded to: <cache>/installers/<sha256>/<file>.
    static QString downloadDir();

private:
    using Cancel = std::shared_ptr<std::atomic_bool>;

    void setup(const QDBusMessage &call);
    void cancel(const QDBusMessage &call);

    // The whole run in a job of the bottle; returns the failure text, empty on success.
    QString run(const QString &bottle, const InstallScript &script, const Cancel &cancel, bool *madeBottle);
    QString fetchInstaller(const QString &bottle, const InstallScript::Installer &installer, const Cancel &cancel,
                           QString *file);
    QString runInstaller(const QString &bottle, const QString &file, const InstallScript::Installer &installer,
                         const Cancel &cancel);
    QString registerPrograms(const QString &bottle, const InstallScript &script, bool installerRan);
    void removeUnusedBottle(const QString &bottle);

    void title(const QString &bottle, const QString &text) const;
    void describe(const QString &bottle, const QString &text, int level = 1) const;
    void progress(const QString &bottle, int step, int total) const;

    JobQueue *m_jobs;
    Bottles *m_bottles;
    DBusObject *m_object;
    QMutex m_cancelMutex;
    QHash<QString, QList<Cancel>> m_cancels; // bottle -> runs queued or running
};
