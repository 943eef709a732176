#pragma once

#include <QJsonObject>
#include <QStandardItemModel>
#include <QString>
#include <QStringList>

#include <functional>

class BottleChangeSender;

// The DLL overrides and font replacements of a bottle as two-column tables, and what an
// edit of a row sends to the backend. No widgets: the panels show these models.
namespace OverrideRules {

// The load methods: labels in table order and the value the backend stores for each.
QStringList overrideModeLabels();
QString overrideModeValue(int index); // "n" outside 0..4
int overrideModeIndex(const QString &value);
// DLL names that are never overridden (core DLLs), compared without regard to case, as
// Wine compares DLL names.
const QStringList &builtinOnlyDlls();
bool isBuiltinOnlyDll(const QString &name);
// The built-in DLL names of Wine (":/data/builtin_dlls.txt"), sorted; read once.
const QStringList &builtinDllNames();
// The Windows font names offered by the replacement editor (":/settings/windows-fonts.json").
QStringList windowsFontNames();
// The installed font families offered as replacements, in the font database's order,
// without the program's own symbol fonts. Needs the GUI application.
QStringList replacementFontFamilies();
// A family as fontconfig names it: the font database tells apart families of one name from
// several foundries as "Name [foundry]", a name no other program knows.
QString plainFontFamily(const QString &family);
// The families once each by their plain names, first spelling kept, in the given order,
// without those to leave out.
QStringList uniqueFontFamilies(const QStringList &families, const QStringList &leaveOut);
// Windows font -> replacement of "Add default replacements", in key order.
const QMap<QString, QString> &defaultFontReplacements();
// A Windows font name as the replacement tables show it; the stored name stays as it is.
// Programs of East Asian locales ask for fonts by their local names ("微软雅黑"). Where a
// character of the name cannot be drawn (drawable says which can), a known local name is
// shown by the family's English name ("微软雅黑 Bold" as "Microsoft YaHei Bold (Chinese
// name)") and any other such character as its code point ("U+5B57"); a name that can be
// drawn is shown as it is.
QString readableFontName(const QString &name, const std::function<bool(uint ucs4)> &drawable);
// The same with the installed fonts (with their fallbacks) deciding. Needs the GUI application.
QString readableFontName(const QString &name);

} // namespace OverrideRules

// Column 0 the DLL name, column 1 the load-method label. Every edit of a row is sent with
// "updateDllOverride" as soon as it is made; a row whose name is a core DLL or a name
// already committed (in any letter case) is marked invalid and not sent. An empty name
// is never sent. A change the backend refuses is not kept: the rows are read again.
class DllOverrideModel : public QStandardItemModel
{
    Q_OBJECT

public:
    enum { InvalidRole = Qt::UserRole + 2 };

    explicit DllOverrideModel(QObject *parent = nullptr);

    QString bottleName;

    void clearOverrides();
    // A row as the backend stores it (sends nothing while signals are blocked).
    void appendOverride(const QString &name, const QString &value);
    // An empty row at the top with "Native then Builtin"; returns its name cell.
    QModelIndex addNewOverride();
    // Remembers the name a cell had when its editor opened.
    void setEditingName(const QString &name) { m_editingName = name; }
    void deleteRows(QList<int> rows);
    void setRowsMode(const QList<int> &rows, const QString &label);
    // Rows for the given names (existing ones get the label, new ones are appended in the
    // given form).
    void applyToNames(const QStringList &names, const QString &label, bool lowerCaseNew);
    // The backend's overrides as the rows (sends nothing; the names count as committed).
    void setOverrides(const QJsonObject &overrides);
    // Reads the bottle's overrides again from the backend (synchronously).
    void reload();
    bool isRowInvalid(int row) const;
    QString nameAt(int row) const;
    QString labelAt(int row) const;
    BottleChangeSender *sender() const { return m_sender; }

private:
    void onDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QVector<int> &roles);
    void setRowInvalid(int row, bool invalid);
    bool isCommitted(const QString &name) const;
    void uncommit(const QString &name);
    void send(const QString &name, const QString &value, bool remove);

    QStringList m_committed;
    QString m_editingName;
    BottleChangeSender *m_sender;
};

// Column 0 the Windows font, column 1 its replacement. Every commit sends
// "addFontReplacements"; renaming a Windows font removes the old one first; rows with an
// empty name are never sent. A change the backend refuses is not kept: the rows are
// read again.
class FontReplacementModel : public QStandardItemModel
{
    Q_OBJECT

public:
    explicit FontReplacementModel(QObject *parent = nullptr);

    QString bottleName;

    void clearReplacements();
    // The row of "from" gets "to" (a new row at the top when there is none); with sync the
    // pair is sent when it changed.
    void addNewReplacements(const QString &from = QString(), const QString &to = QString(), bool sync = false);
    // A cell editor committed text: the pair of its row is sent (a changed Windows name
    // removes the old one first).
    void commitCell(const QModelIndex &index, const QString &text);
    void deleteRows(QList<int> rows);
    void setReplacementForRows(const QList<int> &rows, const QString &family);
    void addDefaultReplacements();
    void reload();
    BottleChangeSender *sender() const { return m_sender; }

private:
    void send(const QString &from, const QString &to);
    void remove(const QString &from);

    BottleChangeSender *m_sender;
};
