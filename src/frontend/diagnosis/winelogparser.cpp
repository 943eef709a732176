#include "winelogparser.h"

#include "winelogrules.h"

#include <safefiles.h>

#include <QDebug>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QTextCodec>
#include <QTextStream>
#include <QVector>

#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#include <tmmintrin.h>
#endif

const QList<LogParseRule *> &logParseRules()
{
    // Built once for the process, in the order the parser tries them.
    static CommonRule common;
    static MissingDLLRule missingDll;
    static MissingFontsRule missingFonts;
    static DialogTextRule dialogText;
    static UnimplementedFunctionRule unimplemented;
    static FindCrashProcessRule crashProcess;
    static DotNetCoreDesktopRule dotnetCore;
    static MissingODBCRule odbc;
    static MissingCOMRules com;
    static const QList<LogParseRule *> rules{&common, &missingDll, &missingFonts, &dialogText,
                                             &unimplemented, &crashProcess, &dotnetCore, &odbc, &com};
    return rules;
}

QJsonObject dllsSearch()
{
    static QJsonObject table;
    if (!table.isEmpty())
        return table;
    qDebug() << "Loading dlls_search.json from resources...";
    QFile file(QStringLiteral(":/data/dlls_search.json"));
    if (!file.exists() || !file.open(QIODevice::ReadOnly)) {
        qWarning() << "Resource :/data/dlls_search.json not found";
        return table;
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error == QJsonParseError::NoError && doc.isObject()) {
        table = doc.object();
        qDebug() << "Successfully loaded" << table.size() << "DLL entries from resources";
    } else {
        qWarning() << "Failed to parse JSON from resources:" << error.errorString();
    }
    return table;
}

QString componentForDll(const QJsonObject &table, const QString &dllBaseName)
{
    const QJsonArray providers = table.value(dllBaseName).toArray();
    if (providers.isEmpty())
        return QString();
    return providers.first().toString();
}

namespace {

// Fixed texts that every rule needs in a line before it can find anything there, and the
// error-line markers. A line with none of them is passed over.
enum LineMarker : quint32 {
    MarkErr = 1u << 0,
    MarkFixme = 1u << 1,
    MarkMono = 1u << 2,
    MarkDbgHelp = 1u << 3,
    MarkDebugger = 1u << 4,
    MarkFonts = 1u << 5,
    MarkDrawText = 1u << 6,
    MarkUnimplemented = 1u << 7,
    MarkCreateProcess = 1u << 8,
    MarkDebuggerNotice = 1u << 9,
    MarkAll = 0xffffffffu,
};

// One pass over a line that finds which markers it holds: each marker is found through a
// rare pair of neighbouring characters in it, which replaces a dozen substring searches
// per line. A line with characters outside ASCII gets every marker (case-insensitive
// matching may fold such characters), so it goes through every rule.
class LineFilter
{
public:
    LineFilter()
    {
        add("err", 1, MarkErr);
        add("fixme", 2, MarkFixme);
        add("Wine Mono is not installed", 5, MarkMono);
        add("dbghelp:elf_search_auxv can't find symbol in module", 1, MarkDbgHelp);
        add("seh:start_debugger Starting debugger", 9, MarkDebugger);
        add("windows\\\\fonts\\\\", 8, MarkFonts, true);
        add("trace:text:DrawTextExW L\"", 11, MarkDrawText);
        add("unimplemented", 3, MarkUnimplemented, true);
        add("trace:process:NtCreateUserProcess ", 25, MarkCreateProcess);
        add(", starting debugger...", 18, MarkDebuggerNotice);
    }

