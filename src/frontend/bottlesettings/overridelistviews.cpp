/*
 * Shows and edits two tables of a bottle's settings, the DLL overrides and the font replacements.
 * A shared base view sets up the table, and a shared delegate draws the cells and fills their
 * editors; each table adds a delegate that chooses the list for a column and writes the result to
 * its model. An edit runs from createEditor through setEditorData to the combo box, and a commit
 * brings it back through setModelData. The views hold no data of their own: menu actions and the
 * names found by the backend go straight to the model.
 */
#include "overridelistviews.h"

#include "overridemodels.h"

#include <backend/bottlesconfig.h>
#include <widget/dpalettehelper.h>
#include <widget/dcombobox.h>
#include <widget/dmessagemanager.h>

#include <QApplication>
#include <QCompleter>
#include <QContextMenuEvent>
#include <QDBusReply>
#include <QDebug>
#include <QFontDialog>
#include <QHeaderView>
#include <QIcon>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPointer>

using namespace OverrideRules;
using Lyr::Widget::DComboBox;

namespace {

// Enter and Tab reach the editor even while its completer's list is open (the list takes
// the keyboard then and would keep them): the list closes and the editor gets the key, so
// the delegate commits the cell (Enter) or commits it and edits the next one (Tab), as
// without the list.
class CompletionListKeys : public QObject
{
public:
    // The filter is a child of the list it watches, so it is destroyed with it and m_list stays
    // valid for as long as the filter exists.
    CompletionListKeys(QComboBox *editor, QWidget *list)
        : QObject(list)
        , m_editor(editor)
        , m_list(list)
    {
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // False lets the event go on to the list as usual; this also covers the time after the
        // editor is gone.
        if (event->type() != QEvent::KeyPress || !m_editor)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            break;
        default:
            return false;
        }
        // A highlighted entry of the list is in the editor's text already.
        m_list->hide();
        // The key is sent as a new event, because the original belongs to the list and is still
        // being delivered. Returning true then stops it there, so the key is not handled twice.
        QKeyEvent copy(QEvent::KeyPress, key->key(), key->modifiers(), key->text(), key->isAutoRepeat(), key->count());
        QCoreApplication::sendEvent(m_editor, &copy);
        return true;
    }

private:
    // The completer belongs to the editor's parent, not to the editor, so its list can outlive the
    // editor; the guarded pointer turns null then.
    QPointer<QComboBox> m_editor;
    QWidget *m_list;
};

// The editor of a cell. With shown, each item is listed (and completed) by the text it
// gives, and the item itself is kept as the entry's Qt::UserRole data.
DComboBox *listEditor(QWidget *parent, const QStringList &items, bool editable, const QString &name,
                      const QAbstractItemDelegate *delegate, const std::function<QString(const QString &)> &shown = {})
{
    auto *combo = new DComboBox(parent);
    combo->setEditable(editable);
    QStringList texts;
    for (const QString &item : items) {
        texts << (shown ? shown(item) : item);
        // Without shown the entry gets no data. setEditorData then finds no entry by data and goes
        // by the visible text, and so does the font delegate when it commits.
        combo->addItem(texts.constLast(), shown ? QVariant(item) : QVariant());
    }
    combo->setMaxVisibleItems(15);
    combo->setAutoFillBackground(true);
    combo->setAccessibleName(name);
    if (editable) {
        // Built from the shown texts, so that typing completes what the user sees and not the name
        // behind it.
        auto *completer = new QCompleter(texts, parent);
        completer->setMaxVisibleItems(15);
        combo->setCompleter(completer);
        // Qt runs the filter installed last first. popup() has already put the completer's own
        // filter on the list, so this one sees the keys before it.
        completer->popup()->installEventFilter(new CompletionListKeys(combo, completer->popup()));
    }
    // An entry picked from the editor's own list is the user's choice for the cell: it is
    // committed and the editor closes, as Enter does.
    auto *owner = const_cast<QAbstractItemDelegate *>(delegate);
    // activated comes only from the user's choice; currentIndexChanged would also fire when
    // setEditorData selects the starting entry, and close the editor at once. The queued call runs
    // after the combo box has finished handling the choice, by which time the editor may be gone,
    // hence the guarded pointer. Having the delegate as context drops the call if the delegate is
    // destroyed.
    QObject::connect(
        combo, QOverload<int>::of(&QComboBox::activated), owner,
        [owner, combo = QPointer<DComboBox>(combo)] {
            if (!combo)
                return;
            emit owner->commitData(combo);
            emit owner->closeEditor(combo, QAbstractItemDelegate::NoHint);
        },
        Qt::QueuedConnection);
    return combo;
}

