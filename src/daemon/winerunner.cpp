#include "winerunner.h"
#include "filelock.h"

#include "machinepaths.h"
#include "safefiles.h"
#include "winearch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QDebug>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <memory>

namespace WineRunner {

QString Result::reason() const
{
    for (const QByteArray *text : {&err, &out}) {
        const QString trimmed = QString::fromUtf8(*text).trimmed();
        if (!trimmed.isEmpty())
            return trimmed.right(500);
    }
    if (crashed)
        return QStringLiteral("ended by signal %1").arg(exitCode);
    return exitCode < 0 ? QStringLiteral("it did not end normally") : QStringLiteral("exit code %1").arg(exitCode);
}

QString runnerDir(const QString &name)
{
    return MachinePaths::runnersDir() + QLatin1Char('/') + name;
}

QString wine(const QString &name)
{
    return runnerDir(name) + QStringLiteral("/bin/wine");
}

QString wine64(const QString &name)
{
    const QString loader64 = runnerDir(name) + QStringLiteral("/bin/wine64");
    if (QFileInfo(loader64).isExecutable())
        return loader64;
    return wine(name);
}

QString loader(const QString &name, const QString &prefix)
{
    const QString arch = WineArch::prefixArch(prefix);
    if (arch == QLatin1String("win64"))
        return wine64(name);
    if (arch.isEmpty() && !QFileInfo::exists(prefix + QStringLiteral("/system.reg")))
        return wine64(name);
    return wine(name);
}

QString wineserver(const QString &name)
{
    return runnerDir(name) + QStringLiteral("/bin/wineserver");
}

QString nameError(const QString &name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')) || name.contains(QLatin1Char('/'))
        || name.contains(QLatin1Char('\\')) || name.size() > 100)
        return QStringLiteral("\"%1\" is not a runner name").arg(name);
    return QString();
}

namespace {

// The list of the system's Wine installations to offer as runners, in the runners folder.
const QString systemRunnersName = QStringLiteral("system-runners.json");
constexpr qint64 maxSystemRunnersBytes = 1024 * 1024;
// More runners than anyone installs.
constexpr int maxRunnerNames = 10000;

} // namespace

bool isInstalled(const QString &name)
{
    if (!nameError(name).isEmpty())
        return false;
    const QFileInfo info(wine(name));
    return info.exists() && info.isExecutable();
}

QStringList installedRunners()
{
    // The runners folder lies in the user's home: its names are read by descriptor, and
    // not endlessly many of them.
    QStringList names;
    const SafeFiles::Descriptor root = SafeFiles::openFolder(MachinePaths::runnersDir());
    if (!root.isValid())
        return names;
    SafeFiles::walk(root.get(), 0, maxRunnerNames, [&](const SafeFiles::Entry &entry) {
        const QString name = QFile::decodeName(entry.name);
        if ((S_ISDIR(entry.info.st_mode) || S_ISLNK(entry.info.st_mode)) && isInstalled(name))
            names << name;
        return SafeFiles::Visit::Skip;
    });
    names.sort();
    return names;
}

