/*
 * Reads three layers of JSON settings into memory when a DConfig is constructed and answers
 * lookups from those maps, without going back to the files. The shipped defaults decide which keys
 * a user may set: setValue refuses others, and value() ignores user entries without a default.
 * setValue and reset change the user layer alone, rewrite its file through save() and then emit
 * valueChanged. The system folder override is shared by the whole process.
 */
#include "dconfig.h"

#include "dstandardpaths.h"

#include <safefiles.h>

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

namespace Lyr {
namespace Core {

namespace {

// A configuration file is small; a larger one is not read.
constexpr qint64 maxConfigBytes = 1024 * 1024;

// The JSON object in a file, read only as a regular file of a bounded size (the user's
// own files are ones a program can replace by a pipe or a link); of another user (the
// machine's own) when `options` says so.
QJsonObject readObject(const QString &path, SafeFiles::Options options)
{
    QByteArray content;
    if (SafeFiles::read(path, maxConfigBytes, &content, options | SafeFiles::AnyLinkCount) != SafeFiles::Outcome::Done)
        return {};
    // Text that is not JSON, or whose top level is not an object, gives an empty object here, so a
    // broken file counts as a missing one.
    return QJsonDocument::fromJson(content).object();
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
    // Empty parts are skipped, so "a//b" passes as "a" and "b", while "a/../b" is refused.
    const QStringList parts = subpath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        if (part == QLatin1String("..") || part == QLatin1String("."))
            return false;
    }
    return true;
}

} // namespace

// Takes effect for objects constructed afterwards; an existing DConfig keeps the system values it
// has read.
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
        const QJsonObject contents
            = readObject(defaults, SafeFiles::FollowLink | SafeFiles::AnyOwner).value(QLatin1String("contents")).toObject();
        // Each default sits in a "value" member: {"size": {"value": 12}} stores size = 12. An
        // entry without that member still makes its key known, with an invalid QVariant as its
        // default.
        for (auto it = contents.begin(); it != contents.end(); ++it)
            m_defaults.insert(it.key(), it.value().toObject().value(QLatin1String("value")).toVariant());
        m_valid = true;
    }
    if (isPlainSubpath(subpath) && !app.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('/'))) {
        QString system = systemConfigDir() + QLatin1Char('/') + app + QLatin1Char('/');
        if (!subpath.isEmpty())
            system += subpath + QLatin1Char('/');
        m_system = readObject(system + name + QStringLiteral(".json"), SafeFiles::FollowLink | SafeFiles::AnyOwner)
                       .toVariantMap();
    } else {
        qWarning() << "configuration" << name << "of" << app << "has an unusable path, subpath" << subpath;
    }
    m_configHome = DStandardPaths::path(DStandardPaths::XDG::ConfigHome);
    m_userFile = relative;
    m_values = readObject(m_configHome + QLatin1Char('/') + m_userFile, SafeFiles::NoOption).toVariantMap();
}

QStringList DConfig::keyList() const
{
    return m_defaults.keys();
}

QVariant DConfig::value(const QString &key, const QVariant &fallback) const
{
    if (m_values.contains(key) && m_defaults.contains(key))
        return m_values.value(key);
    // The machine's values need no shipped default, so a key that keyList() does not name can
    // still have a value here.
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
    // contains() is needed too: for a key without a user value, value() gives an invalid QVariant,
    // which would equal an invalid value passed in.
    if (m_values.value(key) == value && m_values.contains(key))
        return;
    m_values.insert(key, value);
    // A failed write is logged by save() and does not undo the change: the new value holds in
    // memory and the signal is still sent.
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
    // The whole map is written, so entries read from the user's file that have no default stay in
    // it.
    QDir().mkpath(m_configHome);
    QString why;
    if (!SafeFiles::writeFile(m_configHome, m_userFile, QJsonDocument(QJsonObject::fromVariantMap(m_values)).toJson(),
                              &why))
        qWarning().noquote() << "cannot write configuration:" << why;
}

} // namespace Core
} // namespace Lyr
