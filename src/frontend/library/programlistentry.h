#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QRegularExpression>
#include <QVector>
#include <QSet>
#include <QString>
#include <QStringList>

#include <limits>

// One installed program as the backend lists it ("listAllPrograms", program_added,
// program_updated). Missing keys read as empty text and 0 stars.
struct ProgramListEntry {
    QString name;
    QString icon;
    QString size;
    QString created_time;
    int stars = 0;
    QString bottle_name;
    QString uuid;
    QString path;

    static ProgramListEntry fromJson(const QJsonObject &object);
    // The program_obj text of a backend signal; text that is not a JSON object gives an
    // empty entry.
    static ProgramListEntry fromJsonText(const QString &text);
};

// The order of a program's "created_time" ("yyyy-MM-dd HH:mm:ss", local time) among
// others: a later time gives a larger number, a time that does not parse gives
// invalidCreatedTime, below every valid one. The library lists its newest programs first.
constexpr qint64 invalidCreatedTime = std::numeric_limits<qint64>::min();
qint64 createdTimeOrder(const QString &text);

// The file name of a program path: a path beginning with "/" is split at "/", any other
// at "\"; the last non-empty part, or empty text.
QString fileNameOfPath(const QString &path);

// Running programs by bottle name: the paths of the programs that run in each bottle, as
// the shipped script "service/procs_list.py" reports them.
using RunningPrograms = QMap<QString, QStringList>;

// Reads the script's report, one JSON object from bottle name to an array of paths.
// Anything else gives an empty map.
RunningPrograms parseRunningPrograms(const QByteArray &report);

// Runs the script for one bottle (empty: all bottles) and waits for it, up to 30 s. A
// missing or failing script, or one that does not answer in time, gives an empty map.
// When no process carries a program uuid the script would report nothing: the map is
// empty at once, without starting it.
RunningPrograms queryRunningPrograms(const QString &bottleName);

// The program uuids that the launcher script put into the environments of this user's
// processes ("_ZEL_WINE_PROGRAM_UUID=<uuid>"), read from the given /proc folder the way
// the process-listing script reads them.
QSet<QString> runningProgramUuids(const QString &procFolder = QStringLiteral("/proc"));

// The script's report for all bottles, worked out from a program list in hand: bottle
// name -> the paths of the listed programs whose uuid is among the running ones.
RunningPrograms runningProgramsOf(const QList<ProgramListEntry> &entries, const QSet<QString> &uuids);

// The library's search: a program is found when the Chinese characters of the keyword
// occur in its name in the same order and the keyword's pinyin form is a subsequence of
// the name's pinyin form, ignoring case. Every character of the keyword is taken
// literally ("C++", ".", "(" are plain characters).
class LibrarySearch
{
public:
    explicit LibrarySearch(const QString &keyword);

    QString keyword() const { return m_keyword; }
    QString pinyinKeyword() const { return m_pinyin; }
    bool matches(const QString &name) const;
    // The same test with the name's pinyin form computed already.
    bool matches(const QString &name, const QString &namePinyin) const;

    // The pinyin form of a text: every unit from U+4E00 to U+9FA5 becomes its reading
    // without tone digits; every other unit stays as it is.
    static QString toPinyin(const QString &text);
    static bool isBasicHan(QChar ch) { return ch.unicode() >= 0x4E00 && ch.unicode() <= 0x9FA5; }

private:
    QString m_keyword;
    QString m_pinyin;
    bool m_hasHan = false;
    // The code points looked for, case-folded: the keyword's Chinese characters, and its
    // pinyin form. A match takes them in order from one line of the text.
    QVector<uint> m_han;
    QVector<uint> m_pinyinPoints;
};
