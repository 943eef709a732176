/*
 * Exports a bottle's installed components to a folder, or imports them from archives, and shows
 * the progress in a checklist. The base dialog owns the list, the model, the result label and the
 * button handling; the two subclasses fill the model, start the backend's work in runAction() and
 * pass its progress reports to applyProgress(). A report with a name changes one row, while one
 * without a name ends the run and turns the action button into a closing button through
 * m_finished. Failures collect in m_failures until the outcome is shown, so clearOutcome() has to
 * run before a new operation starts.
 */
#include "offlinecomponentsdialog.h"
#include <widgets/builtinicons.h>

#include "offlinecomponentslistview.h"
#include "offlinecomponentsmodel.h"

#include <backend/bottlesconfig.h>
#include <backend/offlinedependency.h>
#include <widgets/custombuttons.h>

#include <gui/dtooltip.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonArray>
#include <QLabel>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTextStream>
#include <QUrl>

using Lyr::Widget::DDialog;

namespace {

QString timeStamp()
{
    // The largest unit comes first, so names sort by time, and there are no blanks, colons or
    // slashes, so the text can be part of a file name.
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
}

QString desktopFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
}

} // namespace

// --- Common frame ---------------------------------------------------------------------------

OfflineComponentsDialog::OfflineComponentsDialog(QWidget *parent)
    : DDialog(parent)
    , m_listView(new OfflineComponentsListView(this))
    , m_model(new OfflineComponentsModel(this))
    , m_resultLabel(new QLabel(this))
{
    setTitle(tr("Offline Components"));
    setMinimumWidth(480);
    setMaximumHeight(600);
    // The result names components of the repository and quotes the daemon's replies.
    m_resultLabel->setTextFormat(Qt::PlainText);
    auto *spacer = new QWidget(this);
    spacer->setFixedSize(10, 24);
    addContent(spacer);

    // The model is attached and given its two titles first, because the widths below are set on
    // those columns.
    m_listView->attachModel(m_model);
    m_model->setHorizontalHeaderLabels({tr("Select"), tr("Components Name")});
    m_listView->setColumnWidth(0, 80);
    m_listView->setColumnWidth(1, 120);
    m_listView->setMinimumHeight(150);
    addContent(m_listView);

    m_resultLabel->setAccessibleName(QStringLiteral("offline_result_label"));
    m_resultLabel->setWordWrap(true);
    m_resultLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_resultLabel->hide();
    addContent(m_resultLabel);

    // The dialog must stay open after the action button is pressed, to show progress and the
    // result. Button numbers follow the order in which the subclasses add them: 0 cancels, 1 acts.
    setOnButtonClickedClose(false);
    connect(this, &DDialog::buttonClicked, this, [this](int index) {
        if (index == 0)
            done(0);
        else if (index == 1)
            runAction();
    });
    connect(m_model, &OfflineComponentsModel::checkedCountChanged, this, &OfflineComponentsDialog::enableForCheckedCount);
}

void OfflineComponentsDialog::enableForCheckedCount(int count)
{
    // The subclasses add their buttons after this base constructor has connected the signal, so a
    // changed count may arrive before button 1 exists.
    QAbstractButton *button = buttonCount() > 1 ? getButton(1) : nullptr;
    if (!button)
        return;
    button->setEnabled(count >= 1);
    button->setToolTip(count >= 1 ? QString() : m_nothingCheckedTip);
}

QString OfflineComponentsDialog::resultText() const
{
    // isHidden() looks at the label's own flag, so the text is also returned while the dialog
    // itself is not on screen; isVisible() would be false then.
    return m_resultLabel->isHidden() ? QString() : m_resultLabel->text();
}

void OfflineComponentsDialog::runAction() {}