// An empty list has two meanings, told apart by error: it is filled when the call failed and left
// alone when the reply held no names. A reply that is not a JSON array also gives an empty list
// without an error.
QStringList namesFromReply(const QString &method, const QString &bottle, QString *error = nullptr)
{
    const QDBusReply<QString> reply = BottlesConfig::instance()->callWithin(method, {bottle});
    QStringList names;
    if (!reply.isValid()) {
        // Some D-Bus errors have no message; the error's name is given then, so that the text is
        // not empty and the caller can still see the failure.
        if (error)
            *error = reply.error().message().isEmpty() ? reply.error().name() : reply.error().message();
        return names;
    }
    for (const QJsonValue &value : QJsonDocument::fromJson(reply.value().toUtf8()).array())
        names << value.toString();
    qInfo() << method << names;
    return names;
}

} // namespace

// Draws only the cell's text. The background of a selected row is left to the view, which is why
// setUpTable turns on highlightSelectedRows.
void OverrideItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (!index.isValid() || !index.model()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Any active window of the application counts, so the text keeps its active colours while a
    // dialog of the program has the focus.
    const QPalette::ColorGroup group = !(opt.state & QStyle::State_Enabled) ? QPalette::Disabled
                                       : QApplication::activeWindow()      ? QPalette::Active
                                                                           : QPalette::Inactive;
    const Lyr::Gui::DPalette palette = Lyr::Widget::DPaletteHelper::instance()->palette(opt.widget);
    QColor pen = palette.color(group, QPalette::Text);
    const bool selected = (opt.state & QStyle::State_Enabled) && (opt.state & QStyle::State_Selected);
    if (selected)
        pen = palette.color(group, QPalette::HighlightedText);
    // The warning colour replaces the one chosen above, so this test must come after the
    // selection's. darker(150) divides the brightness by 1.5: a value of 240 becomes 160 on a
    // selected row.
    if (index.data(DllOverrideModel::InvalidRole).toBool())
        pen = selected ? palette.color(group, Lyr::Gui::DPalette::TextWarning).darker(150)
                       : palette.color(group, Lyr::Gui::DPalette::TextWarning);
    painter->setPen(pen);
    // The inset goes by the model's column, so it moves along when the user drags a header
    // section. It is taken from both sides: a first column 350 wide leaves 318 for the text, and
    // longer text is elided.
    const int inset = index.column() == 0 ? 16 : 10;
    const QRect rect = opt.rect.adjusted(inset, 0, -inset, 0);
    painter->setFont(opt.font);
    painter->drawText(rect, int(opt.displayAlignment) | Qt::TextSingleLine,
                      opt.fontMetrics.elidedText(opt.text, opt.textElideMode, rect.width()));
    painter->restore();
}

// Every row is 32 high whatever its font; only the width follows the content.
QSize OverrideItemDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    return QSize(QStyledItemDelegate::sizeHint(option, index).width(), 32);
}

void OverrideItemDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    auto *combo = qobject_cast<QComboBox *>(editor);
    if (!combo)
        return;
    // An entry listed by another text than the cell's value starts selected.
    const int listed = index.data().toString().isEmpty() ? -1 : combo->findData(index.data().toString());
    // The lookup uses the model's own value, which for a font is the stored name and not the
    // readable one. An empty cell is not looked up. In the other branch, setCurrentText sets the
    // text of an editable box, but in a fixed list it only selects an entry with that text.
    if (listed >= 0)
        combo->setCurrentIndex(listed);
    else
        combo->setCurrentText(index.data().toString());
}

void OverrideItemDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                                const QModelIndex &) const
{
    // The editor covers the whole cell, not just the text area the style would give it.
    editor->setGeometry(option.rect);
}

