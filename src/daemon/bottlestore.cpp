#include "bottlestore.h"

#include "filelock.h"
#include "machinepaths.h"
#include "safefiles.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QJsonArray>
#include <QMutex>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QUuid>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>
#include <QDebug>

#include <yaml-cpp/yaml.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cmath>
#include <vector>

namespace {

QMutex &storeMutex()
{
    static QMutex mutex(QMutex::Recursive);
    return mutex;
}

const QString configName = QStringLiteral("bottle.yml");
const QString stagingPrefix = QStringLiteral(".creating-");
const QString deletingPrefix = QStringLiteral(".deleting-");

// The lock file of a leftover folder (".creating-X" -> "creating-X.lock") or of a
// bottle's configuration, in bottlesDir()/.locks; empty, with the reason in *error, when
// that folder cannot be made.
QString lockPath(const QString &lockName, QString *error = nullptr)
{
    const QString folder = FileLock::lockFolder(MachinePaths::bottlesDir(), error);
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + lockName;
}

QString folderLockName(const QString &folderName)
{
    return folderName.mid(1) + QStringLiteral(".lock");
}

// Bottle names may hold "/" and any letter: the lock is named by a digest.
QString configLockName(const QString &name)
{
    return QStringLiteral("config-")
           + QString::fromLatin1(QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha256).toHex().left(32))
           + QStringLiteral(".lock");
}

// Parsed configurations by bottle name, with the bytes each was parsed from.
struct ParsedConfig {
    QByteArray text;
    QJsonObject config;
    quint64 version = 0;
    QString why; // why the text cannot be read, empty when it was parsed
};

// The bytes of a configuration file, at most maxConfigBytes + 1 of them (parseYaml refuses
// more). A Windows program of the bottle can put anything at its place: a link, a named
// pipe, a device or a hard link to another file is refused, never followed, waited for
// or read.
bool readConfigFile(const QString &name, QByteArray *text, QString *error)
{
    const SafeFiles::Outcome outcome = SafeFiles::readBelow(BottleStore::bottlePath(name), configName,
                                                            BottleStore::maxConfigBytes + 1, text, SafeFiles::Head,
                                                            error);
    return outcome == SafeFiles::Outcome::Done;
}

QMutex &parsedMutex()
{
    static QMutex mutex;
    return mutex;
}

QHash<QString, ParsedConfig> &parsedConfigs()
{
    static QHash<QString, ParsedConfig> configs;
    return configs;
}

// Keeps a configuration parsed from text, and returns its version (the one it had when
// the text is unchanged).
quint64 rememberParsed(const QString &name, const QByteArray &text, const QJsonObject &config)
{
    static quint64 lastVersion = 0;
    QMutexLocker locker(&parsedMutex());
    ParsedConfig &entry = parsedConfigs()[name];
    if (entry.version == 0 || entry.text != text) {
        entry.text = text;
        entry.config = config;
        entry.version = ++lastVersion;
        entry.why.clear();
    }
    return entry.version;
}

void forgetParsed(const QString &name)
{
    QMutexLocker locker(&parsedMutex());
    parsedConfigs().remove(name);
}

// The configurations whose lock the calling thread holds.
QSet<QString> &heldConfigLocks()
{
    thread_local QSet<QString> held;
    return held;
}

