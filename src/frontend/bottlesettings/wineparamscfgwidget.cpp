/*
 * Edits the launch parameters of one program at a time. setProgram loads a shared record into the
 * fields with their signals blocked; from then on onTextChanged writes an edit straight into that
 * record. Startup parameters and environment also go to the backend through save once editing
 * finishes, while log channels and the log path stay in the record. The emulator belongs to the
 * bottle and is sent as soon as it is chosen. Until setProgram has supplied a record, the change,
 * save and refresh slots return without doing anything.
 */
#include "wineparamscfgwidget.h"

#include "wineparamsrules.h"

#include <backend/bottlesconfig.h>
#include <backend/bottleinfo.h>
#include <widget/dfilechooseredit.h>
#include <widget/dframe.h>
#include <widget/dlabel.h>
#include <widget/dlineedit.h>
#include <widget/dlistview.h>
#include <widget/dmessagemanager.h>
#include <widget/dstyle.h>

#include <QApplication>
#include <QDBusReply>
#include <QDir>
#include <QPainter>
#include <QDebug>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStandardPaths>
#include <QVBoxLayout>

using namespace WineParamsRules;
using Lyr::Widget::DFileChooserEdit;
using Lyr::Widget::DLineEdit;

WineChannerCombobox::WineChannerCombobox(QWidget *parent)
    : DComboBox(parent)
{
    setEditable(true);
    // Pressing Enter on typed text must not add a row, because mergePreset uses the row number as
    // an index into wineChannelPresets().
    setInsertPolicy(QComboBox::NoInsert);
    for (const auto &preset : wineChannelPresets())
        addItem(preset.first);
    // The first item added to an empty combo box becomes current and its name lands in the edit.
    // Both are undone here so that the field starts empty and shows the placeholder.
    lineEdit()->clear();
    setCurrentIndex(-1);
    // Typing is limited to ASCII letters, digits, comma, plus and minus, so a space cannot be
    // typed into the channel text.
    lineEdit()->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[a-zA-Z0-9,+-]+")), this));
    auto *list = new Lyr::Widget::DListView(this);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setContentsMargins(0, 0, 0, 0);
    list->setFrameShape(QFrame::NoFrame);
    list->setSpacing(0);
    list->setItemDelegate(new WineChannelListViewDelegate(list));
    setView(list);
    lineEdit()->setPlaceholderText(tr("Please select the log channel"));
    // activated comes from a choice by the user, even of the row already current, and not from
    // setCurrentIndex, so the reset inside mergePreset does not call it again.
    connect(this, QOverload<int>::of(&QComboBox::activated), this, &WineChannerCombobox::mergePreset);
}

void WineChannerCombobox::showPopup()
{
    // The text is kept before the list opens, because choosing a row overwrites the edit with the
    // preset's name. mergePreset builds on this copy.
    channels = lineEdit()->text();
    const QList<bool> marks = markedPresets(channels);
    DComboBox::showPopup();
    // The marks are worked out anew on each opening and only display what the text contains.
    // Choosing a marked row merges it again rather than taking its channels out.
    for (int i = 0; i < marks.size() && i < count(); ++i)
        setItemData(i, marks.at(i) ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
}

void WineChannerCombobox::mergePreset(int index)
{
    const auto presets = wineChannelPresets();
    // By now the edit holds the chosen preset's name. Going back to index -1 clears it and leaves
    // no row current; the setText calls below then put the channel text back.
    setCurrentIndex(-1);
    if (index < 0 || index >= presets.size()) {
        lineEdit()->setText(channels);
        return;
    }
    // With "+win" in the field, choosing the file preset gives "+file,+ntdll,+win". The setText
    // that follows triggers editTextChanged, which carries the merged text into the program's
    // record.
    channels = WineParamsRules::mergePreset(channels, presets.at(index).second);
    lineEdit()->setText(channels);
}

QSize WineChannelListViewDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    return QStyledItemDelegate::sizeHint(option, index) + QSize(0, 8);
}