void OfflineComponentsDialog::applyProgress(const QJsonObject &info,
                                            const std::function<QString(const QString &, const QString &)> &statusText,
                                            const QString &doneText, const QString &success, const QString &failure)
{
    // A report without a status carries nothing to show and is dropped below. The text is compared
    // with "failed" for a single component and with "ok" for the whole run.
    const QString status = info.value(QStringLiteral("status")).toString();
    if (!info.contains(QStringLiteral("status")))
        return;
    if (info.contains(QStringLiteral("name"))) {
        const QString name = info.value(QStringLiteral("name")).toString();
        // The wording comes from the caller, since export and import describe their states
        // differently. An empty text leaves the row as it was.
        const QString text = statusText(status, info.value(QStringLiteral("progress")).toString());
        if (!text.isEmpty())
            m_model->setComponentData(name, text, OfflineComponentsModel::StatusTextRole);
        // A failed component keeps its reason for the result line and its tooltip.
        if (status == QLatin1String("failed") && !m_model->componentData(name, Qt::DisplayRole).isNull()) {
            // Reached for names that have display data in this model, so failures of components
            // not listed here do not enter the result.
            const QString why = info.value(QStringLiteral("error")).toString();
            m_failures.insert(name, why);
            m_model->setComponentData(name, Lyr::Gui::plainToolTip(why), Qt::ToolTipRole);
        }
        return;
    }
    // The final report of the whole operation.
    getButton(1)->setEnabled(true);
    // From now on a press on the action button closes the dialog, because both versions of
    // runAction() test this flag first.
    m_finished = true;
    getButton(1)->setText(doneText);
    showOutcome(status == QLatin1String("ok"), success, failure);
}

void OfflineComponentsDialog::showOutcome(bool ok, const QString &success, const QString &failure)
{
    // An "ok" for the whole run does not hide single failures: with one recorded failure the
    // outcome is shown as a failure.
    if (ok && m_failures.isEmpty()) {
        m_resultLabel->setText(success);
        // Removes the red that an earlier failure or problem may have left on the label.
        m_resultLabel->setStyleSheet(QString());
    } else {
        // With failures a (reason "disk full") and b (no reason) the label reads: the failure
        // text, then "a: disk full", then "b". The two-argument arg() fills both places in one
        // pass, so a "%2" inside a name is not replaced.
        QStringList lines{failure};
        for (auto it = m_failures.constBegin(); it != m_failures.constEnd(); ++it)
            lines << (it.value().isEmpty() ? it.key() : QStringLiteral("%1: %2").arg(it.key(), it.value()));
        m_resultLabel->setText(lines.join(QLatin1Char('\n')));
        m_resultLabel->setStyleSheet(QStringLiteral("color: #FF3932;"));
    }
    m_resultLabel->show();
}

void OfflineComponentsDialog::showProblem(const QString &text)
{
    // Shows a message that belongs to no component and leaves m_failures alone; a later outcome or
    // clearOutcome() replaces it.
    m_resultLabel->setText(text);
    m_resultLabel->setStyleSheet(QStringLiteral("color: #FF3932;"));
    m_resultLabel->show();
}

void OfflineComponentsDialog::clearOutcome()
{
    // The colour may stay, since showOutcome() and showProblem() set the style together with the
    // text.
    m_failures.clear();
    m_resultLabel->clear();
    m_resultLabel->hide();
}

// --- Export ---------------------------------------------------------------------------------

OfflineComponentsExportDialog::OfflineComponentsExportDialog(const QString &bottleName, QWidget *parent)
    : OfflineComponentsDialog(parent)
    , m_bottleName(bottleName)
{
    setAccessibleName(QStringLiteral("offline_export_dialog"));
    setTitle(tr("Export Components"));
    m_listView->setEmptyText(tr("No installed components to export"));
    addButton(tr("Cancel"));
    addButton(tr("Export"), false, DDialog::ButtonRecommend);
    // The tip must be set and the buttons added before the next call, which puts the tip on button
    // 1.
    m_nothingCheckedTip = tr("Check the components to export first");
    enableForCheckedCount(0);
    loadComponents();
    // Connected after loadComponents(), which itself replays the reports of a running export
    // through the same handler.
    connect(OfflineDependency::instance(), &OfflineDependency::progressNotified, this,
            [this](const QString &type, const QJsonObject &info) {
                if (type == QLatin1String("export"))
                    onExportProgress(info);
            });
}

