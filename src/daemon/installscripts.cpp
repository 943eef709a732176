/*
 * Reads install scripts in YAML and carries them out for a bottle. A call to setup is decoded and
 * parsed in one queue, then run in the bottle's own queue, which downloads the installer, makes
 * the bottle if needed, adds components, runs the installer and registers the programs. Each step
 * returns an empty text on success or the reason of the failure, and the first reason ends the
 * run. A shared cancel flag, entered before the first job is queued, links cancel to the running
 * work. The outcome reaches the caller as a signal, never in the reply.
 */
#include "installscripts.h"

#include "associations.h"
#include "bottles.h"
#include "bottlestore.h"
#include "checksums.h"
#include "componentrepository.h"
#include "components.h"
#include "jobqueue.h"
#include "plainname.h"
#include "prefixtools.h"
#include "winerunner.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutexLocker>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <QUuid>
#include <QDebug>

#include <yaml-cpp/yaml.h>

#include <limits>

namespace {

// YAML to JSON with every scalar kept as text, within the script's depth and node limits
// (an alias is counted each time it is reached, so shared nodes cannot multiply the work).
bool yamlAsText(const YAML::Node &node, int depth, int *nodes, QJsonValue *out)
{
    // The count is shared by the whole tree and grows before any work on the node, so a script
    // over the limit stops at the first node too many.
    if (depth > InstallScript::maxDepth || ++*nodes > InstallScript::maxNodes)
        return false;
    switch (node.Type()) {
    case YAML::NodeType::Map: {
        QJsonObject object;
        // Only a scalar can become a JSON key, so a map or list used as a key ends the conversion.
        // Where a key comes twice, the later value replaces the earlier one.
        for (auto it = node.begin(); it != node.end(); ++it) {
            if (!it->first.IsScalar())
                return false;
            QJsonValue value;
            if (!yamlAsText(it->second, depth + 1, nodes, &value))
                return false;
            object.insert(QString::fromStdString(it->first.Scalar()), value);
        }
        *out = object;
        return true;
    }
    case YAML::NodeType::Sequence: {
        QJsonArray array;
        for (auto it = node.begin(); it != node.end(); ++it) {
            QJsonValue value;
            if (!yamlAsText(*it, depth + 1, nodes, &value))
                return false;
            array.append(value);
        }
        *out = array;
        return true;
    }
    // The text is taken as written, with no guess at numbers or booleans: a component named 1.10
    // stays "1.10" and does not turn into 1.1, and a digest made up of digits alone keeps its
    // leading zeros.
    case YAML::NodeType::Scalar:
        *out = QString::fromStdString(node.Scalar());
        return true;
    default:
        *out = QJsonValue();
        return true;
    }
}

// Tabs and line breaks count too, so a text that passes stays on one line in signals, messages and
// the log.
bool hasControlCharacters(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            return true;
    }
    return false;
}

// A Windows path on drive C: with no "." or ".." parts, so that it names a file of the
// bottle and nothing outside it.
bool isBottleWindowsPath(const QString &path)
{
    static const QRegularExpression drive(QStringLiteral("^[Cc]:\\\\"));
    if (path.size() > 1024 || !drive.match(path).hasMatch() || hasControlCharacters(path) || path.contains(QLatin1Char('/')))
        return false;
    // mid(3) drops the drive and its backslash: C:\Games\demo.exe gives "Games" and "demo.exe". An
    // empty part refuses doubled and trailing backslashes as well as the bare C:\, and a colon in
    // a part refuses a second drive or a named stream of a file.
    const QStringList parts = path.mid(3).split(QLatin1Char('\\'));
    for (const QString &part : parts) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..") || part.contains(QLatin1Char(':')))
            return false;
    }
    return true;
}

// The name becomes the last part of a path in the download folder, so it may hold no slash. It
// must begin with a letter or digit, which rules out hidden names and names that look like an
// option, and it has at most 128 characters.
bool isInstallerFileName(const QString &name)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._ ()+-]{0,127}$"));
    return plain.match(name).hasMatch()
           && (name.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive) || name.endsWith(QLatin1String(".msi"), Qt::CaseInsensitive));
}

// The file a Windows path of the bottle names, when it exists below the bottle's drive C:
// once every link is followed.
QString fileInBottle(const QString &prefix, const QString &windowsPath)
{
    // Both sides are resolved before they are compared, because drive_c or a folder below it may
    // be a link. canonicalFilePath is empty for a path that does not exist, so a missing file and
    // one that leads out of the drive give the same empty result. The slash after driveC keeps a
    // neighbour such as drive_c2 from matching.
    const QString unixPath = PrefixTools::windowsToUnix(prefix, windowsPath);
    const QString real = QFileInfo(unixPath).canonicalFilePath();
    const QString driveC = QFileInfo(prefix + QStringLiteral("/drive_c")).canonicalFilePath();
    if (real.isEmpty() || driveC.isEmpty() || !real.startsWith(driveC + QLatin1Char('/')) || !QFileInfo(real).isFile())
        return QString();
    return real;
}

