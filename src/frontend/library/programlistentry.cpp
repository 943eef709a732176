/*
 * Turns the backend's JSON into library entries, works out which programs run in which bottle, and
 * matches names against a search keyword. The running programs come by two routes that give the
 * same map of bottle name to program paths: the UUIDs found in process environments joined with
 * known entries, or the report of an external script, which is started only when the first route's
 * scan finds a UUID. A search prepares its keyword once in the constructor and then tests names
 * without changing its state.
 */
#include "programlistentry.h"

#include <core/dpinyin.h>
#include <core/systeminfo.h>
#include <machinepaths.h>

#include <QDateTime>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QProcess>

ProgramListEntry ProgramListEntry::fromJson(const QJsonObject &object)
{
    auto text = [&object](const char *key) { return object.value(QLatin1String(key)).toString(); };
    ProgramListEntry entry;
    entry.name = text("name");
    entry.icon = text("icon");
    // The backend writes the size as a number of bytes: shown with its unit ("120.7 KB").
    const QJsonValue size = object.value(QLatin1String("size"));
    // A size that is not a number is taken as text, so an already formatted one passes through and
    // a missing one becomes empty.
    entry.size = size.isDouble() ? QLocale().formattedDataSize(qint64(size.toDouble())) : size.toString();
    entry.created_time = text("created_time");
    entry.stars = object.value(QLatin1String("stars")).toInt();
    entry.bottle_name = text("bottle_name");
    entry.uuid = text("uuid");
    entry.path = text("path");
    return entry;
}

ProgramListEntry ProgramListEntry::fromJsonText(const QString &text)
{
    // Text that is not a JSON object gives an empty object, hence an entry with empty texts and
    // zero stars rather than an error.
    return fromJson(QJsonDocument::fromJson(text.toUtf8()).object());
}

// The result is a count of seconds that serves for ordering, with no time zone applied: the Julian
// day times 86400 plus the seconds of the day, so 00:01:05 adds 65.
qint64 createdTimeOrder(const QString &text)
{
    // The backend writes exactly this form: its fields are read directly, which is
    // many times faster than the general parser (that one looks the time zone up again for
    // every text, and a library has thousands of them).
    static const QString pattern = QStringLiteral("dddd-dd-dd dd:dd:dd");
    // The equal length is checked first, which keeps every index into the text below in range.
    bool plain = text.size() == pattern.size();
    for (int i = 0; plain && i < pattern.size(); ++i)
        plain = pattern.at(i) == QLatin1Char('d') ? (text.at(i) >= QLatin1Char('0') && text.at(i) <= QLatin1Char('9'))
                                                 : text.at(i) == pattern.at(i);
    QDate date;
    QTime time;
    if (plain) {
        const auto field = [&text](int at, int length) { return QStringView(text).mid(at, length).toInt(); };
        date = QDate(field(0, 4), field(5, 2), field(8, 2));
        time = QTime(field(11, 2), field(14, 2), field(17, 2));
    } else {
        const QDateTime parsed = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        date = parsed.date();
        time = parsed.time();
    }
    // The digit check alone lets a month 13 or an hour 25 through; such values end here, as does
    // text the general parser rejects.
    if (!date.isValid() || !time.isValid())
        return invalidCreatedTime;
    return date.toJulianDay() * 86400 + time.msecsSinceStartOfDay() / 1000;
}

QString fileNameOfPath(const QString &path)
{
    // Only a leading slash selects the Unix separator: "/opt/a/run" gives "run" and
    // "C:\Games\a.exe" gives "a.exe". Empty parts are skipped, so a trailing separator does no
    // harm and "/" alone gives an empty name.
    const QChar separator = path.startsWith(QLatin1Char('/')) ? QLatin1Char('/') : QLatin1Char('\\');
    const QStringList parts = path.split(separator, Qt::SkipEmptyParts);
    return parts.isEmpty() ? QString() : parts.last();
}

RunningPrograms parseRunningPrograms(const QByteArray &report)
{
    RunningPrograms result;
    const QJsonObject object = QJsonDocument::fromJson(report).object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        QStringList paths;
        const QJsonArray array = it.value().toArray();
        for (const QJsonValue &value : array)
            paths << value.toString();
        result.insert(it.key(), paths);
    }
    return result;
}

QSet<QString> runningProgramUuids(const QString &procFolder)
{
    static const QByteArray variable("_ZEL_WINE_PROGRAM_UUID=");
    QSet<QString> uuids;
    forEachProcessEnvironment(procFolder, [&uuids](const QString &, const QList<QByteArray> &environment) {
        for (const QByteArray &entry : environment) {
            // The length test leaves out a variable that is set but empty. Several processes of
            // one program add the same UUID, which the set keeps once.
            if (entry.size() > variable.size() && entry.startsWith(variable))
                uuids.insert(QString::fromUtf8(entry.mid(variable.size())));
        }
    });
    return uuids;
}