void registerSystemRunners()
{
    const QString root = MachinePaths::runnersDir();
    QDir().mkpath(root);
    QJsonObject mapping{{QString::fromLatin1(defaultRunner), QStringLiteral("/usr/bin")}};
    // A file of the user's home: a pipe, a link or a huge file at its place is refused
    // (never waited on), and the default list holds.
    QByteArray text;
    QString why;
    const SafeFiles::Outcome outcome = SafeFiles::readBelow(root, systemRunnersName, maxSystemRunnersBytes, &text,
                                                            SafeFiles::NoOption, &why);
    if (outcome == SafeFiles::Outcome::Done) {
        const QJsonDocument doc = QJsonDocument::fromJson(text);
        if (doc.isObject())
            mapping = doc.object();
        else
            qWarning().noquote() << "ignoring" << root + QLatin1Char('/') + systemRunnersName << ": not a JSON object";
    } else if (outcome != SafeFiles::Outcome::Missing) {
        qWarning().noquote() << "ignoring the system runner list:" << why;
    }
    const QStringList tools{QStringLiteral("wine"), QStringLiteral("wineserver"), QStringLiteral("wineboot"),
                            QStringLiteral("winepath"), QStringLiteral("wine64")};
    for (auto it = mapping.begin(); it != mapping.end(); ++it) {
        const QString name = it.key();
        const QString source = it.value().toString();
        if (!nameError(name).isEmpty() || !QFileInfo(source + QStringLiteral("/wine")).isExecutable()) {
            qWarning() << "system runner" << name << "skipped: no wine in" << source;
            continue;
        }
        const QString bin = runnerDir(name) + QStringLiteral("/bin");
        QDir().mkpath(bin);
        // The links are made by descriptor of the runner's bin folder, reached without
        // following a link below the runners folder: never in a folder a link leads to.
        QString why;
        const SafeFiles::Descriptor runners = SafeFiles::openFolder(MachinePaths::runnersDir(), &why);
        const SafeFiles::Descriptor folder =
            runners.isValid() ? SafeFiles::openFolderAt(runners.get(), name + QStringLiteral("/bin"), &why) : SafeFiles::Descriptor();
        if (!folder.isValid()) {
            qWarning().noquote() << "system runner" << name << "skipped:" << why;
            continue;
        }
        for (const QString &tool : tools) {
            QString target = source + QLatin1Char('/') + tool;
            // Debian keeps the 64-bit loader out of PATH, in ../lib/wine beside the
            // folder of the wrappers.
            if (tool == QLatin1String("wine64") && !QFileInfo::exists(target))
                target = QDir::cleanPath(source + QStringLiteral("/../lib/wine/wine64"));
            if (!QFileInfo::exists(target))
                continue;
            const QByteArray linkName = QFile::encodeName(tool);
            const QByteArray linkTarget = QFile::encodeName(target);
            struct stat existing {};
            if (::fstatat(folder.get(), linkName.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
                // A real runner unpacked under this name is left as it is.
                if (!S_ISLNK(existing.st_mode))
                    continue;
                QByteArray current(linkTarget.size() + 1, '\0');
                const ssize_t length = ::readlinkat(folder.get(), linkName.constData(), current.data(), current.size());
                if (length == linkTarget.size() && current.left(int(length)) == linkTarget)
                    continue;
                ::unlinkat(folder.get(), linkName.constData(), 0);
            }
            if (::symlinkat(linkTarget.constData(), folder.get(), linkName.constData()) != 0)
                qWarning() << "cannot link" << bin + QLatin1Char('/') + tool << "to" << target;
        }
    }
}

QString version(const QString &name)
{
    if (!isInstalled(name))
        return QString();
    QProcess process;
    process.start(wine64(name), {QStringLiteral("--version")});
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return QString();
    }
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

QProcessEnvironment environment(const QString &runner, const QString &prefix)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("WINEPREFIX"), prefix);
    if (!env.contains(QStringLiteral("WINEDEBUG")))
        env.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
    // No Mono or Gecko installer dialog may block an unattended run.
    env.insert(QStringLiteral("WINEDLLOVERRIDES"), QStringLiteral("mscoree,mshtml="));
    const QString bin = runnerDir(runner) + QStringLiteral("/bin");
    env.insert(QStringLiteral("PATH"), bin + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
    const QString wineLoader = loader(runner, prefix);
    env.insert(QStringLiteral("WINELOADER"), wineLoader);
    if (wineLoader == wine64(runner) && !QFileInfo::exists(prefix + QStringLiteral("/system.reg")))
        env.insert(QStringLiteral("WINEARCH"), QStringLiteral("win64"));
    else
        env.remove(QStringLiteral("WINEARCH"));
    if (QFileInfo(wineserver(runner)).isExecutable())
        env.insert(QStringLiteral("WINESERVER"), wineserver(runner));
    env.remove(QStringLiteral("_ZEL_WINE_PROGRAM_UUID"));
    return env;
}

