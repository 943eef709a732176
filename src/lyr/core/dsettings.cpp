/*
 * Keeps application options that a JSON schema describes and an INI file stores. parseGroups turns
 * the schema into options with full dotted keys; DSettings finds them by key, and an option asks
 * the backend for its value and falls back to its default. QSettingBackend reads the user's file
 * once into a temporary working copy, on which QSettings does its reads and changes. The user's
 * file changes only when store() copies the working copy back, on doSync() or at destruction.
 */
#include "dsettings.h"

#include <safefiles.h>

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QSettings>
#include <QTemporaryDir>

namespace Lyr {
namespace Core {

DSettingsBackend::DSettingsBackend(QObject *parent)
    : QObject(parent)
{ }

namespace {

const QString copyName = QStringLiteral("settings.conf");

} // namespace

QSettingBackend::QSettingBackend(const QString &filePath, QObject *parent)
    : DSettingsBackend(parent)
    , m_path(filePath)
    , m_copyFolder(std::make_unique<QTemporaryDir>())
{
    QString why;
    const SafeFiles::Outcome read = SafeFiles::read(m_path, maxFileBytes, &m_stored, SafeFiles::AnyLinkCount, &why);
    // A missing file is normal on a first run and gives no warning.
    if (read != SafeFiles::Outcome::Done && read != SafeFiles::Outcome::Missing)
        qWarning().noquote() << "settings not read, the defaults apply:" << why;
    if (!m_copyFolder->isValid())
        qWarning().noquote() << "no folder for the settings:" << m_copyFolder->errorString();
    else if (!m_stored.isEmpty() && !SafeFiles::writeScratchFile(m_copyFolder->filePath(copyName), m_stored, &why)) {
        // The stored file is kept as it is: what this run sets is not saved over it.
        m_copyMissing = true;
        qWarning().noquote() << "settings not read, the defaults apply and changes are not saved:" << why;
    }
    // A child, so that it moves with the settings to the thread they live on.
    // safe-files: a copy in a private temporary folder we made
    m_settings = new QSettings(m_copyFolder->filePath(copyName), QSettings::IniFormat, this);
}

QSettingBackend::~QSettingBackend()
{
    // The order matters: store() still needs m_settings. Deleting it here, and not leaving it to
    // the QObject parent, lets QSettings finish its own last write while the temporary folder
    // exists, since members are destroyed before the base class deletes its children.
    store();
    delete m_settings;
}

QString QSettingBackend::filePath() const
{
    return m_path;
}

QStringList QSettingBackend::keys() const
{
    // Lists the keys that have a stored value, whereas DSettings::keys() lists those of the
    // schema.
    QMutexLocker locker(&m_lock);
    return m_settings->allKeys();
}

QVariant QSettingBackend::getOption(const QString &key) const
{
    QMutexLocker locker(&m_lock);
    return m_settings->value(key);
}

void QSettingBackend::doSetOption(const QString &key, const QVariant &value)
{
    QMutexLocker locker(&m_lock);
    // Reaches the working copy only; the user's file stays as it is until store() runs.
    m_settings->setValue(key, value);
}

void QSettingBackend::doSync()
{
    QMutexLocker locker(&m_lock);
    store();
}

// Takes no lock itself, because doSync() calls it with m_lock held and the mutex is not recursive.
void QSettingBackend::store()
{
    // Brings pending changes into the working copy, which is read back as bytes below; without
    // this they would be missing from the saved content.
    m_settings->sync();
    if (!m_copyFolder->isValid() || m_copyMissing)
        return;
    QByteArray content;
    QString why;
    switch (SafeFiles::readBelow(m_copyFolder->path(), copyName, maxFileBytes, &content, SafeFiles::NoOption, &why)) {
    case SafeFiles::Outcome::Done:
        break;
    case SafeFiles::Outcome::Missing: // nothing set yet
        return;
    default:
        qWarning().noquote() << "settings not saved:" << why;
        return;
    }
    // Unchanged content is still written when the user's file has disappeared, so a deleted file
    // comes back.
    if (content == m_stored && QFileInfo::exists(m_path))
        return;
    // Settings may hold secrets (a signing key, addresses with tokens): only the user
    // reads the file.
    const QFileInfo target(m_path);
    if (!SafeFiles::writeFile(target.absolutePath(), target.fileName(), content, 0600, &why)) {
        qWarning().noquote() << "settings not saved:" << why;
        return;
    }
    // Updated only after a successful write, so a failed one is tried again at the next store().
    m_stored = content;
}

DSettingsOption::DSettingsOption(DSettings *parent)
    : QObject(parent)
    , m_settings(parent)
{ }

QVariant DSettingsOption::value() const
{
    QVariant stored = m_settings->m_backend ? m_settings->m_backend->getOption(m_key) : QVariant();
    if (!stored.isValid())
        return m_default.isValid() ? m_default : QVariant(QString());
    // The INI format gives a boolean back as text. With a default of true, a stored "false" would
    // otherwise reach the caller as a string; here it becomes the boolean false. "TRUE" and "1"
    // give true, any other text, such as "yes", gives false.
    if (m_default.type() == QVariant::Bool && stored.type() != QVariant::Bool)
        return stored.toString().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0
            || stored.toString() == QLatin1String("1");
    return stored;
}

void DSettingsOption::setValue(const QVariant &value)
{
    if (m_settings->m_backend)
        m_settings->m_backend->doSetOption(m_key, value);
    // Emitted even when the value is the same or there is no backend to keep it. The backend's
    // lock is free again by now, so a slot may read the option.
    emit valueChanged(value);
}

DSettings::DSettings(QObject *parent)
    : QObject(parent)
{ }

QPointer<DSettings> DSettings::fromJson(const QByteArray &json)
{
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    if (!doc.isObject() || !doc.object().value(QLatin1String("groups")).isArray()) {
        qWarning() << "settings schema is not a JSON object with groups";
        return nullptr;
    }
    // Has no parent, and a QPointer does not delete its object: the caller has to own the result.
    auto *settings = new DSettings;
    settings->parseGroups(doc.object().value(QLatin1String("groups")).toVariant().toList(), QString());
    return settings;
}

QPointer<DSettings> DSettings::fromJsonFile(const QString &filePath)
{
    QByteArray json;
    // Qt resources exist only inside the program and can be opened only through Qt, so they bypass
    // SafeFiles.
    if (filePath.startsWith(QLatin1String(":/"))) {
        QFile file(filePath); // safe-files: a Qt resource
        if (file.open(QIODevice::ReadOnly))
            json = file.readAll();
    } else {
        SafeFiles::read(filePath, QSettingBackend::maxFileBytes, &json, SafeFiles::FollowLink | SafeFiles::AnyOwner);
    }
    if (json.isEmpty()) {
        qWarning() << "cannot read settings schema" << filePath;
        return nullptr;
    }
    return fromJson(json);
}

// Builds full keys by recursion: group "basic" holding group "about" with option "version" passes
// "basic." down as the prefix, and the option becomes "basic.about.version". Nested groups come
// before the group's own options in m_keys.
void DSettings::parseGroups(const QVariantList &groups, const QString &prefix)
{
    for (const QVariant &g : groups) {
        const QVariantMap group = g.toMap();
        const QString groupKey = prefix + group.value(QStringLiteral("key")).toString();
        if (group.contains(QStringLiteral("groups")))
            parseGroups(group.value(QStringLiteral("groups")).toList(), groupKey + QLatin1Char('.'));
        const QVariantList options = group.value(QStringLiteral("options")).toList();
        for (const QVariant &o : options) {
            const QVariantMap map = o.toMap();
            auto *option = new DSettingsOption(this);
            option->m_key = groupKey + QLatin1Char('.') + map.value(QStringLiteral("key")).toString();
            option->m_name = map.value(QStringLiteral("name")).toString();
            option->m_text = map.value(QStringLiteral("text")).toString();
            option->m_type = map.value(QStringLiteral("type")).toString();
            option->m_default = map.value(QStringLiteral("default"));
            m_keys.append(option->m_key);
            m_options.insert(option->m_key, option);
        }
    }
}

void DSettings::setBackend(DSettingsBackend *backend)
{
    if (m_backend == backend)
        return;
    // The backend is now deleted with the settings, and a QSettingBackend then saves one last
    // time. A backend that was set before stays a child until then, and its values are not carried
    // over.
    if (backend)
        backend->setParent(this);
    m_backend = backend;
}

QStringList DSettings::keys() const
{
    return m_keys;
}

QPointer<DSettingsOption> DSettings::option(const QString &key) const
{
    return m_options.value(key);
}

QVariant DSettings::getOption(const QString &key) const
{
    // An unknown key gives a null pointer from the hash, hence the check.
    DSettingsOption *option = m_options.value(key);
    return option ? option->value() : QVariant();
}

void DSettings::setOption(const QString &key, const QVariant &value)
{
    DSettingsOption *option = m_options.value(key);
    if (!option) {
        qWarning() << "no settings option" << key;
        return;
    }
    option->setValue(value);
}

void DSettings::sync()
{
    // Without a backend there is nothing to save.
    if (m_backend)
        m_backend->doSync();
}

} // namespace Core
} // namespace Lyr