// Whether the calling thread is the one that answers the bus (the application's).
bool onBusThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// The lock of one bottle's configuration, shared with every daemon of the user (and every
// thread of this one: each takes the file's lock on a descriptor of its own), for a
// read-modify-write or a write. Taken before storeMutex (declare it before the mutex's
// locker), so that a thread waiting for another daemon holds up no other bottle; a thread
// that holds it already (save() inside update()) has it at once. Any process of the user
// can take the lock file's lock and keep it: the wait has a bound (a short one on the bus
// thread, where every other call waits meanwhile), after which the change fails as busy.
class ConfigLock
{
public:
    explicit ConfigLock(const QString &name)
        : m_name(name)
    {
        if (heldConfigLocks().contains(name)) {
            m_nested = true;
            return;
        }
        const QString path = lockPath(configLockName(name), &m_error);
        if (path.isEmpty())
            return;
        const int bound = onBusThread() ? BottleStore::lockWaitOnBusMs : BottleStore::lockWaitMs;
        const FileLock::Outcome outcome = m_lock.acquireWithin(path, bound);
        if (outcome == FileLock::Outcome::Busy) {
            qWarning().noquote() << "the lock" << path << "of the bottle" << name << "stayed taken for" << bound << "ms";
            m_error = FileLock::busyText(QStringLiteral("the bottle \"%1\"").arg(name));
            return;
        }
        if (outcome != FileLock::Outcome::Locked) {
            m_error = m_lock.errorString();
            return;
        }
        heldConfigLocks().insert(name);
    }
    ~ConfigLock() { release(false); }
    ConfigLock(const ConfigLock &) = delete;
    ConfigLock &operator=(const ConfigLock &) = delete;

    bool isHeld() const { return m_nested || m_lock.isLocked(); }
    // Why it is not held: busy as it stands, any other failure told as such.
    QString error() const
    {
        return FileLock::isBusyText(m_error) ? m_error
                                             : QStringLiteral("cannot lock the configuration of \"%1\": %2").arg(m_name, m_error);
    }
    // Lets the lock go at once; with removeFile, its file goes too (the bottle is gone).
    void release(bool removeFile)
    {
        if (m_nested || !m_lock.isLocked())
            return;
        heldConfigLocks().remove(m_name);
        if (removeFile)
            m_lock.removeAndRelease();
        else
            m_lock.release();
    }

private:
    QString m_name;
    FileLock m_lock;
    bool m_nested = false;
    QString m_error;
};

void emitValue(YAML::Emitter &out, const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        out << value.toBool();
        break;
    case QJsonValue::Double: {
        const double d = value.toDouble();
        // Whole numbers that a 64-bit integer holds exactly are written as integers.
        if (std::fabs(d) < 9007199254740992.0 && d == std::trunc(d))
            out << static_cast<long long>(d);
        else
            out << d;
        break;
    }
    case QJsonValue::String:
        out << YAML::DoubleQuoted << value.toString().toStdString();
        break;
    case QJsonValue::Array:
        out << YAML::BeginSeq;
        for (const QJsonValue &v : value.toArray())
            emitValue(out, v);
        out << YAML::EndSeq;
        break;
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        out << YAML::BeginMap;
        for (auto it = object.begin(); it != object.end(); ++it) {
            out << YAML::Key << YAML::DoubleQuoted << it.key().toStdString() << YAML::Value;
            emitValue(out, it.value());
        }
        out << YAML::EndMap;
        break;
    }
    default:
        out << YAML::Null;
        break;
    }
}

} // namespace

