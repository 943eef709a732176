#pragma once

#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace Lyr {
namespace Core {

// The per-application configuration store: named sets of keys whose defaults are
// shipped by the installation and whose values the user may change.
//   defaults: "<data folder>/lyr/configs/<app id>/<name>.json" (the first found among
//             the XDG data folders), {"contents": {"<key>": {"value": <default>}, ...}}
//   system:   "<system folder>/<app id>/<subpath>/<name>.json", {"<key>": <value>, ...}, the
//             machine's own values set by its administrator (system folder "/etc/lyr/configs")
//   values:   "<config home>/lyr/configs/<app id>/<name>.json", {"<key>": <value>, ...}
// A value is looked up in the user's values (only for keys that have a shipped default,
// the ones setValue accepts), then in the machine's values, then in the defaults.
class DConfig : public QObject
{
    Q_OBJECT
public:
    // An empty app id means the application name.
    explicit DConfig(const QString &name, const QString &appId = QString(), QObject *parent = nullptr);
    DConfig(const QString &name, const QString &appId, const QString &subpath, QObject *parent = nullptr);

    // A new configuration object of that application and name; the caller owns it.
    static DConfig *create(const QString &appId, const QString &name, const QString &subpath = QString(),
                           QObject *parent = nullptr);

    // The folder of the machine's values ("/etc/lyr/configs"); tests point it at their own
    // folder, an empty path restores the default.
    static void setSystemConfigDir(const QString &path);
    static QString systemConfigDir();

    QString name() const { return m_name; }
    // True when a defaults file describes this configuration.
    bool isValid() const { return m_valid; }
    QString subpath() const { return m_subpath; }
    QStringList keyList() const;
    QVariant value(const QString &key, const QVariant &fallback = QVariant()) const;
    // Stores a user value (written at once); a key without a default is refused.
    void setValue(const QString &key, const QVariant &value);
    // Drops the user value of a key so that its default applies again.
    void reset(const QString &key);

Q_SIGNALS:
    void valueChanged(const QString &key);

private:
    void save() const;

    QString m_name;
    QString m_subpath;
    QString m_configHome;
    // The file of the user's values, below m_configHome.
    QString m_userFile;
    bool m_valid = false;
    QVariantMap m_defaults;
    QVariantMap m_system;
    QVariantMap m_values;
};

} // namespace Core
} // namespace Lyr
