#pragma once

// The rounds of a benchmark and their figures (medians and ranges, printed the same way
// by every benchmark), and the "@ key value" lines an inner run reports its figures with.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QVector>
#include <QtGlobal>

#include <algorithm>
#include <cstdio>

// Rounds a benchmark measures, after one first round that is run and not counted:
// KWB_BENCH_ROUNDS when set, at least 7.
inline int benchRounds(int fallback = 7)
{
    const int asked = qEnvironmentVariableIntValue("KWB_BENCH_ROUNDS");
    return qMax(7, asked > 0 ? asked : fallback);
}

// The figures of the counted rounds of one measurement.
struct BenchFigure
{
    QVector<double> values;

    void add(double value) { values << value; }
    bool complete() const
    {
        return !values.isEmpty() && std::none_of(values.begin(), values.end(), [](double v) { return v < 0; });
    }
    double median() const
    {
        if (values.isEmpty())
            return -1;
        QVector<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        const int n = sorted.size();
        return n % 2 ? sorted.at(n / 2) : (sorted.at(n / 2 - 1) + sorted.at(n / 2)) / 2;
    }
    // The value below which the share q (0..1) of the rounds lie (the nearest rank).
    double quantile(double q) const
    {
        if (values.isEmpty())
            return -1;
        QVector<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        const int rank = qBound(0, int(q * (sorted.size() - 1) + 0.5), sorted.size() - 1);
        return sorted.at(rank);
    }
    double min() const { return values.isEmpty() ? -1 : *std::min_element(values.begin(), values.end()); }
    double max() const { return values.isEmpty() ? -1 : *std::max_element(values.begin(), values.end()); }
    // "median 12.3 ms (min-max 10.1-15.0 ms, 7 rounds)"; a failed round shows as -1.
    QByteArray text(const char *unit = "ms", int decimals = 1) const
    {
        return QStringLiteral("median %1 %4 (min-max %2-%3 %4, %5 rounds)")
            .arg(median(), 0, 'f', decimals)
            .arg(min(), 0, 'f', decimals)
            .arg(max(), 0, 'f', decimals)
            .arg(QLatin1String(unit))
            .arg(values.size())
            .toUtf8();
    }
    void print(const char *what, const char *unit = "ms", int decimals = 1) const
    {
        std::printf("%s: %s\n", what, text(unit, decimals).constData());
        std::fflush(stdout);
    }
};

// The value an inner run printed on a line "@ <key> <value>", or -1.
inline double benchValue(const QByteArray &output, const char *key)
{
    const QByteArray marker = QByteArray("@ ") + key + ' ';
    for (const QByteArray &line : output.split('\n')) {
        if (line.startsWith(marker))
            return line.mid(marker.size()).trimmed().toDouble();
    }
    return -1;
}

// The text an inner run printed on a line "@ <key> <text>", or empty.
inline QByteArray benchText(const QByteArray &output, const char *key)
{
    const QByteArray marker = QByteArray("@ ") + key + ' ';
    for (const QByteArray &line : output.split('\n')) {
        if (line.startsWith(marker))
            return line.mid(marker.size()).trimmed();
    }
    return QByteArray();
}

inline void benchReport(const char *key, double value)
{
    std::printf("@ %s %.3f\n", key, value);
    std::fflush(stdout);
}

