#include "exefilechecker.h"

#include <algorithm>

#include <exeinfo.h>

#include "machinepaths.h"
#include "safefiles.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QElapsedTimer>
#include <QUuid>
#include <QtConcurrent>

namespace {

constexpr int toolTimeoutMs = 30000;
// The Detect It Easy tool never gets more than this many bytes of an executable.
constexpr qint64 diecInputLimit = 5 * 1024 * 1024;
// The names of a program's folder looked at for the files of a game engine.
constexpr int engineFolderNames = 10000;

// Standard output of a tool, as UTF-8 text up to the first NUL byte.
QString textUpToNul(const QByteArray &bytes)
{
    const int nul = bytes.indexOf('\0');
    return QString::fromUtf8(nul >= 0 ? bytes.left(nul) : bytes);
}

// Runs the tool to its end, toolTimeoutMs at most; a tool still running when `cancelled`
// becomes true is ended (it is looked at every tenth of a second).
QByteArray runTool(const QString &program, const QStringList &args, const std::atomic<bool> *cancelled = nullptr)
{
    QProcess process;
    process.start(program, args, QIODevice::ReadWrite);
    if (!process.waitForStarted(toolTimeoutMs))
        return {};
    QElapsedTimer clock;
    clock.start();
    while (!process.waitForFinished(100) && process.state() != QProcess::NotRunning
           && !(cancelled && *cancelled) && clock.elapsed() < toolTimeoutMs) {
    }
    const QByteArray out = process.readAllStandardOutput();
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(toolTimeoutMs);
    }
    return out;
}

} // namespace

ExeFileChecker::ExeFileChecker(const QString &exePath, QObject *parent)
    : QObject(parent)
    , exePath(exePath)
{
    tasks.setCancelOnWait(false);
    tasks.addFuture(QtConcurrent::run(QThreadPool::globalInstance(), [this] { readVersionInfo(); }));
    tasks.addFuture(QtConcurrent::run(QThreadPool::globalInstance(), [this] { runTools(); }));
}

ExeFileChecker::~ExeFileChecker()
{
    tasks.waitForFinished();
}

QString ExeFileChecker::diecPath()
{
    // The tool ships in the share folder; development runs point the share folder at the
    // build tree, so one place serves every build type.
    static const QString path = MachinePaths::shareFile(QStringLiteral("diec/diec"));
    return path;
}

QString ExeFileChecker::peVersionInfoScript()
{
    return ::peVersionInfoScript();
}

bool ExeFileChecker::isRunnableName(const QString &path)
{
    static const QStringList suffixes = {QStringLiteral(".exe"), QStringLiteral(".bat"), QStringLiteral(".msi")};
    return std::any_of(suffixes.cbegin(), suffixes.cend(),
                       [&path](const QString &suffix) { return path.endsWith(suffix, Qt::CaseInsensitive); });
}

QPair<bool, QString> ExeFileChecker::isConsoleProgram(const QString &path)
{
    // "--" keeps a path that begins with "-" from being read as an option.
    const QString output = fileFact(path, QStringLiteral("file --brief"), [&path] {
                               const QString text = textUpToNul(
                                   runTool(QStringLiteral("file"), {QStringLiteral("--brief"), QStringLiteral("--"), path}));
                               return text.isEmpty() ? QVariant() : QVariant(text);
                           }).toString();
    return {output.contains(QLatin1String("(console)")), output};
}

void ExeFileChecker::readVersionInfo()
{
    versionJson = peVersionInfo(exePath, peVersionInfoScript());
}

void ExeFileChecker::runTools()
{
    const QFileInfo info(exePath);
    if (exePath.isEmpty() || !info.isFile())
        return;
    const QPair<bool, QString> fileAnswer = isConsoleProgram(exePath);
    consoleFlag = fileAnswer.first;
    briefText = fileAnswer.second;

    const QString diec = diecPath();
    if (!QFileInfo(diec).isFile()) {
        qWarning().noquote() << "diec not found: " + diec + ", will not detech exe files";
        return;
    }

    QString input = exePath;
    QString copy;
    if (info.size() > diecInputLimit) {
        // The program may lie in a bottle, where it can be swapped for a pipe or a device:
        // its start is read without waiting, from a regular file of this user only.
        QByteArray head;
        QString why;
        if (SafeFiles::read(exePath, diecInputLimit, &head,
                            SafeFiles::Head | SafeFiles::FollowLink | SafeFiles::AnyLinkCount, &why)
            != SafeFiles::Outcome::Done) {
            qWarning().noquote() << "Failed to open" << exePath << "-" << why;
            return;
        }
        copy = QDir::tempPath() + QLatin1Char('/') + QUuid::createUuid().toString() + info.fileName();
        // A new file only (O_EXCL): never written through something that is already there.
        QFile cut(copy); // safe-files: a new file of a random name in the temporary folder
        if (!cut.open(QIODevice::WriteOnly | QIODevice::NewOnly) || cut.write(head) != head.size())
            qWarning() << "Failed to write cutted pe" << exePath;
        input = copy;
    }

    diecJson = cancelled ? QJsonObject() : parseDiecOutput(runTool(diec, {QStringLiteral("--json"), input}, &cancelled));
    if (diecJson.contains(QLatin1String("detects"))) {
        const DiecFindings findings = parseDiecResult(diecJson);
        installer = findings.installer;
        vb6 = findings.vb6;
        dotnetVersionText = findings.dotnetVersion;
    } else {
        qWarning() << "Failed to get detects from diec";
    }
    if (!copy.isEmpty())
        QFile::remove(copy);
}

