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

} // namespace

DConfig::DConfig(const QString &name, const QString &appId, QObject *parent)
    : QObject(parent)
    , m_name(name)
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
    m_userFile = DStandardPaths::path(DStandardPaths::XDG::ConfigHome) + QLatin1Char('/') + relative;
    m_values = readObject(m_userFile).toVariantMap();
}

QStringList DConfig::keyList() const
{
    return m_defaults.keys();
}

QVariant DConfig::value(const QString &key, const QVariant &fallback) const
{
    if (m_values.contains(key))
        return m_values.value(key);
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