// How a process ended. The exit code counts only when started is set and neither cancelled nor
// timedOut is; it stays -1 for a program that never started, was killed or crashed.
struct ProcessEnd {
    bool started = false;
    bool cancelled = false;
    bool timedOut = false;
    int exitCode = -1;
};

// Runs a program with an argument list (no shell) until it ends, the cancel flag is set
// or the time is up; the program is killed in the last two cases.
ProcessEnd runCancellable(const QString &program, const QStringList &args, const QProcessEnvironment &env,
                          const std::atomic_bool &cancel, qint64 timeoutMs)
{
    ProcessEnd end;
    QProcess process;
    process.setProcessEnvironment(env);
    // The output is dropped, not piped, so nothing piles up in memory during a run of up to hours.
    // Closing the write channel below gives a program that reads its input an end of file, where
    // it would otherwise wait until the time is up.
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, args);
    if (!process.waitForStarted(30000))
        return end;
    end.started = true;
    process.closeWriteChannel();
    QElapsedTimer timer;
    timer.start();
    // Each round waits at most 200 ms, which bounds how late a cancel is noticed. waitForFinished
    // also returns false for a process that has already ended, so the state is tested as well;
    // without that the loop would go on until the time is up.
    while (!process.waitForFinished(200)) {
        if (process.state() == QProcess::NotRunning)
            break;
        end.cancelled = cancel.load();
        end.timedOut = timer.elapsed() > timeoutMs;
        if (end.cancelled || end.timedOut) {
            // This ends only the process started here. Wine processes it has launched live on, and
            // runInstaller stops those through the Wine server.
            process.kill();
            process.waitForFinished(5000);
            return end;
        }
    }
    end.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return end;
}

// Absent keys and values of another type both give an empty text. Since yamlAsText turns every
// scalar into a string, another type here means a map, a list or null.
QString text(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString() : QString();
}

} // namespace

// --- The script format ------------------------------------------------------------

