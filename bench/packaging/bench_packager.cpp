// Packaging a bottle of 500 MiB (or the size in MiB given as the first argument) with the
// packager script, against "dpkg-deb --root-owner-group -Zxz" of the same staged tree
// alone, measured in the same run. The bottle is made here: files of random bytes (like
// compressed resources) and of repeated, slightly varied records (like code and tables).
// Prints both medians and ranges, the ratio of the medians (goal: <= 1.3), both package
// sizes (goal: the packager's at most 5 % larger) and the processes the runs left running
// (goal: none; they are ended).
//   bench_packager [MiB] [rounds]
// The first round is not counted; at least 3 are (KWB_BENCH_ROUNDS when set).
#include "machinepaths.h"

#include "../benchfigure.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QPair>
#include <QTextStream>
#include <QThread>

#include <csignal>

namespace {

bool writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// One file of the bottle: random bytes when random is set, else records that repeat with
// small changes.
QByteArray fileData(qint64 size, bool random, quint64 &state)
{
    QByteArray data(int(size), Qt::Uninitialized);
    char *out = data.data();
    for (qint64 i = 0; i < size; i += 8) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        quint64 word = random ? state : (0x0041005000000000ULL | ((i / 64) % 977) | ((state & 3) << 20));
        for (int b = 0; b < 8 && i + b < size; ++b)
            out[i + b] = char(word >> (8 * b));
    }
    return data;
}

// Every process the benchmark starts carries this in its environment, and so does every
// process those start: what is still running with it at the end was left behind.
const QByteArray runMark = "KWB_BENCH_PACKAGER_RUN=" + QByteArray::number(QCoreApplication::applicationPid());

// The processes still running with the mark: their ids and command lines.
QList<QPair<int, QString>> markedProcesses()
{
    QList<QPair<int, QString>> found;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const int pid = entry.toInt(&number);
        QFile environ(QStringLiteral("/proc/%1/environ").arg(entry));
        if (!number || pid == QCoreApplication::applicationPid() || !environ.open(QIODevice::ReadOnly)
            || !environ.readAll().split('\0').contains(runMark))
            continue;
        QFile command(QStringLiteral("/proc/%1/cmdline").arg(entry));
        command.open(QIODevice::ReadOnly);
        found.append({pid, QString::fromLocal8Bit(command.readAll().replace('\0', ' ').trimmed())});
    }
    return found;
}

// Ends the processes still running with the mark, by their ids (dbus-launch outlives a
// SIGTERM); their command lines.
QStringList endLeftProcesses()
{
    QStringList left;
    for (const auto &process : markedProcesses()) {
        left << process.second;
        ::kill(process.first, SIGTERM);
    }
    if (!left.isEmpty()) {
        QThread::msleep(500);
        for (const auto &process : markedProcesses())
            ::kill(process.first, SIGKILL);
    }
    return left;
}

