/*
 * Holds the rules and the two table models behind the DLL override and font replacement panels,
 * turning row edits into backend changes and reading a bottle's lists back over D-Bus. In the DLL
 * table a cell edit raises dataChanged, and that handler checks the row and sends it, with the
 * committed names and the name being edited as its shared state. The font table has no such
 * handler: its methods send explicitly after changing cells. Both tables reload when their sender
 * reports a failure, and both need bottleName set before they send or reload.
 */
#include "overridemodels.h"

#include "bottlechangesender.h"

#include <backend/bottlesconfig.h>
#include <core/startup.h>

#include <QDBusReply>
#include <QDebug>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QSet>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace OverrideRules {

// The position in this list is the mode index, so the order must match overrideModeValue() and the
// numbers in overrideModeIndex(). The labels are translated at each call, and the models turn a
// cell's label back into an index by comparing text.
QStringList overrideModeLabels()
{
    return {QObject::tr("Native (Windows)"), QObject::tr("Builtin (Wine)"), QObject::tr("Native then Builtin"),
            QObject::tr("Builtin then Native"), QObject::tr("Disabled")};
}

QString overrideModeValue(int index)
{
    // The last value is the empty string, a real mode (disabled) and not a missing one.
    static const QStringList values{QStringLiteral("n"), QStringLiteral("b"), QStringLiteral("n,b"),
                                    QStringLiteral("b,n"), QString()};
    // An unknown label arrives here as -1 from indexOf() and becomes "n".
    return index >= 0 && index < values.size() ? values.at(index) : QStringLiteral("n");
}

// Only the first letter of each part counts, so "native,builtin" gives 2 just as "n,b" does. Text
// that fits no mode falls back to 2, and only an empty value means disabled (4).
int overrideModeIndex(const QString &value)
{
    const QStringList parts = value.split(QLatin1Char(','));
    if (parts.size() == 2) {
        if (parts.at(0).startsWith(QLatin1Char('n')) && parts.at(1).startsWith(QLatin1Char('b')))
            return 2;
        if (parts.at(0).startsWith(QLatin1Char('b')) && parts.at(1).startsWith(QLatin1Char('n')))
            return 3;
        return 2;
    }
    if (value.startsWith(QLatin1Char('n')))
        return 0;
    if (value.startsWith(QLatin1Char('b')))
        return 1;
    return value.isEmpty() ? 4 : 2;
}

const QStringList &builtinOnlyDlls()
{
    // Must stay sorted and in lower case, because isBuiltinOnlyDll() does a binary search with a
    // lower-cased name; an entry out of order could be missed.
    static const QStringList names{
        "advapi32", "capi2032", "dbghelp",  "ddraw",    "gdi32",        "gphoto2.ds", "icmp",
        "iphlpapi", "kernel32", "l3codeca.acm", "mountmgr.sys", "mswsock", "ntdll", "ntoskrnl.exe",
        "opengl32", "sane.ds",  "secur32",  "twain_32", "unicows",      "user32",     "vdmdbg",
        "w32skrnl", "winmm",    "wintab32", "wnaspi32", "wow32",        "ws2_32",     "wsock32"};
    return names;
}

bool isBuiltinOnlyDll(const QString &name)
{
    // The whole name is compared, extension included: " NTDLL " matches "ntdll", and
    // "ntoskrnl.exe" matches only with its ".exe".
    const QString lower = name.trimmed().toLower();
    return std::binary_search(builtinOnlyDlls().cbegin(), builtinOnlyDlls().cend(), lower);
}

const QStringList &builtinDllNames()
{
    // The static is filled by the first call. If the resource cannot be opened, the empty list is
    // kept for the rest of the run.
    static const QStringList names = [] {
        QStringList list;
        QFile file(QStringLiteral(":/data/builtin_dlls.txt"));
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            qWarning() << "Failed to open builtin_dlls.txt";
            return list;
        }
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (!line.trimmed().isEmpty())
                list << QString::fromUtf8(line.trimmed());
        }
        list.sort(Qt::CaseSensitive);
        return list;
    }();
    return names;
}

