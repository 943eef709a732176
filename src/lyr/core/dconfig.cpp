#include "dconfig.h"

#include "dstandardpaths.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace Lyr {
namespace Core {

namespace {

QJsonObject readObject(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

QString &systemDirOverride()
{
    static QString dir;
    return dir;
}

// A subpath names a folder below the application's; ".." and absolute paths would leave it.
bool isPlainSubpath(const QString &subpath)
{
    if (subpath.isEmpty())
        return true;
    if (subpath.startsWith(QLatin1Char('/')))
        return false;
    const QStringList parts = subpath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        if (part == QLatin1String("..") || part == QLatin1String("."))
            return false;
    }
    return true;
}

} // namespace

void DConfig::setSystemConfigDir(const QString &path)
{
    systemDirOverride() = path;
}

QString DConfig::systemConfigDir()
{
    const QString dir = systemDirOverride();
    return dir.isEmpty() ? QStringLiteral("/etc/lyr/configs") : dir;
}

DConfig *DConfig::create(const QString &appId, const QString &name, const QString &subpath, QObject *parent)
{
    return new DConfig(name, appId, subpath, parent);
}

DConfig::DConfig(const QString &name, const QString &appId, QObject *parent)
    : DConfig(name, appId, QString(), parent)
{
}

DConfig::DConfig(const QString &name, const QString &appId, const QString &subpath, QObject *parent)
    : QObject(parent)
    , m_name(name)
    , m_subpath(subpath)
{
    const QString app = appId.isEmpty() ? QCoreApplication::applicationName() : appId;
    const QString relative
        = QStringLiteral("lyr/configs/") + app + QLatin1Char('/') + name + QStringLiteral(".json");
    const QString defaults = QStandardPaths::locate(QStandardPaths::GenericDataLocation, relative);
    if (!defaults.isEmpty()) {
        const QJsonObject contents = readObject(defaults).value(QLatin1String("contents")).toObject();
        for (auto it = contents.begin(); it != contents.end(); ++it)
            m_defaults.insert(it.key(), it.value().toObject().value(QLatin1String("value")).toVariant());
        m_valid = true;
    }
    if (isPlainSubpath(subpath) && !app.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('/'))) {
        QString system = systemConfigDir() + QLatin1Char('/') + app + QLatin1Char('/');
        if (!subpath.isEmpty())
            system += subpath + QLatin1Char('/');
        m_system = readObject(system + name + QStringLiteral(".json")).toVariantMap();
    } else {
        qWarning() << "configuration" << name << "of" << app << "has an unusable path, subpath" << subpath;
    }
    m_userFile = DStandardPaths::path(DStandardPaths::XDG::ConfigHome) + QLatin1Char('/') + relative;
    m_values = readObject(m_userFile).toVariantMap();
}

QStringList DConfig::keyList() const
{
    return m_defaults.keys();
}

QVariant DConfig::value(const QString &key, const QVariant &fallback) const
{
    if (m_values.contains(key) && m_defaults.contains(key))
        return m_values.value(key);
    if (m_system.contains(key))
        return m_system.value(key);
    return m_defaults.value(key, fallback);
}

void DConfig::setValue(const QString &key, const QVariant &value)
{
    if (!m_defaults.contains(key)) {
        qWarning() << "configuration" << m_name << "has no key" << key;
        return;
    }
    if (m_values.value(key) == value && m_values.contains(key))
        return;
    m_values.insert(key, value);
    save();
    emit valueChanged(key);
}

void DConfig::reset(const QString &key)
{
    if (m_values.remove(key) > 0) {
        save();
        emit valueChanged(key);
    }
}

void DConfig::save() const
{
    QDir().mkpath(QFileInfo(m_userFile).absolutePath());
    QSaveFile file(m_userFile);
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning() << "cannot write configuration" << m_userFile;
        return;
    }
    file.write(QJsonDocument(QJsonObject::fromVariantMap(m_values)).toJson());
    file.commit();
}

} // namespace Core
} // namespace Lyr