    // Works on decoded text (ushort) and on the raw bytes of an ASCII-compatible encoding
    // (uchar) alike: an ASCII text appears in the decoded line exactly where its bytes
    // appear in the raw line.
    template <typename Char>
    quint32 markers(const Char *p, int n) const
    {
        // Outside ASCII anywhere: a machine word at a time.
        const quint64 high = sizeof(Char) == 1 ? Q_UINT64_C(0x8080808080808080) : Q_UINT64_C(0xff80ff80ff80ff80);
        constexpr int perWord = int(sizeof(quint64) / sizeof(Char));
        quint64 any = 0;
        int i = 0;
        for (; i + perWord <= n; i += perWord) {
            quint64 word;
            memcpy(&word, p + i, sizeof word);
            any |= word;
        }
        for (; i < n; ++i)
            any |= p[i];
        if (any & high)
            return MarkAll;
        quint32 found = 0;
        unsigned previous = n ? unsigned(p[0]) : 0;
        for (i = 1; i < n; ++i) {
            const unsigned current = p[i];
            const quint8 id = m_pairs[(previous << 7) | current];
            previous = current;
            if (Q_UNLIKELY(id != 0))
                found |= hit(id, p, n, i - 1);
        }
        return found;
    }

    quint32 markers(const QString &line) const { return markers(line.utf16(), line.size()); }

#ifdef __SSE2__
    // The raw-byte form, sixteen bytes at a time: a byte outside ASCII ends the look; the
    // positions where a first character of some pair is followed by a second character of
    // some pair go through the pair table.
    quint32 markers(const uchar *p, int n) const
    {
        quint32 found = 0;
        int i = 0;
        for (; i + 17 <= n; i += 16) {
            const __m128i cur = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
            const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i + 1));
            if (_mm_movemask_epi8(cur))
                return MarkAll;
            unsigned candidates = unsigned(_mm_movemask_epi8(pairStarts(cur, next)));
            while (candidates) {
                const int at = i + __builtin_ctz(candidates);
                candidates &= candidates - 1;
                const quint8 id = m_pairs[(unsigned(p[at]) << 7) | p[at + 1]];
                if (id)
                    found |= hit(id, p, n, at);
            }
        }
        // The last bytes, and the pair that starts at the last byte of the blocks above.
        for (int j = i; j < n; ++j) {
            if (p[j] >= 0x80)
                return MarkAll;
        }
        for (int j = i; j + 1 < n; ++j) {
            const quint8 id = m_pairs[(unsigned(p[j]) << 7) | p[j + 1]];
            if (id)
                found |= hit(id, p, n, j);
        }
        return found;
    }
#endif

    // The first position from p on where a line may hold a marker: a byte outside ASCII,
    // or a pair of neighbouring bytes that some marker's pair table holds (the pair at the
    // last byte is not looked at). end when there is none. Most lines of a Wine log hold no
    // such position, so a buffer of lines is passed over without cutting it into lines.
    const uchar *nextCandidate(const uchar *p, const uchar *end) const
    {
#ifdef __SSE2__
        if (m_haveSsse3)
            p = nextCandidateSsse3(p, end);
        for (; end - p >= 17; p += 16) {
            const __m128i cur = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 1));
            // A byte outside ASCII has its sign bit set.
            unsigned candidates = unsigned(_mm_movemask_epi8(_mm_or_si128(cur, pairStarts(cur, next))));
            while (candidates) {
                const uchar *at = p + __builtin_ctz(candidates);
                if (*at >= 0x80 || m_pairs[(unsigned(at[0]) << 7) | at[1]])
                    return at;
                candidates &= candidates - 1;
            }
        }
#endif
        for (; p < end; ++p) {
            if (*p >= 0x80 || (end - p >= 2 && p[1] < 0x80 && m_pairs[(unsigned(p[0]) << 7) | p[1]]))
                return p;
        }
        return end;
    }

