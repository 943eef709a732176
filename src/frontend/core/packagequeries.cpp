/*
 * Answers questions about installed packages by running dpkg and dpkg-query and parsing what they
 * print. The tools are started through runTool, and the queries that read the database add the
 * folder from adminDirArgs, a setting shared by all threads under a mutex. Dependency expressions
 * are split into groups and alternatives; packageStatus finds the installed version of an
 * alternative and versionSatisfies has dpkg compare it. No result is cached, so a repeated
 * question runs the tools again.
 */
#include "packagequeries.h"

#include "commonhelpers.h"

#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QRegularExpression>

namespace {

constexpr int toolTimeoutMs = 30000;

QMutex adminDirMutex;
QString adminDirValue;

// With the folder "/tmp/db" this gives "--admindir=/tmp/db". An empty folder gives no argument at
// all, which leaves the tool on its default database.
QStringList adminDirArgs()
{
    QMutexLocker lock(&adminDirMutex);
    if (adminDirValue.isEmpty())
        return {};
    return {QStringLiteral("--admindir=") + adminDirValue};
}

struct ToolRun
{
    bool finished = false;
    // Stays -1 unless the tool ended normally, so a test for 0 fails alike after a failed start, a
    // crash and a time-out.
    int exitCode = -1;
    QByteArray output;
};

// Runs a tool and keeps its standard output. A tool still running after the time-out is
// not waited for: what it wrote so far is used, and it is ended when the process object
// goes away.
ToolRun runTool(const QString &program, const QStringList &args, const QProcessEnvironment *env)
{
    ToolRun run;
    QProcess process;
    if (env)
        process.setProcessEnvironment(*env);
    process.start(program, args, QIODevice::ReadWrite);
    // Gives the tool end of file on its input, so that it cannot sit waiting for an answer.
    process.closeWriteChannel();
    // Also false when the program could not be started; the output is then empty.
    run.finished = process.waitForFinished(toolTimeoutMs);
    run.output = process.readAllStandardOutput();
    if (run.finished && process.exitStatus() == QProcess::NormalExit)
        run.exitCode = process.exitCode();
    return run;
}

// Translates a relation sign into the operator word that "dpkg --compare-versions" takes; an
// unknown sign gives an empty word.
QString comparisonWord(const QString &op)
{
    if (op == QLatin1String("<<") || op == QLatin1String("<"))
        return QStringLiteral("lt");
    if (op == QLatin1String("<=") || op == QLatin1String("=<"))
        return QStringLiteral("le");
    if (op == QLatin1String("==") || op == QLatin1String("="))
        return QStringLiteral("eq");
    if (op == QLatin1String(">=") || op == QLatin1String("=>"))
        return QStringLiteral("ge");
    if (op == QLatin1String(">>") || op == QLatin1String(">"))
        return QStringLiteral("gt");
    return {};
}

bool versionSatisfies(const QString &installed, const QString &word, const QString &required)
{
    const QProcessEnvironment env = cLocaleEnvironment();
    const ToolRun run = runTool(QStringLiteral("dpkg"),
                                {QStringLiteral("--compare-versions"), installed, word, required}, &env);
    // dpkg reports the comparison by its exit code, 0 meaning true. A run that timed out or
    // crashed therefore counts as not satisfied.
    return run.finished && run.exitCode == 0;
}

} // namespace

void setDpkgAdminDir(const QString &adminDir)
{
    QMutexLocker lock(&adminDirMutex);
    adminDirValue = adminDir;
}

QString dpkgAdminDir()
{
    // The copy is made while the lock is held, so a setter on another thread cannot change the
    // string halfway.
    QMutexLocker lock(&adminDirMutex);
    return adminDirValue;
}

QString dpkgPackageVersion(const QString &package)
{
    const ToolRun run = runTool(QStringLiteral("dpkg"),
                                adminDirArgs() + QStringList{QStringLiteral("-s"), QStringLiteral("--"), package},
                                nullptr);
    const QList<QByteArray> lines = run.output.split('\n');
    for (const QByteArray &line : lines) {
        // Only the first colon separates name and value, so the epoch survives: "Version:
        // 1:2.30-1" gives "1:2.30-1".
        if (line.startsWith("Version:"))
            return QString::fromUtf8(line.mid(line.indexOf(':') + 1)).trimmed();
    }
    return {};
}