namespace {

Result runProgram(const QString &program, const QProcessEnvironment &env, const QStringList &args, int timeoutMs)
{
    Result result;
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, args);
    if (!process.waitForStarted(30000)) {
        result.err = process.errorString().toUtf8();
        return result;
    }
    process.closeWriteChannel();
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
        result.err = "timed out";
        return result;
    }
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    result.exitCode = process.exitCode();
    result.crashed = process.exitStatus() == QProcess::CrashExit;
    result.ok = !result.crashed && result.exitCode == 0;
    return result;
}

// A Wine client that connects just as the prefix's Wine server ends (its last program gone,
// its linger time over) is dropped before it runs anything: it prints "wine client
// error:0: ..." (thread 0: the process had not started yet) and exits with 1. The next
// client starts a new server, so such a start is tried again, twice at most.
constexpr int clientStartAttempts = 3;

bool endedBeforeItStarted(const Result &result)
{
    static const QByteArray mark("wine client error:0: ");
    return !result.ok && !result.crashed && result.exitCode == 1
           && (result.err.startsWith(mark) || result.err.contains("\n" + mark));
}

Result runClient(const QString &program, const QProcessEnvironment &env, const QStringList &args, int timeoutMs)
{
    Result result;
    for (int attempt = 1; attempt <= clientStartAttempts; ++attempt) {
        result = runProgram(program, env, args, timeoutMs);
        if (attempt == clientStartAttempts || !endedBeforeItStarted(result))
            break;
        qInfo().noquote() << "Wine's server went away as" << args.value(0) << "started; starting it again:"
                          << QString::fromUtf8(result.err).trimmed();
        ::usleep(100 * 1000);
    }
    return result;
}

} // namespace

Result run(const QString &runner, const QString &prefix, const QStringList &args, int timeoutMs,
           const QStringList &extraEnv)
{
    if (!isInstalled(runner)) {
        Result result;
        result.err = "runner not installed: " + runner.toUtf8();
        return result;
    }
    updatePrefixQuietly(runner, prefix);
    QProcessEnvironment env = environment(runner, prefix);
    for (const QString &entry : extraEnv)
        env.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
    return runClient(loader(runner, prefix), env, args, timeoutMs);
}

Result server(const QString &runner, const QString &prefix, const QStringList &args, int timeoutMs)
{
    if (!isInstalled(runner))
        return Result();
    return runProgram(wineserver(runner), environment(runner, prefix), args, timeoutMs);
}

Result runWithoutDisplay(const QString &runner, const QString &prefix, const QStringList &args, int timeoutMs)
{
    if (!isInstalled(runner)) {
        Result result;
        result.err = "runner not installed: " + runner.toUtf8();
        return result;
    }
    QProcessEnvironment env = environment(runner, prefix);
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return runClient(loader(runner, prefix), env, args, timeoutMs);
}

QString wineInf(const QString &name)
{
    // Wine finds its data folder beside its loader: "../share/wine" from a runner's "bin"
    // folder, "../../share/wine" from Debian's /usr/lib/wine.
    for (const QString &loaderPath : {wine64(name), wine(name)}) {
        const QString file = QFileInfo(loaderPath).canonicalFilePath();
        if (file.isEmpty())
            continue;
        const QString folder = QFileInfo(file).absolutePath();
        for (const QString &up : {QStringLiteral("/.."), QStringLiteral("/../..")}) {
            const QString inf = QDir::cleanPath(folder + up + QStringLiteral("/share/wine/wine.inf"));
            if (QFileInfo(inf).isFile())
                return inf;
        }
    }
    return QString();
}