private:
    struct Trigger {
        QByteArray text;
        int offset;
        quint32 marker;
        bool anyCase;
    };

    void add(const char *text, int offset, quint32 marker, bool anyCase = false)
    {
        m_triggers.append({QByteArray(text), offset, marker, anyCase});
        const quint8 id = quint8(m_triggers.size());
        const uchar a = uchar(text[offset]);
        const uchar b = uchar(text[offset + 1]);
        const uchar as[2] = {anyCase ? uchar(QChar::toLower(a)) : a, anyCase ? uchar(QChar::toUpper(a)) : a};
        const uchar bs[2] = {anyCase ? uchar(QChar::toLower(b)) : b, anyCase ? uchar(QChar::toUpper(b)) : b};
        for (uchar x : as) {
            for (uchar y : bs) {
                Q_ASSERT(!m_pairs[(x << 7) | y] || m_pairs[(x << 7) | y] == id);
                m_pairs[(x << 7) | y] = id;
#ifdef __SSE2__
                addChar(m_first, m_firstCount, x);
                addChar(m_second, m_secondCount, y);
                addNibblePair(x, y);
#endif
            }
        }
    }

    template <typename Char>
    Q_NEVER_INLINE quint32 hit(quint8 id, const Char *p, int n, int at) const
    {
        const Trigger &t = m_triggers[id - 1];
        return verify(t, p, n, at) ? t.marker : 0;
    }

    template <typename Char>
    static bool verify(const Trigger &t, const Char *p, int n, int at)
    {
        const int start = at - t.offset;
        const int len = t.text.size();
        if (start < 0 || start + len > n)
            return false;
        for (int k = 0; k < len; ++k) {
            unsigned c = p[start + k];
            unsigned w = uchar(t.text[k]);
            if (t.anyCase) {
                if (c >= 'A' && c <= 'Z')
                    c += 'a' - 'A';
                if (w >= 'A' && w <= 'Z')
                    w += 'a' - 'A';
            }
            if (c != w)
                return false;
        }
        return true;
    }

#ifdef __SSE2__
    // The bytes of cur that are a first character of some pair and are followed (in next,
    // one byte on) by a second character of some pair.
    __m128i pairStarts(__m128i cur, __m128i next) const
    {
        __m128i first = _mm_setzero_si128();
        for (int k = 0; k < m_firstCount; ++k)
            first = _mm_or_si128(first, _mm_cmpeq_epi8(cur, m_first[k]));
        __m128i second = _mm_setzero_si128();
        for (int k = 0; k < m_secondCount; ++k)
            second = _mm_or_si128(second, _mm_cmpeq_epi8(next, m_second[k]));
        return _mm_and_si128(first, second);
    }

    // The same search with byte shuffles: each byte gets the set of pair groups it may
    // start and the set it may end, looked up by its two halves in small tables (a byte
    // whose halves belong to different members may get a group it is not in: such a
    // position is only looked at more closely). Stops at the first candidate, or leaves
    // fewer than 17 bytes for the plain loop.
    __attribute__((target("ssse3"))) const uchar *nextCandidateSsse3(const uchar *p, const uchar *end) const
    {
        const __m128i lowNibble = _mm_set1_epi8(0x0f);
        const __m128i firstLow = _mm_loadu_si128(reinterpret_cast<const __m128i *>(m_firstLow));
        const __m128i firstHigh = _mm_loadu_si128(reinterpret_cast<const __m128i *>(m_firstHigh));
        const __m128i secondLow = _mm_loadu_si128(reinterpret_cast<const __m128i *>(m_secondLow));
        const __m128i secondHigh = _mm_loadu_si128(reinterpret_cast<const __m128i *>(m_secondHigh));
        const __m128i zero = _mm_setzero_si128();
        for (; end - p >= 17; p += 16) {
            const __m128i cur = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 1));
            const __m128i first = _mm_and_si128(_mm_shuffle_epi8(firstLow, _mm_and_si128(cur, lowNibble)),
                                                _mm_shuffle_epi8(firstHigh, _mm_and_si128(_mm_srli_epi16(cur, 4), lowNibble)));
            const __m128i second = _mm_and_si128(_mm_shuffle_epi8(secondLow, _mm_and_si128(next, lowNibble)),
                                                 _mm_shuffle_epi8(secondHigh, _mm_and_si128(_mm_srli_epi16(next, 4), lowNibble)));
            const unsigned none = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(first, second), zero)));
            unsigned candidates = (~none & 0xffffu) | unsigned(_mm_movemask_epi8(cur));
            while (candidates) {
                const uchar *at = p + __builtin_ctz(candidates);
                if (*at >= 0x80 || m_pairs[(unsigned(at[0]) << 7) | at[1]])
                    return at;
                candidates &= candidates - 1;
            }
        }
        return p;
    }

    // Pair groups: one per character that starts a pair (at most eight), as bits of the
    // nibble tables.
    void addNibblePair(uchar x, uchar y)
    {
        int group = -1;
        for (int k = 0; k < m_groupCount; ++k) {
            if (m_groupChar[k] == x)
                group = k;
        }
        if (group < 0) {
            if (m_groupCount == 8) {
                m_haveSsse3 = false; // more starting characters than groups: the plain loop
                return;
            }
            group = m_groupCount++;
            m_groupChar[group] = x;
        }
        const uchar bit = uchar(1u << group);
        m_firstLow[x & 15] |= bit;
        m_firstHigh[x >> 4] |= bit;
        m_secondLow[y & 15] |= bit;
        m_secondHigh[y >> 4] |= bit;
    }

    bool m_haveSsse3 = __builtin_cpu_supports("ssse3");
    uchar m_groupChar[8] = {};
    int m_groupCount = 0;
    alignas(16) uchar m_firstLow[16] = {};
    alignas(16) uchar m_firstHigh[16] = {};
    alignas(16) uchar m_secondLow[16] = {};
    alignas(16) uchar m_secondHigh[16] = {};