QStringList installedPackages(const QString &pattern)
{
    const QProcessEnvironment env = cLocaleEnvironment();
    // The backslash is doubled so that dpkg-query receives "\n" as two characters and turns it
    // into a line break itself.
    const ToolRun run = runTool(QStringLiteral("dpkg-query"),
                                adminDirArgs() + QStringList{QStringLiteral("-W"),
                                                             QStringLiteral("-f=${Package}|${Status}\\n"),
                                                             QStringLiteral("--"), pattern},
                                &env);
    QStringList names;
    const QStringList lines = QString::fromUtf8(run.output).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const QStringList fields = line.split(QLatin1Char('|'));
        // The size test also drops the empty piece that split() leaves after the last line break.
        if (fields.size() == 2 && fields.at(1) == QLatin1String("install ok installed"))
            names << fields.at(0);
    }
    return names;
}

bool packageStatus(const QString &package, QString &version)
{
    const QProcessEnvironment env = cLocaleEnvironment();
    const ToolRun run = runTool(QStringLiteral("dpkg-query"),
                                adminDirArgs() + QStringList{QStringLiteral("-W"),
                                                             QStringLiteral("-f=${Status} ${Version}"),
                                                             QStringLiteral("--"), package},
                                &env);
    const QString text = QString::fromUtf8(run.output);
    if (run.finished && run.exitCode == 0 && text.contains(QLatin1String("install ok installed"))) {
        // A Debian version contains no space, so the last word is the version: "install ok
        // installed 1.2-3" gives "1.2-3".
        version = text.split(QLatin1Char(' ')).last();
        return true;
    }
    return false;
}

namespace {

const QRegularExpression groupSeparator(QStringLiteral(",\\s*"));
const QRegularExpression alternativeSeparator(QStringLiteral("\\s*\\|\\s*"));
// For "c (>= 1.2)" the first capture is "c" and the second ">= 1.2"; without parentheses the
// second is empty.
const QRegularExpression term(QStringLiteral("([^\\s\\(]+)(?:\\s*\\(([^\\)]+)\\))?"));

// The package name of one alternative ("name (op version)"), and its relation.
QString alternativeName(const QString &alternative, QString *relation)
{
    const QRegularExpressionMatch termMatch = term.match(alternative);
    if (termMatch.hasMatch()) {
        if (relation)
            *relation = termMatch.captured(2);
        return termMatch.captured(1);
    }
    // Reached when the text holds no such term, for example white space alone; relation is then
    // left untouched.
    return alternative.trimmed();
}

} // namespace

QStringList dependencyExpressionNames(const QString &expression)
{
    QStringList names;
    const QStringList groups = expression.split(groupSeparator, Qt::SkipEmptyParts);
    for (const QString &group : groups) {
        const QStringList alternatives = group.split(alternativeSeparator, Qt::SkipEmptyParts);
        // A name that occurs several times in the expression is listed as many times.
        for (const QString &alternative : alternatives)
            names << alternativeName(alternative, nullptr);
    }
    return names;
}

QMap<QString, QString> evalDependencyExpression(const QString &expression)
{
    static const QRegularExpression relationPattern(
        QStringLiteral("(<<|<=|=|>=|>>|<|>)\\s*([0-9][0-9a-zA-Z.+~-]*)"));

    // Every group must hold, and one alternative is enough for a group. Failures are gathered per
    // group and reach unmet only if no alternative held. For "a, b | c (>= 1.2)" with a and c 1.0
    // installed and b missing, the result is b with "" and c with ">= 1.2".
    QMap<QString, QString> unmet;
    const QStringList groups = expression.split(groupSeparator, Qt::SkipEmptyParts);
    for (const QString &group : groups) {
        QMap<QString, QString> failed;
        bool satisfied = false;
        const QStringList alternatives = group.split(alternativeSeparator, Qt::SkipEmptyParts);
        for (const QString &alternative : alternatives) {
            QString relation;
            const QString name = alternativeName(alternative, &relation);

            QString installed;
            if (!packageStatus(name, installed)) {
                failed.insert(name, relation);
                continue;
            }
            if (relation.isEmpty()) {
                satisfied = true;
                break;
            }
            const QRegularExpressionMatch relationMatch = relationPattern.match(relation);
            // A relation that cannot be read, such as ">= abc", counts as unmet instead of being
            // ignored.
            if (!relationMatch.hasMatch()) {
                failed.insert(name, relation);
                continue;
            }
            if (versionSatisfies(installed, comparisonWord(relationMatch.captured(1)), relationMatch.captured(2))) {
                satisfied = true;
                break;
            }
            failed.insert(name, relation);
        }
        if (!satisfied) {
            // The map is keyed by name, so a package that fails in two groups appears once, with
            // the relation from the later group.
            for (auto it = failed.cbegin(); it != failed.cend(); ++it)
                unmet.insert(it.key(), it.value());
        }
    }
    return unmet;
}

bool isDependencySatisfied(const QString &expression)
{
    // An expression without groups, such as an empty one, leaves the map empty and so counts as
    // satisfied.
    return evalDependencyExpression(expression).isEmpty();
}