InstallScript InstallScript::parse(const QByteArray &yaml, QString *error)
{
    // Every refusal returns this empty script, and the caller tells it from a result by the error
    // text alone. error must therefore point to an empty string at the start; the dependency check
    // below relies on that too.
    const InstallScript none;
    if (yaml.size() > maxBytes) {
        *error = QStringLiteral("The install script is larger than %1 KiB.").arg(maxBytes / 1024);
        return none;
    }
    QJsonValue root;
    // yaml-cpp reports bad input by throwing. The conversion stays inside the block because
    // walking the nodes can throw as well, and an exception must not escape into the job that
    // called parse.
    try {
        const YAML::Node node = YAML::Load(yaml.toStdString());
        int nodes = 0;
        if (!yamlAsText(node, 0, &nodes, &root)) {
            *error = QStringLiteral("The install script is nested too deeply or is too large.");
            return none;
        }
    } catch (const YAML::Exception &e) {
        *error = QStringLiteral("The install script is not valid YAML (%1).").arg(QString::fromStdString(e.msg));
        return none;
    }
    if (!root.isObject()) {
        *error = QStringLiteral("The install script is not a YAML mapping.");
        return none;
    }
    const QJsonObject object = root.toObject();
    if (!object.contains(QStringLiteral("Name"))) {
        *error = QStringLiteral("The install script has no \"Name\".");
        return none;
    }
    // Every text is bounded; a wrong type of a known key is refused rather than ignored.
    auto checkText = [&](const QString &value, const QString &what) {
        if (value.size() > maxTextChars || hasControlCharacters(value)) {
            *error = QStringLiteral("The value of \"%1\" in the install script is too long or holds control characters.").arg(what);
            return false;
        }
        return true;
    };
    // An empty name passes because DXVK and VKD3D are optional. A name that must be there has to
    // be tested for emptiness before this is called, as the dependency loop does.
    auto componentName = [&](const QString &value, const QString &what) {
        if (value.isEmpty() || WineRunner::nameError(value).isEmpty())
            return true;
        *error = QStringLiteral("\"%1\" is not a valid %2 name.").arg(value, what);
        return false;
    };

    InstallScript script;
    script.name = text(object, QStringLiteral("Name"));
    if (!checkText(script.name, QStringLiteral("Name")))
        return none;
    // Names become program names and window texts: marks that reorder what they show go.
    script.name = plainName(script.name);
    // toObject gives an empty object when the key is absent, so a script without DebInfo falls
    // through to the default runner. The default is filled in before the names are checked and
    // passes the same test.
    const QJsonObject debInfo = object.value(QStringLiteral("DebInfo")).toObject();
    script.runner = text(debInfo, QStringLiteral("wine_cmd"));
    if (script.runner.isEmpty())
        script.runner = QString::fromLatin1(WineRunner::defaultRunner);
    const QJsonObject components = object.value(QStringLiteral("components")).toObject();
    script.dxvk = text(components, QStringLiteral("dxvk"));
    script.vkd3d = text(components, QStringLiteral("vkd3d"));
    if (!componentName(script.runner, QStringLiteral("runner")) || !componentName(script.dxvk, QStringLiteral("DXVK"))
        || !componentName(script.vkd3d, QStringLiteral("VKD3D")))
        return none;
    // An absent key and a key with nothing after it both mean that there are no dependencies.
    const QJsonValue deps = object.value(QStringLiteral("dependencies"));
    if (!deps.isUndefined() && !deps.isNull() && !deps.isArray()) {
        *error = QStringLiteral("\"dependencies\" of the install script must be a list.");
        return none;
    }
    if (deps.toArray().size() > maxListItems) {
        *error = QStringLiteral("The install script names more than %1 dependencies.").arg(maxListItems);
        return none;
    }
    for (const QJsonValue &dep : deps.toArray()) {
        const QString name = dep.toString();
        if (name.isEmpty() || !componentName(name, QStringLiteral("dependency"))) {
            // componentName has already given its own reason for a bad name; only an empty name or
            // an entry that is no text still needs one here.
            if (error->isEmpty())
                *error = QStringLiteral("A dependency of the install script has no valid name.");
            return none;
        }
        // Repeats are dropped while the order is kept: a, b, a gives a, b. run counts one step for
        // each name and installs them in this order.
        if (!script.dependencies.contains(name))
            script.dependencies << name;
    }

    const QJsonValue installer = object.value(QStringLiteral("installer"));
    if (installer.isObject()) {
        const QJsonObject in = installer.toObject();
        script.hasInstaller = true;
        script.installer.url = QUrl(text(in, QStringLiteral("url")), QUrl::StrictMode);
        const QString scheme = script.installer.url.scheme();
        if (!script.installer.url.isValid() || script.installer.url.host().isEmpty()
            || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
            || text(in, QStringLiteral("url")).size() > maxTextChars) {
            *error = QStringLiteral("The installer of the install script needs an http or https \"url\".");
            return none;
        }
        // Lower case gives each digest one spelling. It is compared as text with the digest of the
        // file and also names the folder of the download, so two spellings would mean two folders.
        script.installer.sha256 = text(in, QStringLiteral("sha256")).toLower();
        if (!Checksums::isSha256(script.installer.sha256)) {
            *error = QStringLiteral("The installer of the install script needs its \"sha256\" (64 hex digits).");
            return none;
        }
        script.installer.fileName = text(in, QStringLiteral("file"));
        if (script.installer.fileName.isEmpty())
            script.installer.fileName = script.installer.url.fileName();
        if (!isInstallerFileName(script.installer.fileName)) {
            *error = QStringLiteral("The installer's file name \"%1\" is not a plain .exe or .msi name.")
                         .arg(script.installer.fileName.left(64));
            return none;
        }
        // A size that is no positive number of bytes declares nothing.
        bool number = false;
        // The size stands at the top level of the script, not under the installer. The upper bound
        // keeps the conversion from double within the range of qint64 and also drops an infinite
        // value; "nan" fails the comparison with 1. A dropped size leaves the field as it was, and
        // the installer is not refused for it.
        const double declared = text(object, QStringLiteral("packageSize")).trimmed().toDouble(&number);
        if (number && declared >= 1 && declared < double(std::numeric_limits<qint64>::max() / 2))
            script.installer.declaredBytes = qint64(declared);
        const QJsonArray args = in.value(QStringLiteral("arguments")).toArray();
        if (args.size() > maxListItems) {
            *error = QStringLiteral("The installer of the install script has more than %1 arguments.").arg(maxListItems);
            return none;
        }
        for (const QJsonValue &arg : args) {
            if (!arg.isString() || !checkText(arg.toString(), QStringLiteral("arguments")))
                return none;
            script.installer.arguments << arg.toString();
        }
    } else if (!installer.isUndefined() && !installer.isNull()) {
        *error = QStringLiteral("\"installer\" of the install script must be a mapping.");
        return none;
    }

    const QJsonArray programs = object.value(QStringLiteral("programs")).toArray();
    if (programs.size() > maxListItems) {
        *error = QStringLiteral("The install script names more than %1 programs.").arg(maxListItems);
        return none;
    }
    // An entry that is no mapping becomes an empty object, whose empty path fails the check below,
    // so it is refused and not skipped.
    for (const QJsonValue &value : programs) {
        const QJsonObject entry = value.toObject();
        Program program{text(entry, QStringLiteral("path")), text(entry, QStringLiteral("name")),
                        text(entry, QStringLiteral("icon"))};
        if (!isBottleWindowsPath(program.path) || (!program.icon.isEmpty() && !isBottleWindowsPath(program.icon))) {
            *error = QStringLiteral("A program of the install script needs a Windows \"path\" on drive C: (and its \"icon\" as well).");
            return none;
        }
        if (!checkText(program.name, QStringLiteral("name")))
            return none;
        program.name = plainName(program.name);
        // The name falls back to the file name up to its first dot: C:\Games\demo.v2.exe gives
        // "demo".
        if (program.name.isEmpty())
            program.name = plainName(program.path.section(QLatin1Char('\\'), -1).section(QLatin1Char('.'), 0, 0));
        script.programs << program;
    }
    return script;
}