#endif
    QVector<Trigger> m_triggers;
    quint8 m_pairs[128 * 128] = {};
#ifdef __SSE2__
    static void addChar(__m128i *set, int &count, uchar c)
    {
        bool seen[256] = {};
        for (int k = 0; k < count; ++k)
            seen[uchar(_mm_cvtsi128_si32(set[k]))] = true;
        if (!seen[c] && count < 16)
            set[count++] = _mm_set1_epi8(char(c));
    }
    __m128i m_first[16];
    int m_firstCount = 0;
    __m128i m_second[16];
    int m_secondCount = 0;
#endif
};

// The markers without which each rule, in list order, cannot classify a line.
const quint32 kRuleNeeds[] = {
    MarkErr | MarkFixme | MarkMono | MarkDbgHelp | MarkDebugger, // CommonRule
    MarkErr,                                                     // MissingDLLRule
    MarkFonts,                                                   // MissingFontsRule
    MarkDrawText,                                                // DialogTextRule
    MarkUnimplemented,                                           // UnimplementedFunctionRule
    MarkCreateProcess,                                           // FindCrashProcessRule
    MarkErr,                                                     // DotNetCoreDesktopRule
    MarkFixme,                                                   // MissingODBCRule
    MarkErr,                                                     // MissingCOMRules
};

} // namespace

WineLogParser::WineLogParser(QObject *parent)
    : QObject(parent)
{
}

static const LineFilter &lineFilter()
{
    static const LineFilter filter;
    return filter;
}

// Whether lines can be cut and filtered on the raw bytes: the locale's encoding keeps
// ASCII as single bytes that never occur inside other characters, and the window does not
// start with a byte order mark (which the text stream would act on).
static bool rawLinesMatchText(QFile &file, const QTextCodec *codec)
{
    const int mib = codec ? codec->mibEnum() : 0;
    if (mib != 106 && mib != 4 && mib != 3) // UTF-8, ISO-8859-1, US-ASCII
        return false;
    const QByteArray head = file.peek(4);
    return !(head.startsWith("\xEF\xBB\xBF") || head.startsWith("\xFF\xFE") || head.startsWith("\xFE\xFF")
             || head.startsWith(QByteArray("\x00\x00\xFE\xFF", 4)));
}

