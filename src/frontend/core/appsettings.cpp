/*
 * Makes the program's settings once, from a JSON description in the resources with settings.conf
 * in the user's configuration folder as storage, and gives access to two of them. All access goes
 * through appSettings(), whose first call does the making. When that happens before the
 * application object exists, readAppSettingsFor names the thread they will belong to. Without
 * settings, writes do nothing and reads give a fallback.
 */
#include "appsettings.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

namespace {

const QString debSavePathKey = QStringLiteral("basic.deb_save_path.");
const QString toolbarKey = QStringLiteral("bottles_configview.expand_toolbar.");

} // namespace

namespace {

// The thread the settings are handed to when they are made before the application object.
QThread *settingsHome = nullptr;

QPointer<Lyr::Core::DSettings> makeSettings()
{
    QPointer<Lyr::Core::DSettings> settings
        = Lyr::Core::DSettings::fromJsonFile(QStringLiteral(":/settings/kavlin-wine-builder.json"));
    // The null result is kept as well: appSettings() does not try again.
    if (!settings)
        return settings;
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    if (!QDir(folder).exists())
        QDir().mkpath(folder);
    const QString file = folder + QDir::separator() + QStringLiteral("settings.conf");
    settings->setBackend(new Lyr::Core::QSettingBackend(file));
    QThread *home = settingsHome;
    if (!home && QCoreApplication::instance())
        home = QCoreApplication::instance()->thread();
    // An object can only be pushed away from its own thread, so the move is made here, by the
    // thread that has just created it.
    if (home && settings->thread() != home)
        settings->moveToThread(home);
    return settings;
}

} // namespace

QPointer<Lyr::Core::DSettings> appSettings()
{
    // A later caller on another thread waits until the first has made them.
    static const QPointer<Lyr::Core::DSettings> settings = makeSettings();
    return settings;
}

void readAppSettingsFor(QThread *home)
{
    // Must be set before the first appSettings() call, the only one that reads it.
    settingsHome = home;
    appSettings();
}

void setDebSavePath(const QString &path)
{
    const auto settings = appSettings();
    if (!settings)
        return;
    if (auto option = settings->option(debSavePathKey))
        option->setValue(path);
    settings->sync();
    qInfo() << "Will Save deb to: " << path;
}

QString debSavePath()
{
    const auto settings = appSettings();
    QString path = settings ? settings->getOption(debSavePathKey).toString() : QString();
    const QFileInfo info(path);
    bool usable = false;
    if (!path.isEmpty() && info.isWritable()) {
        if (info.isDir()) {
            usable = true;
        } else {
            qWarning() << "savePath " + path + " not a dir & writable, try to create it";
            usable = QDir().mkpath(path);
        }
    }
    // The desktop folder is also stored, so later calls start from it.
    if (!usable) {
        qWarning() << path << "not writable, try to use desktop";
        path = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        setDebSavePath(path);
        if (settings)
            settings->sync();
    }
    qInfo() << "save to: " << path;
    return path;
}

bool isConfigToolbarExpanded()
{
    const auto settings = appSettings();
    if (!settings)
        return true;
    const auto option = settings->option(toolbarKey);
    // A missing option counts as expanded, like missing settings.
    return option ? option->value().toBool() : true;
}

void setConfigToolbarExpanded(bool expanded)
{
    const auto settings = appSettings();
    if (!settings)
        return;
    if (auto option = settings->option(toolbarKey))
        option->setValue(expanded);
    settings->sync();
}
