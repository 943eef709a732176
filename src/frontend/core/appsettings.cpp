#include "appsettings.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

const QString debSavePathKey = QStringLiteral("basic.deb_save_path.");
const QString toolbarKey = QStringLiteral("bottles_configview.expand_toolbar.");

} // namespace

QPointer<Lyr::Core::DSettings> appSettings()
{
    static QPointer<Lyr::Core::DSettings> settings
        = Lyr::Core::DSettings::fromJsonFile(QStringLiteral(":/settings/kavlin-wine-builder.json"));
    static bool backendAttached = false;
    if (!backendAttached && settings) {
        backendAttached = true;
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
        if (!QDir(folder).exists())
            QDir().mkpath(folder);
        const QString file = folder + QDir::separator() + QStringLiteral("settings.conf");
        settings->setBackend(new Lyr::Core::QSettingBackend(file));
    }
    return settings;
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