int WineLogParser::parseFile(const QString &path, const QString &base)
{
    QFile file;
    QString why;
    // Not in text mode: the lines are cut below (or by the stream).
    const bool opened = !base.isEmpty() && path.startsWith(base + QLatin1Char('/'))
        ? SafeFiles::openBelow(file, base, path.mid(base.size() + 1), SafeFiles::NoOption, &why)
        : SafeFiles::openBelow(file, QString(), path, SafeFiles::NoOption, &why);
    if (!opened) {
        qWarning() << "failed to read logs file: " << path << why;
        beginParse();
        return NoProblem;
    }
    // Only the last 10 MiB; the first line after the seek is usually a partial one and is
    // classified like any other.
    if (file.size() > kMaxLogBytes)
        file.seek(file.size() - kMaxLogBytes);

    QTextCodec *codec = QTextCodec::codecForLocale();
    if (!rawLinesMatchText(file, codec)) {
        QTextStream stream(&file);
        return parse(stream);
    }

    // The same lines a text stream gives (cut at "\n", without a "\r" before it), but only
    // the lines that can matter are decoded: most lines of a Wine log are traces that no
    // rule looks at.
    int result = beginParse();
    const LineFilter &filter = lineFilter();
    const bool utf8 = codec->mibEnum() == 106;
    auto handle = [&](const char *begin, const char *end) {
        if (end > begin && end[-1] == '\r')
            --end;
        const int n = int(end - begin);
        const quint32 markers = filter.markers(reinterpret_cast<const uchar *>(begin), n);
        if (!markers)
            return;
        const QString line = utf8 ? QString::fromUtf8(begin, n) : codec->toUnicode(begin, n);
        classify(line, markers, result);
    };
    // Reads of up to 1 MiB, but no larger than what is left of the file: most logs are
    // small, and a buffer far larger than the log would cost more than the parse.
    constexpr qint64 kChunk = 1 << 20;
    QByteArray buffer;
    qint64 kept = 0; // bytes of an unfinished line at the start of the buffer
    for (;;) {
        const qint64 chunk = qBound<qint64>(4096, file.size() - file.pos(), kChunk);
        buffer.resize(int(kept + chunk));
        const qint64 got = file.read(buffer.data() + kept, chunk);
        if (got <= 0)
            break;
        const char *data = buffer.constData();
        const char *end = data + kept + got;
        // Whole lines only; an unfinished last line waits for the next read.
        const char *last = static_cast<const char *>(memrchr(data, '\n', size_t(end - data)));
        const char *start = data;
        if (last) {
            const uchar *linesEnd = reinterpret_cast<const uchar *>(last);
            const uchar *from = reinterpret_cast<const uchar *>(data);
            for (;;) {
                // Lines without a candidate position cannot be classified: skip to the
                // line that holds the next one.
                const uchar *at = filter.nextCandidate(from, linesEnd);
                if (at == linesEnd)
                    break;
                const char *c = reinterpret_cast<const char *>(at);
                const char *lineStart = static_cast<const char *>(memrchr(start, '\n', size_t(c - start)));
                lineStart = lineStart ? lineStart + 1 : start;
                const char *lineEnd = static_cast<const char *>(memchr(c, '\n', size_t(last + 1 - c)));
                handle(lineStart, lineEnd);
                start = lineEnd + 1;
                from = reinterpret_cast<const uchar *>(start);
            }
            start = last + 1;
        }
        kept = end - start;
        memmove(buffer.data(), start, size_t(kept));
    }
    if (kept > 0)
        handle(buffer.constData(), buffer.constData() + kept);
    return result;
}