int run(const QString &program, const QStringList &args, QByteArray *output = nullptr)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(runMark.left(runMark.indexOf('='))),
               QString::fromLatin1(runMark.mid(runMark.indexOf('=') + 1)));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    if (!process.waitForStarted() || !process.waitForFinished(-1))
        return -1;
    if (output)
        *output = process.readAll();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const qint64 mib = argc > 1 ? qMax(1, QString::fromLocal8Bit(argv[1]).toInt()) : 500;
    // A round packs half a gigabyte twice: three counted rounds unless more are asked for.
    const int askedRounds = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt()
                                     : qEnvironmentVariableIntValue("KWB_BENCH_ROUNDS");
    const int rounds = qMax(3, askedRounds);
    QTemporaryDir root;
    if (!root.isValid())
        return 1;
    // No session bus: the packager names the program after its file.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    const QString share = qEnvironmentVariableIsSet("KAVLIN_WINE_BUILDER_SHARE_DIR")
                              ? MachinePaths::shareDir()
                              : QStringLiteral(KWB_BUILD_SHARE_DIR);
    const QString packager = share + QStringLiteral("/service/bottles_packager.py");

    const QString bottle = root.filePath(QStringLiteral("bottle"));
    const qint64 fileSize = 5 * 1024 * 1024;
    quint64 state = 0x9E3779B97F4A7C15ULL;
    for (qint64 i = 0; i * fileSize < mib * 1024 * 1024; ++i) {
        const QString path = QStringLiteral("%1/drive_c/windows/system32/lib%2.dll").arg(bottle).arg(i);
        if (!writeFile(path, fileData(fileSize, i % 5 < 2, state)))
            return 1;
    }
    const QString exe = bottle + QStringLiteral("/drive_c/Program Files/App/app.exe");
    writeFile(exe, fileData(1024 * 1024, false, state));
    writeFile(bottle + QStringLiteral("/system.reg"), "WINE REGISTRY Version 2\n#arch=win64\n");
    writeFile(bottle + QStringLiteral("/pkgcfg/pkginfo.json"),
              R"({"appname": "Bench", "pkgname": "com.bench.app", "pkgversion": "1.0", "pkgdesc": "Bench",
                  "category": "Other", "arch": ["amd64"]})");
    writeFile(bottle + QStringLiteral("/pkgcfg/pkgsrc.json"),
              QStringLiteral(R"({"app": {"path": "%1", "dir_to_package": "", "only_copy_exe": false}})")
                  .arg(exe)
                  .toUtf8());
    const QString saveDir = root.filePath(QStringLiteral("debs"));
    QDir().mkpath(saveDir);

    // The two alternate, one run each per round; the first round (which fills the page
    // cache) is not counted, and the medians of the others are compared.
    const QString deb = saveDir + QStringLiteral("/com.bench.app_1.0_amd64.deb");
    const QString staged = root.filePath(QStringLiteral("staged"));
    const QString baselineDeb = root.filePath(QStringLiteral("baseline.deb"));
    BenchFigure packagerMs, baselineMs;
    for (int round = 0; round <= rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        QByteArray log;
        if (run(packager, {bottle, QStringLiteral("--savedir"), saveDir}, &log) != 0) {
            out << "packager failed:\n" << log;
            return 1;
        }
        const qint64 ms = timer.elapsed();

        // The same staged tree, unpacked from the package, built by dpkg-deb alone.
        QDir(staged).removeRecursively();
        if (run(QStringLiteral("dpkg-deb"), {QStringLiteral("-R"), deb, staged}) != 0)
            return 1;
        timer.restart();
        if (run(QStringLiteral("dpkg-deb"), {QStringLiteral("--root-owner-group"), QStringLiteral("-Zxz"),
                                             QStringLiteral("--build"), staged, baselineDeb}) != 0)
            return 1;
        const qint64 baseline = timer.elapsed();
        out << "round " << round << (round == 0 ? " (not counted)" : "") << ": packager " << ms
            << " ms, dpkg-deb alone " << baseline << " ms\n";
        out.flush();
        if (round == 0)
            continue;
        packagerMs.add(ms);
        baselineMs.add(baseline);
    }

    const qint64 size = QFileInfo(deb).size();
    const qint64 baselineSize = QFileInfo(baselineDeb).size();
    out << "bottle: " << mib << " MiB\n";
    out << "packager: " << packagerMs.text("ms", 0) << ", package " << size << " bytes\n";
    out << "dpkg-deb -Zxz alone: " << baselineMs.text("ms", 0) << ", package " << baselineSize << " bytes\n";
    out << "time ratio of the medians: "
        << QString::number(packagerMs.median() / qMax(1.0, baselineMs.median()), 'f', 3) << " (goal <= 1.3)\n";
    out << "size ratio: " << QString::number(double(size) / qMax<qint64>(1, baselineSize), 'f', 3)
        << " (goal <= 1.05)\n";
    // Nothing the packager started may outlive it (a session bus of its own, a daemon).
    const QStringList left = endLeftProcesses();
    out << "processes the runs left running: " << (left.isEmpty() ? QStringLiteral("none") : left.join(QStringLiteral("; ")))
        << "\n";
    return left.isEmpty() ? 0 : 1;
}