QJsonObject ExeFileChecker::parseDiecOutput(const QByteArray &output)
{
    QString text = textUpToNul(output);
    if (!text.startsWith(QLatin1Char('{'))) {
        const int brace = text.indexOf(QLatin1Char('{'));
        if (brace > 0)
            text = text.mid(brace);
    }
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

ExeFileChecker::DiecFindings ExeFileChecker::parseDiecResult(const QJsonObject &diecResult)
{
    static const QRegularExpression visualBasic6(QStringLiteral(" Visual Basic.*6"));
    static const QRegularExpression number(QStringLiteral("((\\d+\\.)*\\d+)"));
    DiecFindings findings;
    const QJsonArray detects = diecResult.value(QLatin1String("detects")).toArray();
    for (const QJsonValue &detect : detects) {
        if (!detect.isObject())
            continue;
        const QJsonArray values = detect.toObject().value(QLatin1String("values")).toArray();
        for (const QJsonValue &entry : values) {
            const QJsonObject value = entry.toObject();
            const QString type = value.value(QLatin1String("type")).toString();
            const QString string = value.value(QLatin1String("string")).toString();
            const QString name = value.value(QLatin1String("name")).toString();
            const QString version = value.value(QLatin1String("version")).toString();
            if (type == QLatin1String("Archive") || type == QLatin1String("Installer")) {
                findings.installer = true;
                return findings;
            }
            if (type == QLatin1String("Compiler")) {
                if (visualBasic6.match(string).hasMatch()) {
                    findings.vb6 = true;
                    return findings;
                }
            } else if (type == QLatin1String("Protector")) {
                if (name == QLatin1String(".NET Reactor")) {
                    findings.dotnetVersion = version;
                    return findings;
                }
            } else if (type == QLatin1String("Library")) {
                if (name.contains(QLatin1String(".NET"))) {
                    const QRegularExpressionMatch match = number.match(version);
                    findings.dotnetVersion = match.hasMatch() ? match.captured(1) : version;
                    return findings;
                }
            }
        }
    }
    return findings;
}

void ExeFileChecker::waitForChecks()
{
    tasks.waitForFinished();
}

bool ExeFileChecker::isInstaller()
{
    waitForChecks();
    if (briefText.contains(QLatin1String("installer"), Qt::CaseInsensitive))
        return true;
    if (installer)
        return true;
    static const QRegularExpression words(
        QStringLiteral("Installer|Setup|安装|自解压|SelfExtractor"),
        QRegularExpression::CaseInsensitiveOption);
    const QString json = QString::fromUtf8(QJsonDocument(versionJson).toJson(QJsonDocument::Compact));
    return words.match(json).hasMatch();
}

QJsonObject ExeFileChecker::summary()
{
    const bool installerResult = isInstaller();
    return QJsonObject{
        {QStringLiteral("installer"), installerResult},
        {QStringLiteral("console"), consoleFlag},
        {QStringLiteral("dotnet_version"), dotnetVersionText},
        {QStringLiteral("detects"), diecJson.value(QLatin1String("detects")).toArray()},
        {QStringLiteral("brief"), briefText},
    };
}

bool ExeFileChecker::detectGameEngine()
{
    // The files a game engine puts beside its program, named without regard to case. The
    // folder may be one of millions of names a program made: only so many are looked at.
    static const QRegularExpression engineFile(QStringLiteral("^(steam.*\\.dll|unitycrashhandle.*|unityplayer\\.dll)$"),
                                               QRegularExpression::CaseInsensitiveOption);
    const SafeFiles::Descriptor folder = SafeFiles::openFolder(QFileInfo(exePath).absolutePath());
    bool found = false;
    if (folder.isValid()) {
        SafeFiles::walk(folder.get(), 0, engineFolderNames, [&](const SafeFiles::Entry &entry) {
            found = !S_ISDIR(entry.info.st_mode) && engineFile.match(QFile::decodeName(entry.name)).hasMatch();
            return found ? SafeFiles::Visit::Stop : SafeFiles::Visit::Skip;
        });
    }
    if (found)
        return true;
    waitForChecks();
    return versionJson.value(QLatin1String("InternalName")).toString().contains(QLatin1String("UnrealEngine"));
}

QString ExeFileChecker::runtimeComponent()
{
    waitForChecks();
    return runtimeComponentFor(dotnetVersionText, vb6);
}

QString ExeFileChecker::runtimeComponentFor(const QString &dotnetVersion, bool vb6)
{
    const QChar first = dotnetVersion.isEmpty() ? QChar() : dotnetVersion.at(0);
    if (first >= QLatin1Char('0') && first <= QLatin1Char('9'))
        return first.digitValue() > 3 ? QStringLiteral("dotnet48") : QStringLiteral("mono11");
    return vb6 ? QStringLiteral("vbrun6") : QString();
}

bool ExeFileChecker::console()
{
    waitForChecks();
    return consoleFlag;
}

QString ExeFileChecker::dotnetVersion()
{
    waitForChecks();
    return dotnetVersionText;
}

bool ExeFileChecker::isVb6()
{
    waitForChecks();
    return vb6;
}

QString ExeFileChecker::brief()
{
    waitForChecks();
    return briefText;
}

QJsonObject ExeFileChecker::diecResult()
{
    waitForChecks();
    return diecJson;
}

QJsonObject ExeFileChecker::versionInfo()
{
    waitForChecks();
    return versionJson;
}
