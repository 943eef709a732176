// WineLogParser::parseFile on a 10 MiB log of real Wine lines (a relaunch with the channels
// err+all,fixme+all,trace+process,+pid,+tid,trace+seh,+text,warn+file: a crash, a missing
// DLL, an unimplemented function, a missing font, drawn text), against a plain read of the
// same file line by line into QString. Prints both times, their ratio and the peak memory.
// The parser's own debug and info messages are switched off, as in a user's run: printing
// them would time the terminal, not the parser.
//   bench_logparser [sample log] [rounds]
// The first round is not counted; at least 7 are.
#include "winelogparser.h"

#include "../benchfigure.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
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
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
    const QStringList args = app.arguments();
    const QString samplePath = args.value(1, QStringLiteral(KWB_WINE_SAMPLE));
    const int rounds = args.size() > 2 ? qMax(7, args.value(2).toInt()) : benchRounds();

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

    // The first round warms the page cache and the parser's one-time tables and is not
    // counted.
    BenchFigure plainMs, parseMs;
    int flags = 0;
    for (int i = 0; i <= rounds; ++i) {
        QElapsedTimer t;
        t.start();
        plainRead(logPath);
        const double plain = t.nsecsElapsed() / 1e6;
        t.restart();
        WineLogParser parser;
        flags = parser.parseFile(logPath);
        const double parse = t.nsecsElapsed() / 1e6;
        if (i == 0)
            continue;
        plainMs.add(plain);
        parseMs.add(parse);
    }
    const qint64 rssAfter = peakRssKiB();

    std::printf("log: %lld bytes of real Wine lines (flags found %d)\n",
                static_cast<long long>(WineLogParser::kMaxLogBytes), flags);
    std::printf("peak memory: %lld KiB before reading, %lld KiB after (grew %lld KiB; the log is %lld KiB)\n",
                static_cast<long long>(rssBefore), static_cast<long long>(rssAfter),
                static_cast<long long>(rssAfter - rssBefore),
                static_cast<long long>(WineLogParser::kMaxLogBytes / 1024));
    plainMs.print("plain line read");
    parseMs.print("parseFile");
    std::printf("ratio parseFile / plain read: %.2f (goal <= 1.0)\n", parseMs.median() / plainMs.median());
    return 0;
}