// Writes the keys that parse reads, from the values it has already cleaned up, such as the default
// runner and the lower-case digest. Optional parts are left out when empty. The declared size is
// not written; it only serves to bound the download.
QJsonObject InstallScript::toJson() const
{
    QJsonObject object{{QStringLiteral("Name"), name},
                       {QStringLiteral("DebInfo"), QJsonObject{{QStringLiteral("wine_cmd"), runner}}}};
    QJsonObject components;
    if (!dxvk.isEmpty())
        components.insert(QStringLiteral("dxvk"), dxvk);
    if (!vkd3d.isEmpty())
        components.insert(QStringLiteral("vkd3d"), vkd3d);
    if (!components.isEmpty())
        object.insert(QStringLiteral("components"), components);
    if (!dependencies.isEmpty())
        object.insert(QStringLiteral("dependencies"), QJsonArray::fromStringList(dependencies));
    if (hasInstaller) {
        object.insert(QStringLiteral("installer"),
                      QJsonObject{{QStringLiteral("url"), installer.url.toString()},
                                  {QStringLiteral("sha256"), installer.sha256},
                                  {QStringLiteral("file"), installer.fileName},
                                  {QStringLiteral("arguments"), QJsonArray::fromStringList(installer.arguments)}});
    }
    QJsonArray list;
    for (const Program &program : programs) {
        QJsonObject entry{{QStringLiteral("path"), program.path}, {QStringLiteral("name"), program.name}};
        if (!program.icon.isEmpty())
            entry.insert(QStringLiteral("icon"), program.icon);
        list.append(entry);
    }
    if (!list.isEmpty())
        object.insert(QStringLiteral("programs"), list);
    return object;
}

qint64 InstallScript::installerLimit(qint64 declaredBytes)
{
    // Without a usable size the overall maximum applies. This test also comes before the sum, so a
    // huge size cannot overflow it.
    if (declaredBytes <= 0 || declaredBytes >= maxInstallerBytes)
        return maxInstallerBytes;
    // A quarter and 16 MiB of room are added for a size that is only roughly right: a declared 100
    // MiB allows 100 + 25 + 16 = 141 MiB, unless the overall maximum is lower.
    return qMin(maxInstallerBytes, declaredBytes + declaredBytes / 4 + qint64(16) * 1024 * 1024);
}

// --- The D-Bus object ---------------------------------------------------------------

InstallScripts::InstallScripts(JobQueue *jobs, Bottles *bottles, QObject *parent)
    : QObject(parent)
    , m_jobs(jobs)
    , m_bottles(bottles)
    , m_object(new DBusObject(QStringLiteral("/com/kavlin/Manager/InstallerManager"),
                              QStringLiteral("com.kavlin.Manager.InstallerManager"), this))
{
    m_object->addMethod(QStringLiteral("setupYaml"), [this](const QDBusMessage &c) { setup(c); });
    m_object->addMethod(QStringLiteral("cancelSetup"), [this](const QDBusMessage &c) { cancel(c); });
}

QString InstallScripts::downloadDir()
{
    return ComponentRepository::cacheDir() + QStringLiteral("/installers");
}

void InstallScripts::title(const QString &bottle, const QString &text) const
{
    m_object->emitSignal(QStringLiteral("setupTitleChanged"), {bottle, text});
}

void InstallScripts::describe(const QString &bottle, const QString &text, int level) const
{
    m_object->emitSignal(QStringLiteral("setupDescriptionChanged"), {bottle, text, level});
}

// step is the number of steps already finished, so the first report is 0 and only a complete run
// reports step equal to total.
void InstallScripts::progress(const QString &bottle, int step, int total) const
{
    m_object->emitSignal(QStringLiteral("setupProgressChanged"), {bottle, step, total});
}