// The exception of Wine's crash notice, from the text between "wine: Unhandled " and
// ", starting debugger...": "page fault on write access to 0000000000000000 at address
// 0000000140001550 (thread 0024)" gives "page fault on write access" (addresses and the
// thread tell the user nothing).
static QString exceptionOf(QString text)
{
    for (const QLatin1String &cut : {QLatin1String(" at address "), QLatin1String(" (thread "),
                                     QLatin1String(" in thread "), QLatin1String(" to ")}) {
        const int at = text.indexOf(cut);
        if (at > 0)
            text.truncate(at);
    }
    return text.trimmed().left(120);
}

int WineLogParser::beginParse()
{
    m_debuggerStarted = false;
    m_exception.clear();
    m_missingDlls.clear();
    m_otherErrors.clear();
    m_otherSeen.clear();
    // A rule's state that spans lines belongs to one log only.
    for (LogParseRule *rule : logParseRules())
        rule->reset();
    return NoProblem;
}

int WineLogParser::parse(QTextStream &stream)
{
    int result = beginParse();
    const LineFilter &filter = lineFilter();
    QString line;
    while (stream.readLineInto(&line)) {
        const quint32 markers = filter.markers(line);
        if (markers)
            classify(line, markers, result);
    }
    return result;
}

void WineLogParser::classify(const QString &line, quint32 markers, int &result)
{
    // Wine's own notice (whatever the debug channels) or its trace that it starts its
    // debugger for an exception the program did not handle.
    if (!m_debuggerStarted && (markers & (MarkDebugger | MarkDebuggerNotice))) {
        static const QLatin1String unhandled("wine: Unhandled ");
        static const QLatin1String starting(", starting debugger...");
        if (line.startsWith(unhandled) && line.endsWith(starting)) {
            m_debuggerStarted = true;
            m_exception = exceptionOf(line.mid(unhandled.size(), line.size() - unhandled.size() - starting.size()));
        } else if (line.contains(QLatin1String("seh:start_debugger Starting debugger"))) {
            m_debuggerStarted = true;
        }
    }
    // A DLL the loader did not find (a handful at most are kept).
    if ((markers & MarkErr) && m_missingDlls.size() < 8 && line.contains(QLatin1String("err:module:import_dll"))) {
        const QString dll = MissingDLLRule::importedDllName(line).trimmed().left(100);
        if (!dll.isEmpty() && !m_missingDlls.contains(dll, Qt::CaseInsensitive))
            m_missingDlls << dll;
    }

    const QList<LogParseRule *> &rules = logParseRules();
    Q_ASSERT(rules.size() == int(sizeof(kRuleNeeds) / sizeof(kRuleNeeds[0])));
    bool leftUnclassified = false;
    for (int i = 0; i < rules.size(); ++i) {
        ParseResult r;
        // A rule whose fixed text is missing from the line would give no problem.
        if ((markers & kRuleNeeds[i]) && rules[i]->match(line))
            r = rules[i]->parse(line);
        if (r.type == NoProblem) {
            leftUnclassified = true;
            continue;
        }
        result |= r.type;
        if (!line.isEmpty() && !m_matchedSeen.contains(line)) {
            m_matchedSeen.insert(line);
            m_matchedLines.append(line);
        }
        switch (r.type) {
        case MissingFont:
            m_missingFonts.insert(r.text);
            break;
        case MissingMono:
            m_needMono = true;
            break;
        case MissingComponent:
            m_missingComponents.insert(r.text);
            break;
        default:
            break;
        }
    }
    // An error or fixme line that at least one rule did not classify.
    if (leftUnclassified && (markers & (MarkErr | MarkFixme)) && !line.contains(QLatin1String("err:environ:init_peb"))
        && (line.contains(QLatin1String("err")) || line.contains(QLatin1String("fixme")))
        && !m_otherSeen.contains(line)) {
        m_otherSeen.insert(line);
        m_otherErrors.append(line);
    }
}