// Draws the whole row itself without calling the base class, so highlight, mark and text appear
// only as far as they are painted here.
void WineChannelListViewDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                        const QModelIndex &index) const
{
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    painter->save();
    const QPalette::ColorGroup group = (opt.state & QStyle::State_Enabled)
        ? ((opt.state & QStyle::State_Active) ? QPalette::Active : QPalette::Inactive)
        : QPalette::Disabled;
    QColor pen = opt.palette.color(group, QPalette::Text);
    pen.setAlphaF(0.9);
    if (opt.state & QStyle::State_MouseOver) {
        painter->fillRect(opt.rect, opt.palette.brush(group, QPalette::Highlight));
        // The highlight pen replaces the earlier one, so the 0.9 opacity applies just to rows that
        // are not under the mouse.
        pen = opt.palette.color(group, QPalette::HighlightedText);
    }
    painter->setPen(pen);
    // A row without a stored check state reads as 0, which is Qt::Unchecked, and gets no mark.
    if (index.data(Qt::CheckStateRole).toInt() == Qt::Checked) {
        // A 12 px mark, 14 px in from the left, 2 px below the top of the row's centred
        // 16 px band.
        const int band = opt.rect.top() + (opt.rect.height() - 16) / 2;
        // In a row 30 px high the band starts at 7 and the mark at 9, which leaves 9 px above and
        // below its 12 px.
        const QRect mark(opt.rect.left() + 14, band + 2, 12, 12);
        const QStyle *style = opt.widget ? opt.widget->style() : QApplication::style();
        Lyr::Widget::DStyle::standardIcon(style, Lyr::Widget::DStyle::SP_MarkElement).paint(painter, mark);
    }
    painter->setFont(opt.font);
    // The text starts at 40 px whether or not the row is marked, so names line up and stay clear
    // of the mark, which ends at 26 px.
    painter->drawText(opt.rect.adjusted(40, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      opt.text);
    painter->restore();
}

EmulatorComboBox::EmulatorComboBox(QWidget *parent)
    : DComboBox(parent)
{
    // loadEmulators relies on this: setCurrentText selects the entry with that text in a
    // non-editable box, but would merely fill in the edit of an editable one.
    setEditable(false);
}

void EmulatorComboBox::loadEmulators(const QString &bottle)
{
    // Refilling changes the current index several times. Without the block each change would reach
    // onEmulatorChanged and send the backend an emulator the user did not choose.
    const bool blocked = blockSignals(true);
    clear();
    const EmulatorsInfo info = BottlesConfig::instance()->getEmulators(bottle);
    // The name is shown and the key is kept as item data; the key is what onEmulatorChanged sends.
    for (auto it = info.installed.begin(); it != info.installed.end(); ++it)
        addItem(it.value(), it.key());
    // If the emulator in use is not among the installed ones, the box stays on the first entry,
    // which addItem made current.
    if (count() == 0)
        setCurrentIndex(-1);
    else if (info.installed.contains(info.using_))
        setCurrentText(info.installed.value(info.using_));
    // The earlier state is restored instead of plain false, so a caller that had already blocked
    // the signals keeps them blocked.
    blockSignals(blocked);
}

void EmulatorComboBox::showPopup()
{
    // Uses the name that refreshEmulators stored in bottleName, so that has to be set before the
    // list is opened.
    loadEmulators(bottleName);
    DComboBox::showPopup();
}

namespace {

// Title and field have the same stretch and share the width equally. Adding the field to the
// layout makes the frame its parent, so hiding the frame hides the field with it.
QWidget *paramRow(const QString &title, QWidget *field, QWidget *parent)
{
    auto *frame = new Lyr::Widget::DFrame(parent);
    frame->setLineWidth(0);
    frame->setBackgroundRole(QPalette::AlternateBase);
    auto *layout = new QHBoxLayout(frame);
    layout->addWidget(new Lyr::Widget::DLabel(title, frame), 1);
    layout->addWidget(field, 1);
    return frame;
}

} // namespace

WineParamsCfgWidget::WineParamsCfgWidget(QWidget *parent)
    : QWidget(parent)
    , m_arguments(new QLineEdit(this))
    , m_channels(new WineChannerCombobox(this))
    , m_envs(new DLineEdit(this))
    , m_logFile(new DFileChooserEdit(this))
    , m_emulators(new EmulatorComboBox(this))
{
    m_arguments->setAccessibleName(QStringLiteral("startup_params_edit"));
    m_arguments->setPlaceholderText(tr("Please enter startup parameters"));
    m_channels->setAccessibleName(QStringLiteral("wine_channel_combobox"));
    m_envs->setAccessibleName(QStringLiteral("environment_edit"));
    m_envs->setPlaceholderText(tr("Please enter the environment variable"));
    m_logFile->setAccessibleName(QStringLiteral("log_file_edit"));
    m_logFile->setPlaceholderText(tr("Please select the path to save log files"));
    m_emulators->setAccessibleName(QStringLiteral("emulator_combobox"));

    // The save dialog of the log file is made when the file button is first pressed: a
    // file dialog costs more to make than the rest of the settings window's page.
    connect(m_logFile, &DFileChooserEdit::dialogNeeded, this, [this] {
        auto *dialog = new QFileDialog(this, QString(),
                                       QStandardPaths::writableLocation(QStandardPaths::DesktopLocation),
                                       tr("Log files (*.log)"));
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        m_logFile->setFileDialog(dialog);
    });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(paramRow(tr("Startup parameter"), m_arguments, this));
    layout->addWidget(paramRow(tr("Wine Log Channel"), m_channels, this));
    layout->addWidget(paramRow(tr("Environment Variables"), m_envs, this));
    m_emulatorRow = paramRow(tr("Translator"), m_emulators, this);
    layout->addWidget(m_emulatorRow);
    layout->addWidget(paramRow(tr("Log files"), m_logFile, this));
    // Hidden until refreshEmulators finds at least one emulator for the bottle; m_emulatorRow is
    // kept for that switch.
    m_emulatorRow->hide();

    // textChanged also fires for text set by code, which is why setProgram has to block these
    // fields while it fills them.
    connect(m_arguments, &QLineEdit::textChanged, this, &WineParamsCfgWidget::onTextChanged);
    connect(m_logFile, &QLineEdit::textChanged, this, &WineParamsCfgWidget::onTextChanged);
    connect(m_envs, &QLineEdit::textChanged, this, &WineParamsCfgWidget::onTextChanged);
    connect(m_channels, &QComboBox::editTextChanged, this, &WineParamsCfgWidget::onTextChanged);
    connect(m_emulators, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &WineParamsCfgWidget::onEmulatorChanged);
    connect(m_logFile, &QLineEdit::textChanged, this, &WineParamsCfgWidget::onSetLogSaveDir);
    // editingFinished also comes when a field merely loses the focus, so the flag spares the
    // backend a call when nothing changed. After a failed save the flag is still set and the next
    // editingFinished tries again.
    auto saveChanged = [this] {
        if (m_modified)
            save();
    };
    connect(m_arguments, &QLineEdit::editingFinished, this, saveChanged);
    connect(m_envs, &QLineEdit::editingFinished, this, saveChanged);
    connect(m_logFile, &DFileChooserEdit::dialogOpened, this, [this] {
        if (QFileDialog *dialog = m_logFile->fileDialog())
            dialog->selectFile(tr("Unnamed") + QStringLiteral(".log"));
    });
}

// A null record is ignored and the previous program stays in the fields.
void WineParamsCfgWidget::setProgram(const QSharedPointer<ProgramLaunchParams> &params)
{
    if (!params)
        return;
    // Compared before m_params is replaced, since afterwards the old bottle name could no longer
    // be read.
    const bool bottleChanged = !m_params || m_params->bottleName != params->bottleName;
    m_params = params;
    // With signals on, filling the fields would run onTextChanged against the new record and mark
    // it as modified. Blocking the combo box is enough for the channels, because editTextChanged
    // is emitted by the box and not by its line edit.
    for (QObject *field : {static_cast<QObject *>(m_arguments), static_cast<QObject *>(m_channels),
                           static_cast<QObject *>(m_envs), static_cast<QObject *>(m_logFile)})
        field->blockSignals(true);
    m_arguments->setText(params->arguments);
    m_channels->lineEdit()->setText(params->debugChannels);
    m_envs->setText(params->envs);
    m_logFile->setText(params->logPath);
    for (QObject *field : {static_cast<QObject *>(m_arguments), static_cast<QObject *>(m_channels),
                           static_cast<QObject *>(m_envs), static_cast<QObject *>(m_logFile)})
        field->blockSignals(false);
    m_modified = false;
    // The blocked textChanged did not update the file dialog's folder, so it is done by hand.
    onSetLogSaveDir();
    // Programs of one bottle share the emulator list, so it is read again only when the bottle
    // differs.
    if (bottleChanged)
        refreshEmulators();
}

void WineParamsCfgWidget::onTextChanged(const QString &)
{
    if (!m_params)
        return;
    // The field is found through sender(), so this works as a slot of the connected signals; the
    // text argument is not used.
    QObject *from = sender();
    if (from == m_arguments) {
        m_params->arguments = m_arguments->text();
        m_modified = true;
    } else if (from == m_logFile) {
        // The log path and the channels leave m_modified alone because save does not send them.
        m_params->logPath = m_logFile->text();
    } else if (from == m_envs) {
        m_params->envs = m_envs->text();
        m_modified = true;
        bool error = false;
        // Only the error flag is wanted here. The raw text stays in the record even when a pair is
        // bad: "A=1 2B=3" turns the alert on, and save then sends just A.
        parseEnvironmentVariables(m_envs->text(), &error);
        m_envs->setAlert(error);
    } else if (from == m_channels) {
        m_params->debugChannels = m_channels->currentText();
    }
}

// Works from the record, not from the fields, and sends the environment as a JSON object of names
// and unquoted values. An empty text from failureOf counts as success.
void WineParamsCfgWidget::save()
{
    if (!m_params)
        return;
    QJsonObject envs;
    const QMap<QString, QString> parsed = parseEnvironmentVariables(m_params->envs);
    for (auto it = parsed.begin(); it != parsed.end(); ++it)
        envs.insert(it.key(), it.value());
    const QJsonObject program{{QStringLiteral("id"), m_params->programId},
                              {QStringLiteral("arguments"), m_params->arguments},
                              {QStringLiteral("envs"), envs}};
    const QString why = BottlesConfig::failureOf(BottlesConfig::instance()->callWithin(
        QStringLiteral("updateExternalProgram"),
        {m_params->bottleName, QString::fromUtf8(QJsonDocument(program).toJson(QJsonDocument::Compact))}));
    if (why.isEmpty()) {
        m_modified = false;
        return;
    }
    // Not stored (a full disk, a busy bottle): the edit stays marked as changed.
    qWarning().noquote() << "updateExternalProgram failed:" << why;
    Lyr::Widget::DMessageManager::instance()->sendMessage(
        window(), QIcon(QStringLiteral(":/images/warning.svg")),
        tr("Changing the setting failed (%1): %2").arg(QStringLiteral("updateExternalProgram"), why));
}

bool WineParamsCfgWidget::hasEmulators() const
{
    // Answers from the entries of the last load, without asking the backend.
    return m_emulators && m_emulators->count() > 0;
}

void WineParamsCfgWidget::refreshEmulators()
{
    if (!m_params)
        return;
    m_emulators->bottleName = m_params->bottleName;
    m_emulators->loadEmulators(m_params->bottleName);
    m_emulatorRow->setVisible(m_emulators->count() > 0);
}

void WineParamsCfgWidget::onEmulatorChanged()
{
    // Index -1 means that no entry is current, so there is no key to send.
    if (!m_params || m_emulators->currentIndex() < 0)
        return;
    // A refused change is said over the window.
    BottlesConfig::instance()->setEmulator(m_params->bottleName, m_emulators->currentData().toString(), this,
                                           [this](const QString &why) {
                                               Lyr::Widget::DMessageManager::instance()->sendMessage(
                                                   window(), QIcon(QStringLiteral(":/images/warning.svg")),
                                                   tr("Changing the setting failed (%1): %2")
                                                       .arg(QStringLiteral("setEmulator"), why));
                                           });
}

// Picks the folder in which the log file dialog starts: the folder of the entered path if it
// exists, else the logs folder of the program's bottle. The log file itself need not exist.
void WineParamsCfgWidget::onSetLogSaveDir()
{
    const QString text = m_logFile->text();
    const QFileInfo info(text);
    QString folder;
    // The test for empty text matters: the folder of an empty path is ".", which exists, so the
    // working directory would win over the bottle's logs folder.
    if (!text.isEmpty() && info.dir().exists())
        folder = info.dir().absolutePath();
    else if (m_params)
        folder = QDir(bottlePath(m_params->bottleName) + QStringLiteral("/logs")).absolutePath();
    else
        folder = info.dir().absolutePath();
    m_logFile->setDirectoryUrl(QUrl::fromLocalFile(folder));
}
