#pragma once

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariant>

#include <memory>

class QSettings;
class QTemporaryDir;

namespace Lyr {
namespace Core {

// Where a settings object keeps its values.
class DSettingsBackend : public QObject
{
    Q_OBJECT
public:
    explicit DSettingsBackend(QObject *parent = nullptr);

    virtual QStringList keys() const = 0;
    // An invalid value when nothing is stored under the key.
    virtual QVariant getOption(const QString &key) const = 0;
    virtual void doSetOption(const QString &key, const QVariant &value) = 0;
    // Writes what was set to the storage.
    virtual void doSync() = 0;
};

// A backend on one INI-style file (QSettings' format). Its calls may come from several
// threads (a background check keeps its time stamp here).
// The file is in the user's home, where a program of a bottle can put a pipe, a link or a
// huge file in its place: it is read once, through the safe reader (anything but a
// regular file of a bounded size counts as no file), and written through the safe writer,
// readable by the user only. QSettings parses and writes the format on a copy in a
// private temporary folder.
class QSettingBackend : public DSettingsBackend
{
    Q_OBJECT
public:
    // A larger file is not read (the defaults apply, and the next sync replaces it).
    static constexpr qint64 maxFileBytes = 1024 * 1024;

    explicit QSettingBackend(const QString &filePath, QObject *parent = nullptr);
    ~QSettingBackend() override;

    QString filePath() const;
    QStringList keys() const override;
    QVariant getOption(const QString &key) const override;
    void doSetOption(const QString &key, const QVariant &value) override;
    void doSync() override;

private:
    void store();

    mutable QMutex m_lock;
    QString m_path;
    std::unique_ptr<QTemporaryDir> m_copyFolder;
    QSettings *m_settings;
    // The content of the file as read or last written: an unchanged one is not written.
    QByteArray m_stored;
    // The stored settings could not be copied to the working copy: writing the copy back
    // would replace them with the defaults and this run's changes.
    bool m_copyMissing = false;
};

class DSettings;

// One option of a settings schema, addressed by its full key (the keys of its groups
// and its own key joined by ".", so an option with an empty key ends in a dot).
class DSettingsOption : public QObject
{
    Q_OBJECT
public:
    QString key() const { return m_key; }
    QString name() const { return m_name; }
    QString text() const { return m_text; }
    QString viewType() const { return m_type; }
    QVariant defaultValue() const { return m_default; }

    // The stored value, or the default when nothing is stored (an empty string when the
    // option has no default). A stored value takes the type of a boolean default.
    QVariant value() const;
    void setValue(const QVariant &value);

Q_SIGNALS:
    void valueChanged(const QVariant &value);

private:
    friend class DSettings;
    explicit DSettingsOption(DSettings *parent);

    DSettings *m_settings;
    QString m_key;
    QString m_name;
    QString m_text;
    QString m_type;
    QVariant m_default;
};

// Settings described by a JSON schema:
//   {"groups": [{"key": "basic", "name": "Basic", "groups": [...] | "options": [
//       {"key": "version", "type": "lineedit", "name": "...", "text": "...", "default": ...}]}]}
// The values live in a backend; without one the defaults are all there is.
class DSettings : public QObject
{
    Q_OBJECT
public:
    // A null pointer when the text is not a JSON object with a "groups" array.
    static QPointer<DSettings> fromJson(const QByteArray &json);
    static QPointer<DSettings> fromJsonFile(const QString &filePath);

    // The settings take the backend as a child.
    void setBackend(DSettingsBackend *backend);
    DSettingsBackend *backend() const { return m_backend; }

    QStringList keys() const;
    QPointer<DSettingsOption> option(const QString &key) const;
    // The option's value; an invalid value for a key that names no option.
    QVariant getOption(const QString &key) const;
    // Ignored (with a warning) for a key that names no option.
    void setOption(const QString &key, const QVariant &value);
    void sync();

private:
    friend class DSettingsOption;
    explicit DSettings(QObject *parent = nullptr);
    void parseGroups(const QVariantList &groups, const QString &prefix);

    DSettingsBackend *m_backend = nullptr;
    QStringList m_keys;
    QHash<QString, DSettingsOption *> m_options;
};

} // namespace Core
} // namespace Lyr
