// WineLogParser::parseFile on a 10 MiB log of real Wine lines (a relaunch with the channels
// err+all,fixme+all,trace+process,+pid,+tid,trace+seh,+text,warn+file: a crash, a missing
// DLL, an unimplemented function, a missing font, drawn text), against a plain read of the
// same file line by line into QString. Prints both times, their ratio and the peak memory.
//   bench_logparser [sample log] [rounds]
#include "winelogparser.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>

namespace {

qint64 peakRssKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

qint64 plainRead(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    QTextStream stream(&file);
    QString line;
    qint64 chars = 0;
    while (stream.readLineInto(&line))
        chars += line.size();
    return chars;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qSetMessagePattern(QStringLiteral("%{message}"));
    const QStringList args = app.arguments();
    const QString samplePath = args.value(1, QStringLiteral(KWB_WINE_SAMPLE));
    const int rounds = qMax(1, args.value(2, QStringLiteral("5")).toInt());

    QFile sample(samplePath);
    if (!sample.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(samplePath));
        return 1;
    }
    const QByteArray lines = sample.readAll();

    // Exactly 10 MiB of repeated real lines, written piece by piece.
    QTemporaryDir dir;
    const QString logPath = dir.filePath(QStringLiteral("wine-program-bench.txt"));
    {
        QFile log(logPath);
        if (!log.open(QIODevice::WriteOnly))
            return 1;
        qint64 left = WineLogParser::kMaxLogBytes;
        while (left > 0) {
            const qint64 n = qMin<qint64>(left, lines.size());
            log.write(lines.constData(), n);
            left -= n;
        }
    }
    const qint64 rssBefore = peakRssKiB();

    // Warm the page cache and the parser's one-time tables before timing.
    plainRead(logPath);
    {
        WineLogParser warm;
        warm.parseFile(logPath);
    }

    qint64 bestPlain = -1;
    qint64 bestParse = -1;
    int flags = 0;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer t;
        t.start();
        plainRead(logPath);
        const qint64 plain = t.nsecsElapsed();
        t.restart();
        WineLogParser parser;
        flags = parser.parseFile(logPath);
        const qint64 parse = t.nsecsElapsed();
        bestPlain = bestPlain < 0 ? plain : qMin(bestPlain, plain);
        bestParse = bestParse < 0 ? parse : qMin(bestParse, parse);
    }
    const qint64 rssAfter = peakRssKiB();

    std::printf("log: %lld bytes of real Wine lines, best of %d rounds\n",
                static_cast<long long>(WineLogParser::kMaxLogBytes), rounds);
    std::printf("plain line read: %.1f ms\n", bestPlain / 1e6);
    std::printf("parseFile:       %.1f ms (flags %d)\n", bestParse / 1e6, flags);
    std::printf("ratio parseFile / plain read: %.2f (goal <= 1.0)\n", double(bestParse) / double(bestPlain));
    std::printf("peak memory: %lld KiB before reading, %lld KiB after (grew %lld KiB; the log is %lld KiB)\n",
                static_cast<long long>(rssBefore), static_cast<long long>(rssAfter),
                static_cast<long long>(rssAfter - rssBefore),
                static_cast<long long>(WineLogParser::kMaxLogBytes / 1024));
    return 0;
}