void InstallScripts::setup(const QDBusMessage &call)
{
    const QString bottle = call.arguments().at(0).toString();
    const QString base64 = call.arguments().at(1).toString();
    // The caller does not wait for the reply: every outcome is told by the end signals.
    DBusObject::replyEmpty(call);
    // bottle is captured by value because the jobs call this after setup has returned.
    auto fail = [this, bottle](const QString &why) {
        qWarning() << "install script for" << bottle << "refused:" << why;
        m_object->emitSignal(QStringLiteral("setupFailed"), {bottle, why});
    };
    const QString nameWhy = BottleStore::nameError(bottle);
    if (!nameWhy.isEmpty()) {
        fail(QStringLiteral("\"%1\" cannot be a bottle name: %2").arg(bottle.left(128), nameWhy));
        return;
    }
    // Refuses an oversized text before it is queued or decoded. Base64 takes 4 characters for 3
    // bytes, so a limit of 3000 bytes would allow (1000 + 1) * 4 + 16 = 4020 characters where 4000
    // are needed. The slack lets through a little more than the limit, and parse then checks the
    // exact size.
    if (base64.size() > (InstallScript::maxBytes / 3 + 1) * 4 + 16) {
        fail(QStringLiteral("The install script is larger than %1 KiB.").arg(InstallScript::maxBytes / 1024));
        return;
    }
    // The flag is entered before the job is queued, so a cancel that comes while the script still
    // waits is not lost. Each call has a flag of its own, as several scripts may wait for one
    // bottle. The refusals above return before this point and have nothing to take back.
    auto flag = std::make_shared<std::atomic_bool>(false);
    {
        QMutexLocker locker(&m_cancelMutex);
        m_cancels[bottle].append(flag);
    }
    // Takes out only the flag of this call and drops the list once it is empty. Each path through
    // the jobs must call it once, or a finished script would leave its flag in the map.
    auto forget = [this, bottle, flag] {
        QMutexLocker locker(&m_cancelMutex);
        m_cancels[bottle].removeOne(flag);
        if (m_cancels[bottle].isEmpty())
            m_cancels.remove(bottle);
    };
    // A script of up to a megabyte takes a while to read: it is read off the bus thread, in
    // a queue of its own per bottle, so that a bad script is refused without waiting for
    // the bottle's jobs and the scripts for one bottle still run in the order they came.
    m_jobs->enqueue(QStringLiteral("setup:") + bottle, [this, bottle, base64, flag, fail, forget] {
        // With this option a wrong character makes the decoding fail. The default skips such
        // characters, and a damaged script would then be parsed as something else.
        const QByteArray::FromBase64Result decoded =
            QByteArray::fromBase64Encoding(base64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        QString error;
        const InstallScript script = decoded ? InstallScript::parse(*decoded, &error) : InstallScript();
        if (!decoded || !error.isEmpty()) {
            forget();
            fail(decoded ? error : QStringLiteral("The install script is not Base64 text."));
            return;
        }
        // The flag stays entered while this second job waits behind other work for the bottle. A
        // cancel in that time is seen by the first test in the job, and run is not called at all.
        m_jobs->enqueue(bottle, [this, bottle, script, flag, forget] {
            bool madeBottle = false;
            const QString why = flag->load() ? QStringLiteral("The installation was cancelled.")
                                             : run(bottle, script, flag, &madeBottle);
            // Called before any end signal, so a caller that hears the end and starts again does
            // not find the old flag still entered.
            forget();
            if (why.isEmpty()) {
                Associations::refresh(bottle);
                m_object->emitSignal(QStringLiteral("setupSuccessed"), {bottle});
                return;
            }
            qWarning() << "install script for" << bottle << "failed:" << why;
            // Only a bottle that this run made is removed; one that was there before stays,
            // whatever failed. The removal comes before the signal, so the caller hears of the
            // failure once the clean-up is over.
            if (madeBottle)
                removeUnusedBottle(bottle);
            m_object->emitSignal(QStringLiteral("setupFailed"), {bottle, why});
        });
    });
}

void InstallScripts::cancel(const QDBusMessage &call)
{
    const QString bottle = call.arguments().at(0).toString();
    {
        // Sets the flags of every script for the bottle, running or waiting. The reply only says
        // that the request was taken: the work stops at its next look at the flag, and a script
        // already past its last look still ends in success.
        QMutexLocker locker(&m_cancelMutex);
        for (const Cancel &flag : m_cancels.value(bottle))
            flag->store(true);
    }
    DBusObject::replyEmpty(call);
}

QString InstallScripts::run(const QString &bottle, const InstallScript &script, const Cancel &cancel, bool *madeBottle)
{
    // Must match the calls of next below. Checking, preparing and adding the programs always
    // count, an installer adds a download and a run, and graphics components share one step. An
    // installer, DXVK and two dependencies give 3 + 2 + 1 + 2 = 8: next reports 0 to 7 and the
    // last line reports 8 of 8.
    const int total = 3 + (script.hasInstaller ? 2 : 0) + (script.dxvk.isEmpty() && script.vkd3d.isEmpty() ? 0 : 1)
                      + int(script.dependencies.size());
    int step = 0;
    auto next = [&](const QString &text) {
        progress(bottle, step++, total);
        title(bottle, text);
    };
    const QString cancelled = QStringLiteral("The installation was cancelled.");

    // Everything that can be checked without a bottle is checked first, so that a bad
    // script leaves nothing behind.
    next(QStringLiteral("Checking %1").arg(script.name));
    for (const QString &dep : script.dependencies) {
        // The local index may be out of date, so a missing name is looked up once more after a
        // refresh before the script is refused.
        if (ComponentRepository::item(QStringLiteral("dependencies"), dep).isEmpty())
            ComponentRepository::refreshIndex();
        if (ComponentRepository::item(QStringLiteral("dependencies"), dep).isEmpty())
            return QStringLiteral("The component \"%1\" that the install script needs is unknown.").arg(dep);
    }
    for (const auto &[type, name] : {std::pair{QStringLiteral("dxvk"), script.dxvk}, std::pair{QStringLiteral("vkd3d"), script.vkd3d}}) {
        // An installed component is enough here, even when the index does not list it.
        if (!name.isEmpty() && !Components::isInstalled(type, name) && ComponentRepository::item(type, name).isEmpty())
            return QStringLiteral("The component \"%1\" that the install script needs is unknown.").arg(name);
    }
    QString installerFile;
    if (script.hasInstaller) {
        // The download comes before the bottle is made, so a dead address or a wrong digest does
        // not leave a new bottle to clean up.
        next(QStringLiteral("Downloading %1").arg(script.installer.fileName));
        const QString why = fetchInstaller(bottle, script.installer, cancel, &installerFile);
        if (!why.isEmpty())
            return why;
    }
    if (cancel->load())
        return cancelled;

    next(QStringLiteral("Preparing the bottle"));
    // The script's runner is used only for a new bottle. One that exists keeps its own, and
    // runInstaller reads the runner from the bottle's configuration for that reason.
    if (!BottleStore::exists(bottle)) {
        describe(bottle, QStringLiteral("Creating the bottle %1").arg(bottle));
        const QString why = m_bottles->createBottle(bottle, script.runner);
        if (!why.isEmpty())
            return QStringLiteral("The bottle could not be made: %1").arg(why);
        *madeBottle = true;
    }
    if (cancel->load())
        return cancelled;
    if (!script.dxvk.isEmpty() || !script.vkd3d.isEmpty()) {
        next(QStringLiteral("Installing components"));
        for (const auto &[type, name] : {std::pair{QStringLiteral("dxvk"), script.dxvk}, std::pair{QStringLiteral("vkd3d"), script.vkd3d}}) {
            if (name.isEmpty())
                continue;
            describe(bottle, QStringLiteral("Installing %1").arg(name));
            QString why;
            // A cancel also makes the call fail, often with a reason about a broken download. The
            // flag is asked first so that the user reads of the cancel and not of an error; the
            // dependencies below do the same.
            if (!m_bottles->components()->ensureInstalled(type, name, cancel.get(), &why))
                return cancel->load() ? cancelled : QStringLiteral("%1 could not be installed: %2").arg(name, why);
            why = m_bottles->applyGraphicsComponent(bottle, type, name);
            if (!why.isEmpty())
                return QStringLiteral("%1 could not be installed: %2").arg(name, why);
        }
    }
    // Dependencies go in before the installer runs, since an installer may already need them.
    for (const QString &dep : script.dependencies) {
        if (cancel->load())
            return cancelled;
        next(QStringLiteral("Installing %1").arg(dep));
        QStringList installed;
        const QString why = m_bottles->installDependencies(bottle, dep, false, cancel, &installed);
        if (!why.isEmpty())
            return cancel->load() ? cancelled : QStringLiteral("%1 could not be installed: %2").arg(dep, why);
    }
    if (script.hasInstaller) {
        next(QStringLiteral("Running %1").arg(script.installer.fileName));
        const QString why = runInstaller(bottle, installerFile, script.installer, cancel);
        if (!why.isEmpty())
            return why;
    }
    // The last look at the flag. From here the programs are registered and the run counts as done,
    // so a later cancel changes nothing.
    if (cancel->load())
        return cancelled;
    next(QStringLiteral("Adding the programs"));
    const QString why = registerPrograms(bottle, script, script.hasInstaller);
    if (!why.isEmpty())
        return why;
    progress(bottle, total, total);
    return QString();
}

QString InstallScripts::fetchInstaller(const QString &bottle, const InstallScript::Installer &installer,
                                       const Cancel &cancel, QString *file)
{
    // One folder for each digest keeps two installers that are both called setup.exe apart. *file
    // is set even when the call fails, so the caller may use it only after an empty result.
    const QString dir = downloadDir() + QLatin1Char('/') + installer.sha256;
    *file = dir + QLatin1Char('/') + installer.fileName;
    // A file found by its name is hashed again before it is reused. If it was damaged since, the
    // code goes on to download and replace it.
    if (QFileInfo(*file).isFile() && Checksums::sha256Of(*file) == installer.sha256) {
        describe(bottle, QStringLiteral("%1 is already downloaded").arg(installer.fileName));
        return QString();
    }
    if (!QDir().mkpath(dir))
        return QStringLiteral("The download folder %1 cannot be made.").arg(dir);
    // The random part keeps two downloads of the same installer from writing into one file. The
    // name without it is given only after the digest has matched, so an interrupted download is
    // not taken for a finished one.
    const QString partial = *file + QStringLiteral(".part-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    describe(bottle, QStringLiteral("Downloading %1").arg(installer.url.toDisplayString()));
    QString error;
    ComponentRepository::DownloadLimits limits = ComponentRepository::downloadLimits();
    limits.maxBytes = InstallScript::installerLimit(installer.declaredBytes);
    const bool ok = ComponentRepository::download(
        installer.url, partial,
        [this, bottle](qint64 received, qint64 total) {
            // Without a total size from the server there is nothing to compare with, and no text
            // is sent.
            if (total > 0)
                describe(bottle, QStringLiteral("Downloaded %1 of %2 KiB").arg(received / 1024).arg(total / 1024), 0);
        },
        cancel.get(), &error, limits);
    if (!ok) {
        QFile::remove(partial);
        return cancel->load() ? QStringLiteral("The installation was cancelled.")
                              : QStringLiteral("The installer could not be downloaded: %1").arg(error);
    }
    const QString actual = Checksums::sha256Of(partial);
    if (actual != installer.sha256) {
        QFile::remove(partial);
        return QStringLiteral("The downloaded installer %1 does not match the SHA-256 of the install script; it was not run.")
            .arg(installer.fileName);
    }
    if (!ComponentRepository::replaceFile(partial, *file)) {
        QFile::remove(partial);
        return QStringLiteral("The downloaded installer cannot be stored.");
    }
    return QString();
}

QString InstallScripts::runInstaller(const QString &bottle, const QString &file, const InstallScript::Installer &installer,
                                     const Cancel &cancel)
{
    // The file was checked when it was downloaded; it is checked again right before it
    // runs, in case the cache was changed in between.
    if (Checksums::sha256Of(file) != installer.sha256)
        return QStringLiteral("The installer %1 changed after its download; it was not run.").arg(installer.fileName);
    // Read from the bottle after the components are in place, so the installer runs with the
    // runner the bottle has now.
    const QString runner = BottleStore::load(bottle).value(QStringLiteral("Runner")).toString();
    const QString prefix = BottleStore::bottlePath(bottle);
    if (!WineRunner::isInstalled(runner))
        return QStringLiteral("The runner %1 of the bottle is not installed.").arg(runner);
    // Wine starts an .exe directly, while an .msi has to be handed to msiexec: setup.msi with the
    // argument /qn gives msiexec, /i, the file, /qn. The script's arguments come last and each
    // stays one argument, spaces included.
    QStringList args;
    if (installer.fileName.endsWith(QLatin1String(".msi"), Qt::CaseInsensitive))
        args << QStringLiteral("msiexec") << QStringLiteral("/i");
    args << file << installer.arguments;
    describe(bottle, QStringLiteral("Running %1").arg(installer.fileName));
    const QProcessEnvironment env = WineRunner::environment(runner, prefix);
    const qint64 hours2 = qint64(2) * 60 * 60 * 1000;
    ProcessEnd end = runCancellable(WineRunner::loader(runner, prefix), args, env, *cancel, hours2);
    // An installer may leave helper processes behind; the run ends when the prefix is idle.
    if (end.started && !end.cancelled && !end.timedOut) {
        // wineserver -w returns when the last process of the prefix has gone. This wait has a time
        // limit of its own, apart from the installer's. Only a cancel or time-out is taken over
        // from it; the exit code judged below is still the installer's.
        const ProcessEnd idle = runCancellable(WineRunner::wineserver(runner), {QStringLiteral("-w")}, env, *cancel, hours2);
        end.cancelled = idle.cancelled;
        end.timedOut = idle.timedOut;
    }
    // runCancellable has killed just the process it started. The Wine server is told to end the
    // rest, or the installer would go on working in a bottle that is about to be reported as
    // failed and perhaps removed.
    if (end.cancelled || end.timedOut) {
        // The installer and every Wine process it started.
        WineRunner::server(runner, prefix, {QStringLiteral("-k")}, 30000);
        return end.cancelled ? QStringLiteral("The installation was cancelled.")
                             : QStringLiteral("The installer %1 did not end in time.").arg(installer.fileName);
    }
    if (!end.started)
        return QStringLiteral("The installer %1 could not be started.").arg(installer.fileName);
    // A crash arrives here as -1 and is refused like any other code but 0.
    if (end.exitCode != 0)
        return QStringLiteral("The installer %1 ended with the error code %2.").arg(installer.fileName).arg(end.exitCode);
    return QString();
}

QString InstallScripts::registerPrograms(const QString &bottle, const InstallScript &script, bool installerRan)
{
    const QString prefix = BottleStore::bottlePath(bottle);
    QList<QJsonObject> entries;
    for (const InstallScript::Program &program : script.programs) {
        // All programs are checked before anything is written, so one missing file after an
        // installer fails the whole step and leaves the configuration as it was.
        if (fileInBottle(prefix, program.path).isEmpty()) {
            // Without an installer the caller installs the programs itself afterwards.
            if (!installerRan)
                continue;
            return QStringLiteral("The installer did not install %1 (%2).").arg(program.name, program.path);
        }
        // The program keeps its Windows path, but the icon is stored as the resolved Unix path. An
        // icon that is missing or lies outside the drive becomes an empty text and is no failure.
        // The id is new each time, so running a script again adds entries beside those of the
        // first run.
        entries << QJsonObject{{QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
                               {QStringLiteral("name"), program.name},
                               {QStringLiteral("path"), program.path},
                               {QStringLiteral("icon"), program.icon.isEmpty() ? QString() : fileInBottle(prefix, program.icon)},
                               {QStringLiteral("arguments"), QString()},
                               {QStringLiteral("envs"), QJsonObject()},
                               {QStringLiteral("stars"), 0},
                               {QStringLiteral("created_time"),
                                QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))}};
    }
    // One write for the programs and the script's record (without its contributor), so
    // that a failure registers nothing.
    QJsonObject config;
    // The programs are taken out of the record because they are stored as entries of their own,
    // which may change later.
    QJsonObject record = script.toJson();
    record.remove(QStringLiteral("programs"));
    // Existing programs are read and added to, while an earlier script record is replaced. The new
    // configuration is copied out because the rows for the signals below are built from it.
    const bool saved = BottleStore::update(bottle, [&](QJsonObject &cfg) {
        QJsonObject programs = cfg.value(QStringLiteral("External_Programs")).toObject();
        for (const QJsonObject &entry : entries)
            programs.insert(entry.value(QStringLiteral("id")).toString(), entry);
        cfg.insert(QStringLiteral("External_Programs"), programs);
        cfg.insert(QStringLiteral("Install_Script"), record);
        config = cfg;
        return true;
    });
    if (!saved)
        return QStringLiteral("The configuration of the bottle cannot be written.");
    // Sent only after the write has succeeded, so a listener that reads the configuration on this
    // signal finds the program there.
    for (const QJsonObject &entry : entries) {
        const QString row = QString::fromUtf8(
            QJsonDocument(m_bottles->programListEntry(bottle, config, entry)).toJson(QJsonDocument::Compact));
        m_bottles->object()->emitSignal(QStringLiteral("program_added"), {bottle, entry.value(QStringLiteral("id")).toString(), row});
    }
    return QString();
}

void InstallScripts::removeUnusedBottle(const QString &bottle)
{
    // Runner and prefix are read first, because the configuration they come from goes with the
    // folder.
    const QString prefix = BottleStore::bottlePath(bottle);
    const QString runner = BottleStore::load(bottle).value(QStringLiteral("Runner")).toString();
    // The Wine server of a run that just ended lingers for a few seconds; wait for it.
    WineRunner::server(runner, prefix, {QStringLiteral("-w")}, 30000);
    // Asked after the wait, when a Wine server that was only lingering has had time to end. A
    // process that is still there could write into a folder being deleted, so the bottle is kept
    // and only a warning is logged.
    if (!PrefixTools::processesUsing(prefix).isEmpty()) {
        qWarning() << "the bottle" << bottle << "of a failed install script is kept: a process works in it";
        return;
    }
    QString error;
    if (!BottleStore::removeBottleFolder(bottle, &error)) {
        qWarning().noquote() << "cannot remove the bottle" << bottle << "of a failed install script:" << error;
        return;
    }
    // Reached only when the folder is gone, so no listener drops a bottle that is still on the
    // disk.
    m_bottles->object()->emitSignal(QStringLiteral("bottles_deleted"), {bottle});
}