void OfflineComponentsExportDialog::loadComponents()
{
    OfflineDependency *offline = OfflineDependency::instance();
    const bool exporting = offline->isExporting();
    // An export may already be running when the dialog opens. Its state then replaces the bottle's
    // own list: the keys are component names and the values are reports of the same form as the
    // signal's.
    if (exporting) {
        const QJsonObject status = offline->exportingStatus();
        // QJsonObject keeps its keys in ascending order.
        for (auto it = status.begin(); it != status.end(); ++it) {
            // The row has to exist before its report is applied, or the report would find nothing
            // to update.
            m_model->addComponent(it.key());
            onExportProgress(it.value().toObject());
        }
    } else {
        const QJsonArray installed =
            BottlesConfig::instance()->get(m_bottleName).value(QStringLiteral("Installed_Dependencies")).toArray();
        for (const QJsonValue &name : installed)
            m_model->addComponent(name.toString());
    }
    for (int row = 0; row < m_model->rowCount(); ++row)
        m_model->setComponentChecked(m_model->componentNameAt(row), true);
    m_listView->viewport()->update();
    // Comes after the rows are checked, because a changed count enables the button through
    // enableForCheckedCount().
    if (exporting && m_model->rowCount() > 0) {
        getButton(1)->setEnabled(false);
        getButton(1)->setText(tr("Exporting"));
    }
}

void OfflineComponentsExportDialog::onExportProgress(const QJsonObject &info)
{
    // The folder is empty when this dialog joined an export that it did not start, so the message
    // then leaves out the path.
    const QString success = m_exportFolder.isEmpty() ? tr("The components were exported.")
                                                     : tr("The components were exported to %1").arg(m_exportFolder);
    applyProgress(info, &exportStatusText, tr("Ok"), success, tr("Exporting failed for these components:"));
}

void OfflineComponentsExportDialog::runAction()
{
    // With the run over, or with nothing listed, the button just closes the dialog with result 1.
    if (m_finished || m_model->rowCount() == 0) {
        done(1);
        return;
    }
    m_finished = false;
    const QString folder = chooseExportFolder();
    // Cancelling the folder choice returns before the button, the result or the list is touched,
    // so the user can try again.
    if (folder.isEmpty())
        return;
    // Stored before the export starts, since the success message is built from it when reports
    // arrive.
    m_exportFolder = folder;
    clearOutcome();
    // Prevents a second start while the backend works; the final report enables the button again.
    getButton(1)->setEnabled(false);
    getButton(1)->setText(tr("Exporting"));
    QStringList names;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const QString name = m_model->componentNameAt(row);
        if (m_model->isComponentChecked(name))
            names << name;
    }
    OfflineDependency::instance()->exportDeps(names, folder);
}

QString OfflineComponentsExportDialog::chooseExportFolder()
{
    const QString chosen = QFileDialog::getExistingDirectory(this, tr("Select Save Directory"), desktopFolder(),
                                                             QFileDialog::ShowDirsOnly);
    if (chosen.isEmpty())
        return QString();
    // The export gets a subfolder of its own: choosing /tmp/out gives
    // /tmp/out/Exported_Components_ followed by the time stamp. The name is built once and used
    // for both mkdir() and the returned path; a second call to timeStamp() could differ by a
    // second.
    const QString name = tr("Exported_Components_%1").arg(timeStamp());
    QDir dir(chosen);
    dir.mkdir(name);
    return QFileInfo(dir.filePath(name)).absoluteFilePath();
}

// --- Import ---------------------------------------------------------------------------------

