#include "programlistentry.h"

#include <core/dpinyin.h>
#include <machinepaths.h>

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

ProgramListEntry ProgramListEntry::fromJson(const QJsonObject &object)
{
    auto text = [&object](const char *key) {
        const QJsonValue value = object.value(QLatin1String(key));
        // The backend writes the size as a number of bytes; keep it as its decimal text.
        if (value.isDouble())
            return QString::number(qint64(value.toDouble()));
        return value.toString();
    };
    ProgramListEntry entry;
    entry.name = text("name");
    entry.icon = text("icon");
    entry.size = text("size");
    entry.created_time = text("created_time");
    entry.stars = object.value(QLatin1String("stars")).toInt();
    entry.bottle_name = text("bottle_name");
    entry.uuid = text("uuid");
    entry.path = text("path");
    return entry;
}

ProgramListEntry ProgramListEntry::fromJsonText(const QString &text)
{
    return fromJson(QJsonDocument::fromJson(text.toUtf8()).object());
}

QString fileNameOfPath(const QString &path)
{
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
    const QStringList names = QDir(procFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        bool isPid = !name.isEmpty();
        for (const QChar c : name)
            isPid = isPid && c >= QLatin1Char('0') && c <= QLatin1Char('9');
        if (!isPid)
            continue;
        // Gone meanwhile, or another user's process: nothing to read.
        QFile environ(procFolder + QLatin1Char('/') + name + QStringLiteral("/environ"));
        if (!environ.open(QIODevice::ReadOnly))
            continue;
        const QByteArray data = environ.readAll();
        for (const QByteArray &entry : data.split('\0')) {
            if (entry.size() > variable.size() && entry.startsWith(variable))
                uuids.insert(QString::fromUtf8(entry.mid(variable.size())));
        }
    }
    return uuids;
}

RunningPrograms runningProgramsOf(const QList<ProgramListEntry> &entries, const QSet<QString> &uuids)
{
    RunningPrograms result;
    for (const ProgramListEntry &entry : entries) {
        if (uuids.contains(entry.uuid))
            result[entry.bottle_name].append(entry.path);
    }
    return result;
}

RunningPrograms queryRunningPrograms(const QString &bottleName)
{
    // The script starts Python and may ask the daemon; with no program running it would
    // only print "{}".
    if (runningProgramUuids().isEmpty())
        return RunningPrograms();
    static const QString script = MachinePaths::shareFile(QStringLiteral("service/procs_list.py"));
    qInfo().noquote() << QStringLiteral("Launching: ") + script;
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList args;
    if (!bottleName.isEmpty())
        args << QStringLiteral("--bottles") << bottleName;
    process.start(script, args, QIODevice::ReadOnly);
    if (!process.waitForFinished(30000)) {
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
            if (!r.isDigit())
                result += r;
        }
    }
    return result;
}

LibrarySearch::LibrarySearch(const QString &keyword)
    : m_keyword(keyword)
    , m_pinyin(toPinyin(keyword))
{
    // Characters test: the keyword's Chinese characters, in order.
    QString hanPattern;
    for (const QChar ch : keyword) {
        if (isBasicHan(ch)) {
            hanPattern += QRegularExpression::escape(QString(ch).toLower()) + QStringLiteral(".*");
            m_hasHan = true;
        }
    }
    m_hanPattern = QRegularExpression(hanPattern, QRegularExpression::CaseInsensitiveOption);

    // Pinyin test: the keyword's pinyin form as a subsequence. Every unit is escaped, so
    // the keyword is matched as the user typed it ("C++" is no pattern).
    QString pinyinPattern;
    for (const QChar ch : m_pinyin)
        pinyinPattern += QRegularExpression::escape(QString(ch)) + QStringLiteral(".*");
    m_pinyinPattern = QRegularExpression(pinyinPattern, QRegularExpression::CaseInsensitiveOption);
    m_hanPattern.optimize();
    m_pinyinPattern.optimize();
}

bool LibrarySearch::matches(const QString &name) const
{
    return matches(name, toPinyin(name));
}

bool LibrarySearch::matches(const QString &name, const QString &namePinyin) const
{
    if (m_hasHan && !m_hanPattern.match(name.toLower()).hasMatch())
        return false;
    if (m_pinyin.isEmpty() || namePinyin.isEmpty())
        return false;
    return m_pinyinPattern.match(namePinyin).hasMatch();
}