namespace BottleStore {

QString bottlesDir()
{
    return MachinePaths::bottlesDir();
}

QString bottlePath(const QString &name)
{
    return bottlesDir() + QLatin1Char('/') + name;
}

QString configPath(const QString &name)
{
    return bottlePath(name) + QLatin1Char('/') + configName;
}

namespace {

// Whether the folder of the bottle `name` holds a configuration, as list() sees one: the
// folder reached from the bottles folder by descriptor, without following a link, and a
// configuration entry in it (looked at, not followed).
bool hasConfig(const QString &name)
{
    const SafeFiles::Descriptor root = SafeFiles::openFolder(bottlesDir());
    const SafeFiles::Descriptor folder = root.isValid() ? SafeFiles::openFolderAt(root.get(), name) : SafeFiles::Descriptor();
    struct stat st {};
    return folder.isValid()
        && ::fstatat(folder.get(), QFile::encodeName(configName).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

} // namespace

QString nameError(const QString &name)
{
    if (name.trimmed().isEmpty())
        return QStringLiteral("the bottle name is empty");
    if (name.size() > 200)
        return QStringLiteral("the bottle name is too long");
    if (name.startsWith(QLatin1Char('/')))
        return QStringLiteral("the bottle name is an absolute path");
    for (const QChar c : name) {
        // C0 and C1 controls (U+0085 among them), DEL and the line and paragraph
        // separators end lines in the files and texts a name is written into.
        const QChar::Category category = c.category();
        if (category == QChar::Other_Control || category == QChar::Separator_Line
            || category == QChar::Separator_Paragraph || c == QLatin1Char('\\'))
            return QStringLiteral("the bottle name holds a control character, a line separator or a backslash");
    }
    const QStringList parts = name.split(QLatin1Char('/'));
    if (parts.size() > maxNameParts)
        return QStringLiteral("the bottle name has more than %1 parts").arg(maxNameParts);
    for (const QString &part : parts) {
        if (part.isEmpty())
            return QStringLiteral("the bottle name has an empty part");
        if (part == QLatin1String(".."))
            return QStringLiteral("the bottle name leaves the bottles folder");
        if (part.startsWith(QLatin1Char('.')))
            return QStringLiteral("a part of the bottle name begins with a dot");
        if (part.at(0).isSpace() || part.at(part.size() - 1).isSpace())
            return QStringLiteral("a part of the bottle name begins or ends with a space");
    }
    const QString root = QDir::cleanPath(bottlesDir());
    const QString path = QDir::cleanPath(root + QLatin1Char('/') + name);
    if (!path.startsWith(root + QLatin1Char('/')))
        return QStringLiteral("the bottle name leaves the bottles folder");
    // The folders on the way are looked at by descriptor, as list() walks them. A bottle
    // inside another bottle's prefix would be deleted with it; a bottle behind a link would
    // lie elsewhere (and list() does not follow the link to it).
    const SafeFiles::Descriptor top = SafeFiles::openFolder(bottlesDir());
    SafeFiles::Descriptor folder = top.isValid() ? SafeFiles::openFolderAt(top.get(), QString()) : SafeFiles::Descriptor();
    const QByteArray config = QFile::encodeName(configName);
    QString ancestor;
    for (int i = 0; folder.isValid() && i + 1 < parts.size(); ++i) {
        ancestor += (i ? QStringLiteral("/") : QString()) + parts.at(i);
        const QByteArray part = QFile::encodeName(parts.at(i));
        struct stat st {};
        if (::fstatat(folder.get(), part.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            break; // nothing there yet, nor below it
        if (!S_ISDIR(st.st_mode))
            return QStringLiteral("the bottle name leads through \"%1\", which is a link or no folder").arg(ancestor);
        folder = SafeFiles::Descriptor(::openat(folder.get(), part.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (folder.isValid() && ::fstatat(folder.get(), config.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            return QStringLiteral("the bottle name lies inside the bottle \"%1\"").arg(ancestor);
    }
    return QString();
}

bool exists(const QString &name)
{
    return nameError(name).isEmpty() && hasConfig(name);
}

QStringList list()
{
    QStringList names;
    // Below the bottles folder, by descriptor: a folder with a configuration is a bottle
    // (its prefix is not searched); other folders group bottles ("public/..."). A linked
    // folder is not entered, and a folder filled with names is not read to its end.
    const SafeFiles::Descriptor root = SafeFiles::openFolder(bottlesDir());
    if (!root.isValid())
        return names;
    const QByteArray config = QFile::encodeName(configName);
    SafeFiles::walk(root.get(), maxNameParts - 1, maxListedEntries, [&](const SafeFiles::Entry &entry) {
        if (entry.name.startsWith('.') || !S_ISDIR(entry.info.st_mode))
            return SafeFiles::Visit::Skip;
        const SafeFiles::Descriptor folder(
            ::openat(entry.folder, entry.name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat st;
        if (!folder.isValid() || ::fstatat(folder.get(), config.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return SafeFiles::Visit::Next;
        names << entry.path;
        return SafeFiles::Visit::Skip;
    });
    names.sort();
    return names;
}

namespace {

// UTF-8 from yaml-cpp as a QString. QString::fromUtf8 drops a byte order mark at the start
// of the text, which in a stored value is a character like any other.
QString fromUtf8Keeping(const std::string &text)
{
    static const char bom[] = "\xEF\xBB\xBF";
    std::size_t at = 0;
    int marks = 0;
    while (text.compare(at, 3, bom) == 0) {
        at += 3;
        ++marks;
    }
    return QString(marks, QChar(0xfeff)) + QString::fromUtf8(text.data() + at, int(text.size() - at));
}

int depthOf(const QJsonValue &value, int limit)
{
    if (limit < 0)
        return 0;
    int deepest = 0;
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end() && deepest <= limit; ++it)
            deepest = qMax(deepest, depthOf(it.value(), limit - 1));
        return deepest + 1;
    }
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        for (auto it = array.begin(); it != array.end() && deepest <= limit; ++it)
            deepest = qMax(deepest, depthOf(*it, limit - 1));
        return deepest + 1;
    }
    return 0;
}

} // namespace

int nestingDepth(const QJsonValue &value, int limit)
{
    return depthOf(value, limit);
}

QString storableError(const QJsonObject &config)
{
    if (nestingDepth(config, maxConfigDepth) > maxConfigDepth)
        return QStringLiteral("the configuration is nested more than %1 levels deep").arg(maxConfigDepth);
    // What cannot be read back exactly is not written: the file would lose it, or become
    // unreadable for every later call.
    const QByteArray text = jsonToYaml(config);
    if (text.size() > maxConfigBytes)
        return QStringLiteral("the configuration would be larger than %1 bytes").arg(maxConfigBytes);
    bool ok = false;
    const QJsonObject back = parseYaml(text, &ok);
    if (!ok || back != config)
        return QStringLiteral("the configuration would not read back as it was given");
    return QString();
}

namespace {

// YAML -> JSON within a budget of values and a depth: aliases let a small file stand for a
// huge tree ("billion laughs") or for an endless one (an alias inside the node it names),
// which are refused instead of built. *why says what was refused.
struct Conversion {
    qint64 budget = maxConfigValues;
    // The nodes from the root to the one being converted, to find an alias that leads
    // back to one of them.
    std::vector<YAML::Node> path;
    QString why;
};
QJsonValue toJson(const YAML::Node &node, Conversion *conversion);

} // namespace

QJsonObject parseYaml(const QByteArray &text, bool *ok, QString *why)
{
    QString dummy;
    QString &reason = why ? *why : dummy;
    *ok = false;
    reason.clear();
    if (text.size() > maxConfigBytes) {
        reason = QStringLiteral("the file is larger than %1 bytes").arg(maxConfigBytes);
        return QJsonObject();
    }
    try {
        const YAML::Node node = YAML::Load(text.toStdString());
        if (!node.IsMap()) {
            reason = QStringLiteral("the file is not a YAML mapping");
            return QJsonObject();
        }
        Conversion conversion;
        const QJsonObject object = toJson(node, &conversion).toObject();
        if (!conversion.why.isEmpty()) {
            reason = conversion.why;
            return QJsonObject();
        }
        *ok = true;
        return object;
    } catch (const YAML::Exception &e) {
        reason = QString::fromStdString(e.what());
        return QJsonObject();
    }
}

QJsonValue yamlToJson(const YAML::Node &node)
{
    Conversion conversion;
    const QJsonValue value = toJson(node, &conversion);
    return conversion.why.isEmpty() ? value : QJsonValue();
}

namespace {

QJsonValue toJson(const YAML::Node &node, Conversion *conversion)
{
    if (!conversion->why.isEmpty())
        return QJsonValue();
    if (--conversion->budget < 0) {
        conversion->why = QStringLiteral("it stands for more than %1 values").arg(maxConfigValues);
        return QJsonValue();
    }
    if (node.IsMap() || node.IsSequence()) {
        // A stored configuration is never deeper (save() refuses it), and the recursion
        // stays far from the end of the stack.
        if (conversion->path.size() >= std::size_t(maxConfigDepth)) {
            conversion->why = QStringLiteral("it is nested more than %1 levels deep").arg(maxConfigDepth);
            return QJsonValue();
        }
        for (const YAML::Node &outer : conversion->path) {
            if (outer.is(node)) {
                conversion->why = QStringLiteral("an alias in it leads back to a node that holds the alias");
                return QJsonValue();
            }
        }
    }
    switch (node.Type()) {
    case YAML::NodeType::Map: {
        conversion->path.push_back(node);
        QJsonObject object;
        for (auto it = node.begin(); it != node.end() && conversion->why.isEmpty(); ++it) {
            object.insert(fromUtf8Keeping(it->first.as<std::string>()), toJson(it->second, conversion));
        }
        conversion->path.pop_back();
        return object;
    }
    case YAML::NodeType::Sequence: {
        conversion->path.push_back(node);
        QJsonArray array;
        for (auto it = node.begin(); it != node.end() && conversion->why.isEmpty(); ++it)
            array.append(toJson(*it, conversion));
        conversion->path.pop_back();
        return array;
    }
    case YAML::NodeType::Scalar: {
        const QString text = fromUtf8Keeping(node.Scalar());
        if (node.Tag() == "!")
            return text; // quoted: always text
        if (text == QLatin1String("~") || text == QLatin1String("null") || text == QLatin1String("Null")
            || text == QLatin1String("NULL"))
            return QJsonValue(); // written for a JSON null
        if (text == QLatin1String("true") || text == QLatin1String("True"))
            return true;
        if (text == QLatin1String("false") || text == QLatin1String("False"))
            return false;
        bool isNumber = false;
        const qlonglong integer = text.toLongLong(&isNumber);
        if (isNumber)
            return static_cast<double>(integer);
        const double real = text.toDouble(&isNumber);
        if (isNumber)
            return real;
        return text;
    }
    default:
        return QJsonValue();
    }
}

} // namespace

QByteArray jsonToYaml(const QJsonObject &object)
{
    YAML::Emitter out;
    emitValue(out, object);
    return QByteArray(out.c_str()) + '\n';
}

QJsonObject load(const QString &name, bool *ok, quint64 *version, QString *why)
{
    bool dummy = false;
    bool &result = ok ? *ok : dummy;
    result = false;
    if (version)
        *version = 0;
    if (why)
        why->clear();
    const QString nameWhy = nameError(name);
    if (!nameWhy.isEmpty()) {
        if (why)
            *why = nameWhy;
        return QJsonObject();
    }
    QByteArray text;
    {
        // Files are replaced whole (a rename), so the bytes read are one version of the
        // file; they are parsed outside the lock, and several loads parse side by side.
        QMutexLocker locker(&storeMutex());
        QString error;
        if (!readConfigFile(name, &text, &error)) {
            forgetParsed(name);
            if (why)
                *why = error;
            return QJsonObject();
        }
    }
    {
        // Reading the bytes costs little; parsing them is the slow part of a load. A file
        // that could not be read is not parsed again either until its bytes change.
        QMutexLocker locker(&parsedMutex());
        const auto known = parsedConfigs().constFind(name);
        if (known != parsedConfigs().constEnd() && known->text == text) {
            result = known->why.isEmpty();
            if (why)
                *why = known->why;
            if (version && result)
                *version = known->version;
            return known->config;
        }
    }
    QString parseWhy;
    const QJsonObject config = parseYaml(text, &result, &parseWhy);
    if (!result) {
        {
            QMutexLocker locker(&parsedMutex());
            ParsedConfig &entry = parsedConfigs()[name];
            entry.text = text;
            entry.config = QJsonObject();
            entry.version = 0;
            entry.why = parseWhy;
        }
        qWarning().noquote() << "cannot read the configuration of the bottle" << name << ":" << parseWhy;
        if (why)
            *why = parseWhy;
        return QJsonObject();
    }
    const quint64 parsed = rememberParsed(name, text, config);
    if (version)
        *version = parsed;
    return config;
}

void sideBySide(int count, const std::function<void(int index)> &work)
{
    // Each thread takes the next index until none is left (a busy pool only means fewer
    // helpers).
    std::atomic<int> next{0};
    const auto take = [&] {
        for (int i = next++; i < count; i = next++)
            work(i);
    };
    QList<QFuture<void>> helpers;
    for (int i = 1; i < qMin(QThread::idealThreadCount(), count); ++i)
        helpers << QtConcurrent::run(take);
    take();
    for (QFuture<void> &helper : helpers)
        helper.waitForFinished();
}

namespace {

bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

} // namespace

bool writeFileBelow(const QString &folder, const QString &relativePath, const QByteArray &content, QString *error)
{
    return SafeFiles::writeFile(folder, relativePath, content, error);
}

bool writeBottleFile(const QString &name, const QString &relativePath, const QByteArray &content, QString *error)
{
    const QString why = nameError(name);
    if (!why.isEmpty())
        return fail(error, why);
    return writeFileBelow(bottlePath(name), relativePath, content, error);
}

bool save(const QString &name, const QJsonObject &config, QString *error)
{
    const QString nameWhy = nameError(name);
    if (!nameWhy.isEmpty())
        return fail(error, nameWhy);
    QJsonObject stored = config;
    stored.remove(QStringLiteral("Path"));
    const QString why = storableError(stored);
    if (!why.isEmpty()) {
        qWarning() << "not writing the configuration of" << name << ":" << why;
        return fail(error, QStringLiteral("the configuration of \"%1\" cannot be stored: %2").arg(name, why));
    }
    const ConfigLock lock(name);
    if (!lock.isHeld()) {
        qWarning().noquote() << lock.error();
        return fail(error, lock.error());
    }
    QMutexLocker locker(&storeMutex());
    const QByteArray text = jsonToYaml(stored);
    QString writeError;
    if (!writeBottleFile(name, configName, text, &writeError)) {
        qWarning().noquote() << "cannot write the configuration of" << name << ":" << writeError;
        return fail(error, QStringLiteral("cannot write the configuration of \"%1\": %2").arg(name, writeError));
    }
    // What was written reads back as stored (storableError made sure): the next load
    // finds it parsed.
    rememberParsed(name, text, stored);
    return true;
}

bool update(const QString &name, const std::function<bool(QJsonObject &)> &edit, QString *error)
{
    const QString nameWhy = nameError(name);
    if (!nameWhy.isEmpty())
        return fail(error, nameWhy);
    // Another daemon of the user may change the same file: its change and this one are
    // made one after the other, each on what the other wrote.
    const ConfigLock lock(name);
    if (!lock.isHeld())
        return fail(error, lock.error());
    QMutexLocker locker(&storeMutex());
    bool ok = false;
    QString why;
    QJsonObject config = load(name, &ok, nullptr, &why);
    if (!ok)
        return fail(error, QStringLiteral("the configuration of \"%1\" cannot be read: %2").arg(name, why));
    if (!edit(config))
        return true;
    return save(name, config, error);
}

QJsonObject defaultConfig(const QString &name, const QString &runner)
{
    QJsonObject parameters{
        {QStringLiteral("custom_dpi"), 96},
        {QStringLiteral("renderer"), QStringLiteral("gl")},
        {QStringLiteral("cpu_rendering"), false},
        {QStringLiteral("discrete_gpu"), true},
        {QStringLiteral("mem_optimized"), true},
        {QStringLiteral("ntsync"), false},
    };
    return QJsonObject{
        {QStringLiteral("Name"), name},
        {QStringLiteral("Runner"), runner},
        {QStringLiteral("Windows"), QStringLiteral("win10")},
        {QStringLiteral("DXVK"), QString()},
        {QStringLiteral("VKD3D"), QString()},
        {QStringLiteral("Parameters"), parameters},
        {QStringLiteral("External_Programs"), QJsonObject()},
        {QStringLiteral("Installed_Dependencies"), QJsonArray()},
        {QStringLiteral("DLL_Overrides"), QJsonObject()},
        {QStringLiteral("Font_Replacements"), QJsonObject()},
        {QStringLiteral("Emulator"), QString()},
        {QStringLiteral("Creation_Date"),
         QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))},
    };
}

QJsonObject forReply(const QString &name, const QJsonObject &config)
{
    QJsonObject reply = defaultConfig(name, QString());
    for (auto it = config.begin(); it != config.end(); ++it)
        reply.insert(it.key(), it.value());
    QJsonObject parameters = defaultConfig(name, QString()).value(QStringLiteral("Parameters")).toObject();
    const QJsonObject stored = config.value(QStringLiteral("Parameters")).toObject();
    for (auto it = stored.begin(); it != stored.end(); ++it)
        parameters.insert(it.key(), it.value());
    reply.insert(QStringLiteral("Parameters"), parameters);
    reply.insert(QStringLiteral("Path"), QDir::cleanPath(bottlePath(name)));
    return reply;
}

QStringList cleanFolders(const QStringList &folders, const std::function<void(const QString &prefix)> &stopPrefix)
{
    QStringList left;
    for (const QString &folder : folders) {
        // A link put in a leftover's place is no leftover: removing "its" files would
        // remove those of the folder it leads to.
        if (!QFileInfo::exists(folder) || QFileInfo(folder).isSymLink())
            continue;
        // Only a folder whose lock nobody holds: the creation or deletion of a live
        // daemon (another login's) holds it for its whole life.
        QString error;
        const QString path = lockPath(folderLockName(QFileInfo(folder).fileName()), &error);
        FileLock lock;
        const FileLock::Outcome outcome = path.isEmpty() ? FileLock::Outcome::Failed : lock.acquire(path, FileLock::Wait::No);
        if (outcome == FileLock::Outcome::Busy) {
            qInfo() << "leaving" << folder << "alone: another daemon is at work in it";
            continue;
        }
        if (outcome != FileLock::Outcome::Locked) {
            qWarning().noquote() << "leaving" << folder << "alone: cannot take its lock:"
                                 << (path.isEmpty() ? error : lock.errorString());
            continue;
        }
        if (!QFileInfo::exists(folder)) {
            lock.removeAndRelease();
            continue;
        }
        qInfo() << "removing an unfinished bottle creation" << folder;
        if (stopPrefix)
            stopPrefix(folder);
        // By descriptor: a folder inside swapped for a link meanwhile loses only the link.
        QString why;
        if (!SafeFiles::removeTree(folder, &why)) {
            qWarning().noquote() << why << "- trying again later";
            left << folder;
        }
        lock.removeAndRelease();
    }
    return left;
}

QStringList cleanLeftovers(const std::function<void(const QString &prefix)> &stopPrefix)
{
    QDir root(bottlesDir());
    QStringList folders;
    // Listed by descriptor: folders only, never a link to a folder elsewhere (whose
    // content the removal would take).
    const SafeFiles::Descriptor listed = SafeFiles::openFolder(bottlesDir());
    if (listed.isValid()) {
        const QByteArray staging = QFile::encodeName(stagingPrefix);
        const QByteArray deleting = QFile::encodeName(deletingPrefix);
        SafeFiles::walk(listed.get(), 0, maxListedEntries, [&](const SafeFiles::Entry &entry) {
            if (S_ISDIR(entry.info.st_mode) && (entry.name.startsWith(staging) || entry.name.startsWith(deleting)))
                folders << root.filePath(entry.path);
            return SafeFiles::Visit::Skip;
        });
    }
    const QStringList left = cleanFolders(folders, stopPrefix);
    // A writer killed between making its new file and renaming it leaves
    // "bottle.yml.XXXXXX" behind; a live writer holds the lock of its file.
    for (const QString &name : list()) {
        const SafeFiles::Descriptor dir = SafeFiles::openFolder(bottlePath(name));
        if (!dir.isValid())
            continue;
        const QByteArray leftover = QFile::encodeName(configName) + '.';
        SafeFiles::walk(dir.get(), 0, maxListedEntries, [&](const SafeFiles::Entry &entry) {
            if (entry.name.startsWith(leftover))
                FileLock::removeUnlocked(entry.folder, entry.name);
            return SafeFiles::Visit::Skip;
        });
    }
    if (QFileInfo(root.filePath(QStringLiteral(".locks"))).isDir())
        FileLock::removeUnheld(root.filePath(QStringLiteral(".locks")));
    return left;
}

QString newStagingDir(FileLock *lock, QString *error)
{
    QString why;
    for (int attempt = 0; attempt < 10; ++attempt) {
        const QString name = stagingPrefix + QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QString path = lockPath(folderLockName(name), &why);
        if (path.isEmpty())
            break;
        // Busy only when another daemon's start looks at this very name just now.
        const FileLock::Outcome outcome = lock->acquire(path, FileLock::Wait::No);
        if (outcome == FileLock::Outcome::Locked)
            return bottlesDir() + QLatin1Char('/') + name;
        if (outcome == FileLock::Outcome::Failed) {
            why = lock->errorString();
            break;
        }
    }
    fail(error, QStringLiteral("cannot lock a folder for the new bottle: %1").arg(why));
    return QString();
}

bool removeBottleFolder(const QString &name, QString *error)
{
    const QString nameWhy = nameError(name);
    if (!nameWhy.isEmpty())
        return fail(error, nameWhy);
    const QString path = bottlePath(name);
    // The folder it goes to is locked first, so that no other daemon's start takes it for
    // a leftover of a killed daemon while it is removed here.
    FileLock doomedLock;
    QString doomed;
    QString why;
    for (int attempt = 0; attempt < 10 && doomed.isEmpty(); ++attempt) {
        const QString folderName = deletingPrefix + QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QString lock = lockPath(folderLockName(folderName), &why);
        if (lock.isEmpty())
            break;
        const FileLock::Outcome outcome = doomedLock.acquire(lock, FileLock::Wait::No);
        if (outcome == FileLock::Outcome::Locked)
            doomed = bottlesDir() + QLatin1Char('/') + folderName;
        else if (outcome == FileLock::Outcome::Failed) {
            why = doomedLock.errorString();
            break;
        }
    }
    if (doomed.isEmpty())
        return fail(error, QStringLiteral("cannot remove %1: %2").arg(path, why));
    {
        // A write of the configuration by another daemon ends before the folder goes.
        ConfigLock configLock(name);
        if (!configLock.isHeld()) {
            doomedLock.removeAndRelease();
            return fail(error, configLock.error());
        }
        QMutexLocker locker(&storeMutex());
        if (!QDir().rename(path, doomed)) {
            doomedLock.removeAndRelease();
            return fail(error, QStringLiteral("cannot remove %1").arg(path));
        }
        forgetParsed(name);
        configLock.release(true);
    }
    // The Windows programs of the bottle may have put links anywhere in it: none is followed.
    if (!SafeFiles::removeTree(doomed, &why))
        qWarning().noquote() << why << "- the next start tries again";
    doomedLock.removeAndRelease();
    return true;
}

} // namespace BottleStore