bool prefixOutOfDate(const QString &runner, const QString &prefix)
{
    // The stamp is a short line Wine writes; a prefix without one is not made yet.
    QByteArray stamp;
    if (SafeFiles::readBelow(prefix, QStringLiteral(".update-timestamp"), 64, &stamp, SafeFiles::Head)
        != SafeFiles::Outcome::Done)
        return false;
    stamp = stamp.trimmed();
    if (stamp.startsWith("disable") || !QFileInfo::exists(prefix + QStringLiteral("/system.reg")))
        return false;
    const QString inf = wineInf(runner);
    if (inf.isEmpty())
        return false;
    struct stat st;
    if (::stat(QFile::encodeName(inf).constData(), &st) != 0)
        return false;
    // Wine reads the leading digits of the stamp.
    int digits = 0;
    while (digits < stamp.size() && stamp.at(digits) >= '0' && stamp.at(digits) <= '9')
        ++digits;
    return stamp.left(digits).toULongLong() != quint64(st.st_mtime);
}

bool serverRunning(const QString &prefix)
{
    struct stat st;
    if (::stat(QFile::encodeName(prefix).constData(), &st) != 0)
        return false;
    const QString name = QStringLiteral("server-%1-%2").arg(quint64(st.st_dev), 0, 16).arg(quint64(st.st_ino), 0, 16);
    const QStringList processes = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &pid : processes) {
        bool number = false;
        pid.toInt(&number);
        if (number && QFileInfo(QFileInfo(QStringLiteral("/proc/%1/cwd").arg(pid)).symLinkTarget()).fileName() == name)
            return true;
    }
    return false;
}

void updatePrefixQuietly(const QString &runner, const QString &prefix)
{
    if (!prefixOutOfDate(runner, prefix) || serverRunning(prefix))
        return;
    qInfo().noquote() << "updating" << prefix << "to the Wine of" << runner;
    const Result update = runWithoutDisplay(runner, prefix, {QStringLiteral("wineboot"), QStringLiteral("-u")});
    if (!update.ok)
        qWarning().noquote() << "cannot update" << prefix << ":" << update.reason();
    server(runner, prefix, {QStringLiteral("-w")}, 120000);
}

bool startDetached(const QString &runner, const QString &prefix, const QStringList &args)
{
    if (!isInstalled(runner))
        return false;
    updatePrefixQuietly(runner, prefix);
    QProcess process;
    process.setProgram(loader(runner, prefix));
    process.setArguments(args);
    process.setProcessEnvironment(environment(runner, prefix));
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    return process.startDetached();
}

namespace {

bool hasControl(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x20)
            return true;
    }
    return false;
}

QString quoted(const QString &text)
{
    QString escaped = text;
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    escaped.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

} // namespace

QByteArray regFile(const QList<RegValue> &values)
{
    QString text = QStringLiteral("Windows Registry Editor Version 5.00\r\n");
    QString currentKey;
    for (const RegValue &v : values) {
        if (hasControl(v.key) || hasControl(v.name) || hasControl(v.text) || v.key.contains(QLatin1Char(']'))
            || v.key.isEmpty())
            return QByteArray();
        if (v.key != currentKey) {
            text += QStringLiteral("\r\n[") + v.key + QStringLiteral("]\r\n");
            currentKey = v.key;
        }
        text += quoted(v.name) + QLatin1Char('=');
        switch (v.kind) {
        case RegValue::String:
            text += quoted(v.text);
            break;
        case RegValue::Dword:
            text += QStringLiteral("dword:%1").arg(v.number, 8, 16, QLatin1Char('0'));
            break;
        case RegValue::DeleteValue:
            text += QLatin1Char('-');
            break;
        }
        text += QStringLiteral("\r\n");
    }
    QByteArray bytes("\xff\xfe", 2);
    bytes.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    return bytes;
}