void OverrideListView::setUpTable(OverrideItemDelegate *delegate, QAbstractItemModel *model,
                                  const QString &accessibleName, int firstColumnWidth)
{
    // A view does not take ownership of its delegate; both tables create theirs with the view as
    // parent.
    setItemDelegate(delegate);
    setAccessibleName(accessibleName);
    auto *header = new QHeaderView(Qt::Horizontal, this);
    header->setSectionsMovable(true);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    header->setStretchLastSection(true);
    setHeader(header);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setFrameShape(QFrame::NoFrame);
    viewport()->setAutoFillBackground(false);
    setAlternatingRowColors(false);
    setAllColumnsShowFocus(false);
    // The delegate writes a selected row in the highlighted-text colour.
    highlightSelectedRows = true;
    setRootIsDecorated(false);
    setContentsMargins(0, 0, 0, 0);
    // The user starts editing by a double click only; a call to edit(), as for a new override,
    // still works.
    setEditTriggers(QAbstractItemView::DoubleClicked);
    setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    setModel(model);
    // Must follow setModel: until then the header has no sections, and setting a width has no
    // effect.
    setColumnWidth(0, firstColumnWidth);
}

// selectedRows gives one index for each fully selected row, so a row is listed once and not once
// per column. The numbers hold only until the model's rows change.
QList<int> OverrideListView::selectedRowNumbers() const
{
    QList<int> rows;
    for (const QModelIndex &index : selectionModel()->selectedRows())
        rows << index.row();
    return rows;
}

// --- DLL overrides ----------------------------------------------------------------------

QWidget *DllOverrideItemDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                               const QModelIndex &index) const
{
    // The mode can only be picked from the labels, while a DLL name may also be typed freely.
    if (index.column() == 1)
        return listEditor(parent, overrideModeLabels(), false, QStringLiteral("override_value_edit"), this);
    // The model is told which name is being edited before the editor opens. The cast is needed
    // because an index gives its model as const.
    if (auto *model = qobject_cast<DllOverrideModel *>(const_cast<QAbstractItemModel *>(index.model())))
        model->setEditingName(index.data().toString());
    return listEditor(parent, builtinDllNames(), true, QStringLiteral("dllname_edit"), this);
}

void DllOverrideItemDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    // Both columns are written as their visible text without blanks around it, so a mode reaches
    // the model as its label and not as a number.
    if (auto *combo = qobject_cast<QComboBox *>(editor))
        model->setData(index, combo->currentText().trimmed(), Qt::EditRole);
}

DllOverrideListView::DllOverrideListView(QWidget *parent)
    : OverrideListView(parent)
    , m_model(new DllOverrideModel(this))
{
    setUpTable(new DllOverrideItemDelegate(this), m_model, QStringLiteral("dlloverride_listview"), 350);
}

// The new row's name cell becomes current and opens at once, so the user can type the name without
// a double click.
void DllOverrideListView::addNewOverride()
{
    const QModelIndex name = m_model->addNewOverride();
    setCurrentIndex(name);
    edit(name);
}

void DllOverrideListView::scanAppDlls()
{
    applyFoundNames(QStringLiteral("getExternalProgramsDllList"), 2, true);
}

void DllOverrideListView::disableAppUpdaters()
{
    applyFoundNames(QStringLiteral("getExternalProgramsUpdateExes"), 4, false);
}

// mode is a position in overrideModeLabels() and must lie within it; it also selects which
// messages are shown. The bottle searched is the model's bottleName, so that must be set before.
QStringList DllOverrideListView::applyFoundNames(const QString &method, int mode, bool lowerCaseNew)
{
    QString error;
    const QStringList names = namesFromReply(method, m_model->bottleName, &error);
    // After a failed call the list is empty, so the model is given no names and only the message
    // tells of the failure.
    m_model->applyToNames(names, overrideModeLabels().at(mode), lowerCaseNew);
    // What the search found, or why it found nothing, over the settings window.
    const bool dlls = mode == 2;
    QString text;
    // The error is tested first, because a failed search also leaves names empty and would
    // otherwise be reported as nothing found.
    if (!error.isEmpty())
        text = tr("The bottle's programs could not be searched: %1").arg(error);
    else if (names.isEmpty())
        text = dlls ? tr("The bottle's programs bring no DLLs of their own: nothing was changed.")
                    : tr("No updater was found among the bottle's programs: nothing was changed.");
    else if (dlls)
        text = tr("Set to \"%1\": %2").arg(overrideModeLabels().at(mode), names.join(QStringLiteral(", ")));
    else
        text = tr("Updaters disabled: %1").arg(names.join(QStringLiteral(", ")));
    Lyr::Widget::DMessageManager::instance()->sendMessage(
        window(), QIcon(error.isEmpty() ? QStringLiteral(":/images/ok.svg") : QStringLiteral(":/images/warning.svg")),
        text);
    return names;
}