RunningPrograms runningProgramsOf(const QList<ProgramListEntry> &entries, const QSet<QString> &uuids)
{
    RunningPrograms result;
    for (const ProgramListEntry &entry : entries) {
        // A bottle gets a key only when one of its programs runs, so an absent key means nothing
        // is running there.
        if (uuids.contains(entry.uuid))
            result[entry.bottle_name].append(entry.path);
    }
    return result;
}

// Blocks the calling thread until the script ends, for up to 30 seconds. An empty bottle name
// leaves out the filter argument.
RunningPrograms queryRunningPrograms(const QString &bottleName)
{
    // The script starts Python and may ask the daemon; with no program running it would
    // only print "{}".
    if (runningProgramUuids().isEmpty())
        return RunningPrograms();
    static const QString script = MachinePaths::shareFile(QStringLiteral("service/procs_list.py"));
    qInfo().noquote() << QStringLiteral("Launching: ") + script;
    QProcess process;
    // The script's error output goes to this program's own, so the output read below holds the
    // report alone.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList args;
    if (!bottleName.isEmpty())
        args << QStringLiteral("--bottles") << bottleName;
    process.start(script, args, QIODevice::ReadOnly);
    if (!process.waitForFinished(30000)) {
        // The wait also fails when the script could not be started; only one that is still running
        // has to be killed.
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(1000);
        }
        qWarning() << "the process list did not answer:" << process.errorString();
        return RunningPrograms();
    }
    const QByteArray report = process.readAllStandardOutput();
    qDebug().noquote() << "running programs:" << QString::fromUtf8(report).trimmed();
    return parseRunningPrograms(report);
}

// ---- search

QString LibrarySearch::toPinyin(const QString &text)
{
    QString result;
    result.reserve(text.size() * 3);
    for (const QChar ch : text) {
        if (!isBasicHan(ch)) {
            result += ch;
            continue;
        }
        const QString reading = Lyr::Core::Chinese2Pinyin(QString(ch));
        for (const QChar r : reading) {
            // Digits are dropped from the reading only, so "zhong1" becomes "zhong", while a digit
            // in the text itself is copied by the branch above.
            if (!r.isDigit())
                result += r;
        }
    }
    return result;
}

namespace {

// The case-folded code points of a text.
QVector<uint> foldedPoints(const QString &text)
{
    QVector<uint> points = text.toUcs4();
    for (uint &point : points)
        point = QChar::toCaseFolded(point);
    return points;
}

// Whether the points occur in the text in order, ignoring case, all in one line (the
// search has always worked like a pattern "a.*b.*", whose gaps never hold a line feed).
bool occursInOrder(const QVector<uint> &points, const QString &text)
{
    const int wanted = points.size();
    if (wanted == 0)
        return true;
    const QChar *units = text.constData();
    const int size = text.size();
    int found = 0;
    for (int i = 0; i < size; ++i) {
        uint point = units[i].unicode();
        // The wanted points are whole code points, so a surrogate pair is joined before comparing,
        // and the index steps over its second half.
        if (QChar::isHighSurrogate(point) && i + 1 < size && units[i + 1].isLowSurrogate())
            point = QChar::surrogateToUcs4(ushort(point), units[++i].unicode());
        if (QChar::toCaseFolded(point) == points.at(found)) {
            if (++found == wanted)
                return true;
        } else if (point == '\n') {
            // A match may not span lines: "ab" is not found in "a\nb", because the search starts
            // again from its first point.
            found = 0;
        }
    }
    return false;
}

} // namespace

LibrarySearch::LibrarySearch(const QString &keyword)
    : m_keyword(keyword)
    , m_pinyin(toPinyin(keyword))
{
    // Characters test: the keyword's Chinese characters, in order. Pinyin test: the
    // keyword's pinyin form as a subsequence. Every character is taken literally.
    QString han;
    for (const QChar ch : keyword) {
        if (isBasicHan(ch))
            han += ch;
    }
    m_hasHan = !han.isEmpty();
    m_han = foldedPoints(han);
    m_pinyinPoints = foldedPoints(m_pinyin);
}

bool LibrarySearch::matches(const QString &name) const
{
    return matches(name, toPinyin(name));
}

// Takes the name's pinyin from the caller, so that a stored form can be reused across keywords; it
// must come from toPinyin to be comparable.
bool LibrarySearch::matches(const QString &name, const QString &namePinyin) const
{
    // Characters with the same reading are told apart here: the keyword 中 rejects 钟, although both
    // read "zhong", whereas the keyword "zhong" finds either.
    if (m_hasHan && !occursInOrder(m_han, name))
        return false;
    // An empty keyword matches nothing; without this test the subsequence check would accept every
    // name for it.
    if (m_pinyin.isEmpty() || namePinyin.isEmpty())
        return false;
    return occursInOrder(m_pinyinPoints, namePinyin);
}