namespace {

// The registry files of applyRegistry: ".kwb-" and six letters or digits, ".reg".
const QString registryFileTemplate = QStringLiteral("/.kwb-XXXXXX.reg");

// A prefix holds a few dozen names of its own.
constexpr int maxPrefixNames = 100000;

bool isRegistryFileName(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^\\.kwb-[A-Za-z0-9]{6}\\.reg$"));
    return pattern.match(name).hasMatch();
}

} // namespace

int removeRegistryLeftovers(const QString &prefix)
{
    int removed = 0;
    const SafeFiles::Descriptor dir = SafeFiles::openFolder(prefix);
    if (!dir.isValid())
        return 0;
    // The prefix's own names only, and not endlessly many of them.
    SafeFiles::walk(dir.get(), 0, maxPrefixNames, [&](const SafeFiles::Entry &entry) {
        // The entry itself goes, whatever a link at its place points to; a folder of that
        // name is not ours and stays, and so does the file of a change that another daemon
        // of the user (another login's) is making: it holds the file's lock.
        if (isRegistryFileName(entry.path) && FileLock::removeUnlocked(entry.folder, entry.name))
            ++removed;
        return SafeFiles::Visit::Skip;
    });
    return removed;
}

bool applyRegistry(const QString &runner, const QString &prefix, const QList<RegValue> &values, QString *error)
{
    const QByteArray content = regFile(values);
    if (content.isEmpty()) {
        if (error)
            *error = QStringLiteral("a registry name or value holds a control character");
        return false;
    }
    // Removed when this function returns; one left by a killed daemon goes at the next start
    // (removeRegistryLeftovers). It is locked from its first moment, so that the start of
    // another login's daemon does not take it for such a leftover (one that such a start
    // removed before it was locked is made anew).
    std::unique_ptr<QTemporaryFile> made;
    const int dir = ::open(QFile::encodeName(prefix).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int attempt = 0; dir >= 0 && attempt < 10 && !made; ++attempt) {
        made = std::make_unique<QTemporaryFile>(prefix + registryFileTemplate);
        if (!made->open()) {
            made.reset();
            break;
        }
        // A program of the bottle may lock the new file first: another name is tried.
        if (FileLock::lockOpenFile(made->handle(), dir, QFile::encodeName(QFileInfo(made->fileName()).fileName()),
                                   FileLock::Wait::No)
            != FileLock::Outcome::Locked)
            made.reset();
    }
    if (dir >= 0)
        ::close(dir);
    if (!made || made->write(content) != content.size() || !made->flush()) {
        if (error)
            *error = QStringLiteral("cannot write a registry file in the bottle");
        return false;
    }
    QTemporaryFile &file = *made;
    const QString windowsPath = QStringLiteral("Z:") + QString(file.fileName()).replace(QLatin1Char('/'), QLatin1Char('\\'));
    const Result result = run(runner, prefix, {QStringLiteral("reg"), QStringLiteral("import"), windowsPath});
    if (!result.ok) {
        if (error)
            *error = QStringLiteral("wine reg import failed: %1").arg(result.reason());
        return false;
    }
    return true;
}

QString queryRegistry(const QString &runner, const QString &prefix, const QString &key, const QString &name)
{
    const Result result = run(runner, prefix, {QStringLiteral("reg"), QStringLiteral("query"), key, QStringLiteral("/v"), name});
    if (!result.ok)
        return QString();
    for (const QString &line : QString::fromUtf8(result.out).split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (!trimmed.startsWith(name + QLatin1Char(' ')) && !trimmed.startsWith(name + QLatin1Char('\t')))
            continue;
        const QStringList parts = trimmed.mid(name.size()).trimmed().split(QRegExp(QStringLiteral("\\s+")));
        if (parts.size() >= 2)
            return trimmed.mid(name.size()).trimmed().section(QRegExp(QStringLiteral("\\s+")), 1);
    }
    return QString();
}

} // namespace WineRunner