OfflineComponentsImportDialog::OfflineComponentsImportDialog(const QString &bottleName, QWidget *parent)
    : OfflineComponentsDialog(parent)
    , m_selectButton(new CustomToolButton(this))
    , m_bottleName(bottleName)
{
    setAccessibleName(QStringLiteral("offline_import_dialog"));
    setTitle(tr("Import Components"));
    m_listView->setEmptyText(tr("Please select components to import manually"));
    m_selectButton->setText(tr("Select Manually"));
    m_selectButton->setAccessibleName(QStringLiteral("select_manually_btn"));
    m_selectButton->setIcon(QIcon::fromTheme(QStringLiteral("search")));
    m_selectButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_selectButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_selectButton->hovered = true;
    m_selectButton->opacity = 0.3f;
    m_selectButton->setCursor(Qt::PointingHandCursor);
    // Added as content and not as a dialog button, so "Import" keeps number 1, on which the base
    // class relies.
    addContent(m_selectButton);
    addButton(tr("Cancel"));
    addButton(tr("Import"), false, DDialog::ButtonRecommend);
    m_nothingCheckedTip = tr("Choose the exported components with \"Select Manually\" first");
    enableForCheckedCount(0);
    connect(m_selectButton, &QAbstractButton::clicked, this, &OfflineComponentsImportDialog::onSelectManuallyClicked);
    connect(OfflineDependency::instance(), &OfflineDependency::progressNotified, this,
            &OfflineComponentsImportDialog::onImportProgress);
}

void OfflineComponentsImportDialog::resetImport()
{
    m_model->clearComponents();
    // Called directly so that the button is disabled whether or not emptying the model changes the
    // count.
    enableForCheckedCount(0);
    getButton(1)->setText(tr("Import"));
    m_selectButton->setText(tr("Select Manually"));
    // Without this the button would close the dialog after a second choice of archives and not
    // import them.
    m_finished = false;
    clearOutcome();
}

void OfflineComponentsImportDialog::onSelectManuallyClicked()
{
    // The reset precedes the file dialog, so cancelling leaves an empty list and a disabled
    // "Import".
    resetImport();
    const QStringList files = selectArchives();
    if (files.isEmpty())
        return;
    m_selectButton->setText(QFileInfo(files.constFirst()).absolutePath());
    checkArchives(files);
}

QStringList OfflineComponentsImportDialog::selectArchives()
{
    return QFileDialog::getOpenFileNames(this, tr("Select Components exported"), desktopFolder(),
                                         tr("Exported Components (*.tar)"));
}

void OfflineComponentsImportDialog::checkArchives(const QStringList &files)
{
    // The reply has three parts: "valid" maps a component to its archive's path, "missing" maps a
    // component to an array of the names it lacks, and "invalid" maps a file to the reason it
    // cannot be used.
    const QJsonObject check = OfflineDependency::instance()->checkDeps(files);
    const QJsonObject valid = check.value(QStringLiteral("valid")).toObject();
    const QJsonObject missing = check.value(QStringLiteral("missing")).toObject();
    const QJsonObject invalid = check.value(QStringLiteral("invalid")).toObject();
    for (auto it = valid.begin(); it != valid.end(); ++it) {
        m_model->addComponent(it.key());
        // The path travels with the row; runAction() reads it back for the checked components.
        m_model->setComponentData(it.key(), it.value().toString(), OfflineComponentsModel::ArchivePathRole);
    }
    // Files the backend cannot use are named with the reason, never dropped in silence.
    if (!invalid.isEmpty()) {
        QStringList lines{tr("These files cannot be imported:")};
        for (auto it = invalid.begin(); it != invalid.end(); ++it)
            lines << QStringLiteral("%1: %2").arg(QFileInfo(it.key()).fileName(), it.value().toString());
        showProblem(lines.join(QLatin1Char('\n')));
    }
    // The warning is modal and only informs: it takes nothing out of the valid set, whose rows are
    // checked once it has been closed.
    if (!missing.isEmpty())
        showMissingDependencies(this, missing);
    for (auto it = valid.begin(); it != valid.end(); ++it)
        m_model->setComponentChecked(it.key(), true);
    m_listView->viewport()->update();
}