QStringList windowsFontNames()
{
    // Read again at each call; a missing or malformed resource gives an empty list.
    QFile file(QStringLiteral(":/settings/windows-fonts.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList names;
    for (const QJsonValue &value : QJsonDocument::fromJson(file.readAll()).array())
        names << value.toString();
    return names;
}

QStringList replacementFontFamilies()
{
    return uniqueFontFamilies(QFontDatabase().families(), ownFontFamilies());
}

QString plainFontFamily(const QString &family)
{
    // Takes one bracketed group at the very end together with the blanks before it: "Courier
    // [Adobe]" becomes "Courier", while brackets in the middle of a name stay.
    static const QRegularExpression foundry(QStringLiteral("\\s*\\[[^\\[\\]]*\\]$"));
    QString plain = family.trimmed();
    plain.remove(foundry);
    // A name that is nothing but a bracketed group would end up empty, so it is kept whole.
    return plain.isEmpty() ? family.trimmed() : plain;
}

QStringList uniqueFontFamilies(const QStringList &families, const QStringList &leaveOut)
{
    QStringList unique;
    QSet<QString> seen;
    // Names to leave out are entered as already seen, so one lookup drops both them and repeats.
    // With "Arial [a]" and "arial [b]" as families, only "Arial" is returned.
    for (const QString &own : leaveOut)
        seen.insert(plainFontFamily(own).toCaseFolded());
    for (const QString &family : families) {
        const QString plain = plainFontFamily(family);
        if (plain.isEmpty() || seen.contains(plain.toCaseFolded()))
            continue;
        seen.insert(plain.toCaseFolded());
        unique << plain;
    }
    return unique;
}

const QMap<QString, QString> &defaultFontReplacements()
{
    static const QMap<QString, QString> map = [] {
        QMap<QString, QString> m;
        for (const char *font : {"Arial", "Arial Black", "Arial Bold", "Microsoft Sans Serif", "Microsoft YaHei",
                                 "SimSun", "宋体", "微软雅黑"})
            m.insert(QString::fromUtf8(font), QStringLiteral("WenQuanYi Micro Hei"));
        return m;
    }();
    return map;
}

// Works in three steps: return a fully drawable name unchanged, swap a known local name at the
// start for its English one, then spell out what still cannot be drawn in the rest.
QString readableFontName(const QString &name, const std::function<bool(uint ucs4)> &drawable)
{
    const QVector<uint> characters = name.toUcs4();
    // ASCII is taken as drawable without asking, so a plain English name comes back untouched
    // whatever the font holds.
    if (std::all_of(characters.cbegin(), characters.cend(), [&drawable](uint c) { return c < 0x80 || drawable(c); }))
        return name;
    // The local names of Windows' East Asian fonts, by the family's English name.
    struct LocalName {
        const char *local;
        const char *english;
        // Only marked for translation in the table; the text is translated when an entry matches.
        const char *language;
    };
    static const LocalName localNames[] = {
        {"微软雅黑", "Microsoft YaHei", QT_TRANSLATE_NOOP("OverrideRules", "Chinese name")},
        {"宋体", "SimSun", QT_TRANSLATE_NOOP("OverrideRules", "Chinese name")},
        {"新宋体", "NSimSun", QT_TRANSLATE_NOOP("OverrideRules", "Chinese name")},
        {"黑体", "SimHei", QT_TRANSLATE_NOOP("OverrideRules", "Chinese name")},
        {"楷体", "KaiTi", QT_TRANSLATE_NOOP("OverrideRules", "Chinese name")},
        {"仿宋", "FangSong", QT_TRANSLATE_NOOP("OverrideRules", "Chinese name")},
        {"等线", "DengXian", QT_TRANSLATE_NOOP("OverrideRules", "Chinese name")},
        {"微軟正黑體", "Microsoft JhengHei", QT_TRANSLATE_NOOP("OverrideRules", "Chinese name")},
        {"新細明體", "PMingLiU", QT_TRANSLATE_NOOP("OverrideRules", "Chinese name")},
        {"細明體", "MingLiU", QT_TRANSLATE_NOOP("OverrideRules", "Chinese name")},
        {"ＭＳ ゴシック", "MS Gothic", QT_TRANSLATE_NOOP("OverrideRules", "Japanese name")},
        {"ＭＳ Ｐゴシック", "MS PGothic", QT_TRANSLATE_NOOP("OverrideRules", "Japanese name")},
        {"ＭＳ 明朝", "MS Mincho", QT_TRANSLATE_NOOP("OverrideRules", "Japanese name")},
        {"メイリオ", "Meiryo", QT_TRANSLATE_NOOP("OverrideRules", "Japanese name")},
        {"맑은 고딕", "Malgun Gothic", QT_TRANSLATE_NOOP("OverrideRules", "Korean name")},
        {"굴림", "Gulim", QT_TRANSLATE_NOOP("OverrideRules", "Korean name")},
        {"돋움", "Dotum", QT_TRANSLATE_NOOP("OverrideRules", "Korean name")},
        {"바탕", "Batang", QT_TRANSLATE_NOOP("OverrideRules", "Korean name")},
    };
    QString english;
    QString language;
    QString rest = name;
    int matched = 0;
    for (const LocalName &known : localNames) {
        const QString local = QString::fromUtf8(known.local);
        // The longest matching prefix wins, so the order of the table does not matter even if one
        // local name begins with another.
        if (local.size() > matched && name.startsWith(local)) {
            matched = local.size();
            english = QLatin1String(known.english);
            language = QCoreApplication::translate("OverrideRules", known.language);
            rest = name.mid(local.size());
        }
    }
    // Characters no font can draw become code points; the rest stays as it is.
    QString shown;
    for (const uint c : rest.toUcs4()) {
        if (c < 0x80 || drawable(c))
            shown += QString::fromUcs4(&c, 1);
        else
            shown += QStringLiteral(" U+%1 ").arg(QString::number(c, 16).toUpper().rightJustified(4, QLatin1Char('0')));
    }
    shown = shown.simplified();
    if (english.isEmpty())
        return shown;
    // Both arguments go in with one call, so a "%2" inside the font name is not taken for a
    // placeholder. If nothing follows the local name, simplified() removes the blank left after
    // the English one.
    return QStringLiteral("%1 (%2)").arg((english + QLatin1Char(' ') + shown).simplified(), language);
}

QString readableFontName(const QString &name)
{
    const QFontMetrics metrics(QGuiApplication::font());
    return readableFontName(name, [&metrics](uint c) { return metrics.inFontUcs4(c); });
}

} // namespace OverrideRules

using namespace OverrideRules;

namespace {

// A failed call and a reply that is not a JSON object both give an empty object, which the callers
// cannot tell from a bottle without entries.
QJsonObject listReply(const QString &method, const QString &bottle)
{
    const QDBusReply<QString> reply = BottlesConfig::instance()->callWithin(method, {bottle});
    if (!reply.isValid()) {
        qWarning() << method << "error: " << reply.error().message();
        return {};
    }
    return QJsonDocument::fromJson(reply.value().toUtf8()).object();
}

} // namespace

// --- DLL overrides ------------------------------------------------------------------

DllOverrideModel::DllOverrideModel(QObject *parent)
    : QStandardItemModel(0, 2, parent)
    , m_sender(new BottleChangeSender(this))
{
    setHorizontalHeaderLabels({tr("dll name"), tr("Load method")});
    connect(this, &QStandardItemModel::dataChanged, this, &DllOverrideModel::onDataChanged);
    // What the backend refused is not kept: the table shows the bottle's real overrides.
    connect(m_sender, &BottleChangeSender::failed, this, [this] { reload(); });
}

// Empties the table only; nothing is sent, so the bottle keeps its overrides.
void DllOverrideModel::clearOverrides()
{
    while (rowCount() > 0)
        removeRow(0);
    m_committed.clear();
}

void DllOverrideModel::appendOverride(const QString &name, const QString &value)
{
    appendRow({new QStandardItem, new QStandardItem});
    const int row = rowCount() - 1;
    // Without this the handler would take the new name for a rename of the last edited row and
    // remove that row's override.
    m_editingName.clear();
    // With signals on, each setData() runs the handler: the name is sent first with "n", as the
    // label is still empty, and the next line sends the real value.
    setData(index(row, 0), name, Qt::EditRole);
    setData(index(row, 1), overrideModeLabels().at(overrideModeIndex(value)), Qt::EditRole);
}

QModelIndex DllOverrideModel::addNewOverride()
{
    insertRow(0, {new QStandardItem, new QStandardItem});
    // The row starts without an old name, so naming it later removes nothing. Setting the label
    // below sends nothing either, because the name is still empty.
    m_editingName.clear();
    setData(index(0, 1), overrideModeLabels().at(2), Qt::EditRole);
    return index(0, 0);
}

bool DllOverrideModel::isCommitted(const QString &name) const
{
    for (const QString &known : m_committed) {
        if (known.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

void DllOverrideModel::uncommit(const QString &name)
{
    // Runs backwards so that removeAt() does not shift entries still to be visited.
    for (int i = m_committed.size() - 1; i >= 0; --i) {
        if (m_committed.at(i).compare(name, Qt::CaseInsensitive) == 0)
            m_committed.removeAt(i);
    }
}

void DllOverrideModel::send(const QString &name, const QString &value, bool remove)
{
    // deleteRows() calls this directly and not through the handler, so the signal block is checked
    // here as well. The remove flag tells a deletion from the disabled mode, since both carry an
    // empty value.
    if (signalsBlocked() || name.trimmed().isEmpty())
        return;
    m_sender->send(bottleName, QStringLiteral("updateDllOverride"), {name, value, remove});
}

bool DllOverrideModel::isRowInvalid(int row) const
{
    return data(index(row, 0), InvalidRole).toBool();
}

QString DllOverrideModel::nameAt(int row) const
{
    return data(index(row, 0)).toString();
}

QString DllOverrideModel::labelAt(int row) const
{
    return data(index(row, 1)).toString();
}

void DllOverrideModel::setRowInvalid(int row, bool invalid)
{
    // Changing the flag must not run the commit again: only the display role commits.
    for (int column = 0; column < columnCount(); ++column) {
        if (QStandardItem *cell = item(row, column))
            cell->setData(invalid, InvalidRole);
    }
}

// Commits edited rows. For a name edit it first withdraws the old name, then checks the new one,
// and only a valid, non-empty row is sent. Renaming "foo" to "bar" thus sends a removal of "foo",
// then "bar" with the row's mode.
void DllOverrideModel::onDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                                     const QVector<int> &roles)
{
    if (!roles.contains(Qt::DisplayRole))
        return;
    const bool nameChanged = topLeft.column() == 0;
    for (int row = topLeft.row(); row <= bottomRight.row(); ++row) {
        const QString name = nameAt(row).trimmed();
        const bool builtin = isBuiltinOnlyDll(name);
        const bool invalid = isRowInvalid(row);
        // An invalid row does not own its name. If a second "foo" row is renamed, removing "foo"
        // would delete the override of the first one.
        if (nameChanged && !invalid && m_editingName != name) {
            qInfo() << "dll name changed" << m_editingName << "-->" << name;
            if (isCommitted(m_editingName)) {
                uncommit(m_editingName);
                send(m_editingName, QString(), true);
            }
        }
        // Checked only for name edits, since on a mode edit the row's own name is already
        // committed. The old name was withdrawn above, so changing just its letter case does not
        // count as a duplicate.
        const bool duplicate = nameChanged && isCommitted(name);
        if (duplicate || builtin) {
            setRowInvalid(row, true);
            continue;
        }
        if (nameChanged)
            setRowInvalid(row, false);
        // The row now holds this name: a later edit of its name renames it.
        if (nameChanged)
            m_editingName = name;
        // A duplicate row stays unsent when its mode is edited; it must get a valid name first.
        if (isRowInvalid(row) || name.isEmpty())
            continue;
        const QString value = overrideModeValue(overrideModeLabels().indexOf(labelAt(row)));
        qInfo() << name << "-->" << value;
        send(name, value, false);
        if (!isCommitted(name))
            m_committed << name;
    }
}

void DllOverrideModel::deleteRows(QList<int> rows)
{
    // Highest row first, so that removing one does not renumber those still to go: for rows 1 and
    // 3, row 3 is removed first.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    QStringList removed;
    for (int row : rows) {
        // An invalid row is only dropped from the table, as its name may belong to another row's
        // override.
        if (!isRowInvalid(row) && !nameAt(row).isEmpty()) {
            removed << nameAt(row);
            uncommit(nameAt(row));
        }
        removeRow(row);
    }
    for (const QString &name : removed)
        send(name, QString(), true);
}

// The handler sends each change. A row that already has this label raises no dataChanged and so
// sends nothing.
void DllOverrideModel::setRowsMode(const QList<int> &rows, const QString &label)
{
    for (int row : rows)
        setData(index(row, 1), label, Qt::EditRole);
}

// The label must be one of overrideModeLabels(), as any other text is sent as "n". Letter case is
// ignored when looking for an existing row, and the first match is used.
void DllOverrideModel::applyToNames(const QStringList &names, const QString &label, bool lowerCaseNew)
{
    for (const QString &name : names) {
        int found = -1;
        for (int row = 0; row < rowCount() && found < 0; ++row) {
            if (nameAt(row).compare(name, Qt::CaseInsensitive) == 0)
                found = row;
        }
        if (found >= 0)
            setData(index(found, 1), label, Qt::EditRole);
        else
            appendOverride(lowerCaseNew ? name.toLower() : name,
                           overrideModeValue(overrideModeLabels().indexOf(label)));
    }
}

void DllOverrideModel::reload()
{
    setOverrides(listReply(QStringLiteral("listDllOverrides"), bottleName));
}

void DllOverrideModel::setOverrides(const QJsonObject &overrides)
{
    // The block keeps the handler from sending the loaded rows straight back to the backend.
    const bool blocked = blockSignals(true);
    clearOverrides();
    for (auto it = overrides.begin(); it != overrides.end(); ++it) {
        appendOverride(it.key(), it.value().toString());
        // The handler is blocked and cannot record the name, yet later renames and duplicate
        // checks rely on it.
        m_committed << it.key();
    }
    // Restores the earlier state, so a block set by a caller survives. Views saw none of the row
    // changes, and the reset below makes them read the table afresh.
    blockSignals(blocked);
    beginResetModel();
    endResetModel();
}

// --- Font replacements ---------------------------------------------------------------

FontReplacementModel::FontReplacementModel(QObject *parent)
    : QStandardItemModel(0, 2, parent)
    , m_sender(new BottleChangeSender(this))
{
    setHorizontalHeaderLabels({tr("Replace the Windows fonts"), tr("to")});
    connect(m_sender, &BottleChangeSender::failed, this, [this] { reload(); });
}

void FontReplacementModel::clearReplacements()
{
    while (rowCount() > 0)
        removeRow(0);
}

// A half-filled row stays in the table unsent until both cells have text.
void FontReplacementModel::send(const QString &from, const QString &to)
{
    if (from.trimmed().isEmpty() || to.trimmed().isEmpty())
        return;
    m_sender->send(bottleName, QStringLiteral("addFontReplacements"), {from, to});
}

void FontReplacementModel::remove(const QString &from)
{
    if (from.trimmed().isEmpty())
        return;
    m_sender->send(bottleName, QStringLiteral("removeFontReplacement"), {from});
}

void FontReplacementModel::addNewReplacements(const QString &from, const QString &to, bool sync)
{
    for (int row = 0; row < rowCount(); ++row) {
        // The match is exact, including letter case. An empty name also matches, so adding a blank
        // row while one exists reuses it.
        if (data(index(row, 0)).toString() == from) {
            const QString old = data(index(row, 1)).toString();
            setData(index(row, 1), to, Qt::EditRole);
            if (sync && to != old)
                send(from, to);
            return;
        }
    }
    // New rows go on top, so loading "A" and then "B" shows "B" first.
    insertRow(0, {new QStandardItem(from), new QStandardItem});
    setData(index(0, 1), to, Qt::EditRole);
    if (sync)
        send(from, to);
}

void FontReplacementModel::commitCell(const QModelIndex &cell, const QString &text)
{
    // Must be read before setData() overwrites it, or the old pair could not be removed. Clearing
    // the name removes the old pair and sends no new one.
    const QString oldFrom = data(index(cell.row(), 0)).toString();
    setData(cell, text, Qt::EditRole);
    const QString from = data(index(cell.row(), 0)).toString();
    const QString to = data(index(cell.row(), 1)).toString();
    if (cell.column() == 0 && oldFrom != from)
        remove(oldFrom);
    send(from, to);
}

void FontReplacementModel::deleteRows(QList<int> rows)
{
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    for (int row : rows) {
        // The name is read before its row goes, and rows are taken from the highest down so the
        // remaining numbers stay valid.
        const QString from = data(index(row, 0)).toString();
        removeRow(row);
        remove(from);
    }
}

void FontReplacementModel::setReplacementForRows(const QList<int> &rows, const QString &family)
{
    for (int row : rows) {
        setData(index(row, 1), family, Qt::EditRole);
        send(data(index(row, 0)).toString(), family);
    }
}

// Overwrites the replacement of a listed font that already has a row. Pairs that already match are
// not sent, so a second call on an unchanged table sends nothing.
void FontReplacementModel::addDefaultReplacements()
{
    const QMap<QString, QString> &defaults = defaultFontReplacements();
    for (auto it = defaults.begin(); it != defaults.end(); ++it)
        addNewReplacements(it.key(), it.value(), true);
}

void FontReplacementModel::reload()
{
    const QJsonObject fonts = listReply(QStringLiteral("listFontReplacements"), bottleName);
    clearReplacements();
    for (auto it = fonts.begin(); it != fonts.end(); ++it) {
        qInfo() << "load font replacement: " << it.key() << "->" << it.value().toString();
        // With sync off, the loaded pairs are not sent back to the backend.
        addNewReplacements(it.key(), it.value().toString(), false);
    }
}