// The menu acts on the selected rows, not on the row under the pointer; without a selection none
// opens.
void DllOverrideListView::contextMenuEvent(QContextMenuEvent *event)
{
    const QList<int> rows = selectedRowNumbers();
    if (rows.isEmpty())
        return;
    QMenu menu(this);
    QAction *remove = menu.addAction(tr("Delete selected"));
    QMenu *modes = menu.addMenu(tr("Set to ..."));
    for (const QString &label : overrideModeLabels())
        modes->addAction(label);
    QAction *chosen = menu.exec(event->globalPos());
    if (!chosen)
        return;
    // Apart from the delete action, the entries that can be chosen are the mode labels, so the
    // chosen text is passed on as the mode.
    if (chosen == remove)
        m_model->deleteRows(rows);
    else
        m_model->setRowsMode(rows, chosen->text());
}

// --- Font replacements ------------------------------------------------------------------

QWidget *FontReplacementItemDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                                   const QModelIndex &index) const
{
    // Only the first two columns can be edited; without an editor the view leaves the cell as it
    // is.
    if (index.column() > 1)
        return nullptr;
    // The Windows names are listed in readable form, with the stored name kept as each entry's
    // data for setModelData to commit.
    if (index.column() == 0)
        return listEditor(parent, windowsFontNames(), true, QStringLiteral("windowsfont_edit"), this,
                          [](const QString &font) { return readableFontName(font); });
    return listEditor(parent, replacementFontFamilies(), true, QStringLiteral("linuxfont_edit"), this);
}

void FontReplacementItemDelegate::setModelData(QWidget *editor, QAbstractItemModel *model,
                                               const QModelIndex &index) const
{
    auto *combo = qobject_cast<QComboBox *>(editor);
    auto *fonts = qobject_cast<FontReplacementModel *>(model);
    if (!combo || !fonts)
        return;
    // An entry of the list is committed as the name it stands for, not as the text that
    // shows it.
    QString text = combo->currentText().trimmed();
    // Goes by the text, not the current index, so a readable name typed by hand is also turned
    // into the stored one. Text that matches no entry is committed as typed.
    const int listed = combo->findText(text, Qt::MatchExactly);
    if (listed >= 0 && combo->itemData(listed).isValid())
        text = combo->itemData(listed).toString();
    fonts->commitCell(index, text);
}

// Both drawing and the measured width pass through here, so they agree on the readable name. The
// model keeps the stored one, which setEditorData looks up.
void FontReplacementItemDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    OverrideItemDelegate::initStyleOption(option, index);
    if (index.column() == 0)
        option->text = readableFontName(option->text);
}

FontReplacementListView::FontReplacementListView(QWidget *parent)
    : OverrideListView(parent)
    , m_model(new FontReplacementModel(this))
{
    setUpTable(new FontReplacementItemDelegate(this), m_model, QStringLiteral("fontreplacementlistview"), 200);
}

void FontReplacementListView::addNewReplacements(const QString &from, const QString &to, bool sync)
{
    m_model->addNewReplacements(from, to, sync);
}

void FontReplacementListView::contextMenuEvent(QContextMenuEvent *event)
{
    const QList<int> rows = selectedRowNumbers();
    QMenu menu(this);
    // The actions belong to the menu, so the one for the defaults is freed with it even when it
    // was not added.
    QAction *remove = new QAction(tr("Delete selected"), &menu);
    QAction *to = new QAction(tr("To..."), &menu);
    QAction *defaults = new QAction(tr("Add default replacements"), &menu);
    // The defaults are offered only when nothing is selected.
    if (rows.isEmpty())
        menu.addAction(defaults);
    menu.addAction(remove);
    menu.addAction(to);
    QAction *chosen = menu.exec(event->globalPos());
    // A dismissed menu returns null, which equals none of the actions, so nothing happens.
    if (chosen == remove) {
        m_model->deleteRows(rows);
    } else if (chosen == to) {
        QFont font;
        font.setPointSize(30);
        bool ok = false;
        // Only the family of the picked font is used; the 30 points set above are just the size
        // the dialog starts with. Cancelling leaves ok false and the rows unchanged.
        const QFont picked = QFontDialog::getFont(&ok, font, window());
        if (ok)
            m_model->setReplacementForRows(rows, plainFontFamily(picked.family()));
    } else if (chosen == defaults) {
        m_model->addDefaultReplacements();
    }
}