QString OfflineComponentsImportDialog::showMissingDependencies(QWidget *parent, const QJsonObject &missing)
{
    DDialog dialog(parent);
    dialog.setAccessibleName(QStringLiteral("missing_dependencies_dialog"));
    dialog.setIcon(BuiltinIcons::themeIcon(QStringLiteral("dialog-warning")));
    dialog.setTitle(tr("Components may can't be installed in offline"));
    dialog.setMessage(tr("One or more components are missing dependencies and cannot be installed in offline mode: ")
                      + missing.keys().join(QStringLiteral(", ")));
    dialog.setWordWrapMessage(true);
    dialog.addButton(tr("Show Logs"));
    dialog.addButton(tr("OK"), true, DDialog::ButtonRecommend);
    // The result is the number of the pressed button, and "Show Logs" was added first, so it is 0.
    // Other results write no log and return an empty path.
    if (dialog.exec() != 0)
        return QString();
    const QString log = writeCheckLog(missing);
    if (!log.isEmpty())
        QDesktopServices::openUrl(QUrl::fromLocalFile(log));
    return log;
}

QString OfflineComponentsImportDialog::writeCheckLog(const QJsonObject &missing)
{
    // A private file (owner only, unpredictable name) that the viewer can still read after
    // the dialog closed; it goes when the program ends.
    auto *file = new QTemporaryFile(QDir::tempPath() + QLatin1Char('/') + timeStamp()
                                        + QStringLiteral("-XXXXXX-check-import.log"),
                                    qApp);
    if (!file->open()) {
        qWarning() << "cannot write the import check log:" << file->errorString();
        // As a child of the application object the unused file object would otherwise stay until
        // the program ends.
        delete file;
        return QString();
    }
    QTextStream out(file);
    // Set before the first write, because a Qt 5 text stream would otherwise use the locale's
    // encoding and could lose characters of translated text or names.
    out.setCodec("UTF-8");
    out << tr("Those components may can't be installed in offline.\n");
    // A component a that lacks b and c gives the line "Missing component for a:" followed by "- b"
    // and "- c".
    for (auto it = missing.begin(); it != missing.end(); ++it) {
        out << tr("Missing component for %1:\n").arg(it.key());
        const QJsonArray lacking = it.value().toArray();
        for (const QJsonValue &name : lacking)
            out << QStringLiteral("- %1\n").arg(name.toString());
    }
    // The stream buffers its text and is destroyed after the file is closed, so it must hand the
    // text over now. Closing keeps the temporary file on disk for the viewer.
    out.flush();
    file->close();
    return file->fileName();
}

void OfflineComponentsImportDialog::runAction()
{
    if (m_finished) {
        done(1);
        return;
    }
    QStringList archives;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const QString name = m_model->componentNameAt(row);
        // Unchecked rows are locked as well, so the selection on screen stays the one being
        // imported. resetImport() removes the locked rows when other archives are chosen.
        m_model->setComponentEnabled(name, false);
        if (m_model->isComponentChecked(name))
            archives << m_model->componentData(name, OfflineComponentsModel::ArchivePathRole).toString();
    }
    // Also removes the note about unusable files that checkArchives() may have left in the label.
    clearOutcome();
    getButton(1)->setEnabled(false);
    OfflineDependency::instance()->importDeps(m_bottleName, archives);
}

void OfflineComponentsImportDialog::onImportProgress(const QString &type, const QJsonObject &info)
{
    // The signal serves exports too; without this test the final report of an export would mark
    // this import as finished.
    if (type != QLatin1String("import"))
        return;
    // The adapter drops the progress value, because the import's row text depends on the status
    // alone.
    applyProgress(info, [](const QString &status, const QString &) { return importStatusText(status); }, tr("OK"),
                  tr("The components were imported."), tr("Importing failed for these components:"));
}
