/*
 * Shows a form for one program and has the backend write a manifest from it. setAppInfo fills the
 * fields from the bottle's saved form and the program's submission details, each edit rechecks
 * whether OK may be pressed, and OK sends the form over D-Bus. Closing by either button ends in
 * done(), whose finished signal runs saveForm, so the typed values outlive a cancelled dialog too.
 * setAppInfo has to come before the dialog is used, because the bottle and program it stores
 * decide where the form is saved and what is exported.
 */
#include "exportyamldialog.h"

#include <widgets/clippedtexttip.h>
#include <widgets/builtinicons.h>

#include "contactscrambling.h"
#include "submitappinfoformwidgets.h"

#include <backend/appsubmissioninfo.h>
#include <backend/bottlereaders.h>
#include <backend/bottlesconfig.h>
#include <core/desktopservices.h>
#include <core/systeminfo.h>

#include <widget/dmessagemanager.h>
#include <widget/dtextedit.h>

#include <QAbstractButton>
#include <QDBusReply>
#include <QFormLayout>
#include <QJsonDocument>
#include <QShowEvent>
#include <QUrl>
#include <QVBoxLayout>

using namespace SubmitAppInfoFormWidgets;

ExportYamlDialog::ExportYamlDialog(QWidget *parent)
    : Lyr::Widget::DDialog(parent)
{
    setObjectName(QStringLiteral("ExportYamlDialog"));
    setTitle(tr("Export Configuration"));
    setFixedWidth(470);
    // A click must not close the dialog by itself, since a failed export keeps it open;
    // onButtonClicked closes it through done().
    setOnButtonClickedClose(false);

    m_content = new QWidget(this);
    m_content->setContentsMargins(0, 30, 0, 0);
    m_name = createPlainAppNameEdit(m_content);
    // The name is shown but not edited; setAppInfo fills it.
    m_name->setEnabled(false);
    m_logo = new IconWidget(m_content);
    m_logo->setIcon(BuiltinIcons::themeIcon(QStringLiteral("zel_app_default_icon")));
    m_introduction = createDescriptionEdit(m_content, 0, 100);
    m_category = new AppCategoryComboBox(m_content);
    m_downloadUrl = createDownloadUrlEdit(m_content);
    m_size = createPackageSizeEdit(m_content, 0.0, 1048576.0);
    m_contributor = createNicknameEdit(m_content);
    m_email = createEmailEdit(m_content);
    createFormLayout({{true, tr("App name:"), m_name},
                      {true, tr("App logo:"), m_logo},
                      {true, tr("App introduction:"), m_introduction},
                      {true, tr("App category:"), m_category},
                      {true, tr("Download URL:"), m_downloadUrl},
                      {true, tr("Package size:"), m_size},
                      {true, tr("Contributor name:"), m_contributor},
                      {true, tr("Contributor email:"), m_email}},
                     m_content);
    addContent(m_content);

    // The order of these two calls fixes the indexes: Cancel is 0 and OK is 1, which getButton(1)
    // and onButtonClicked rely on.
    addButton(tr("Cancel"));
    addButton(tr("OK"), true, ButtonRecommend);
    getButton(1)->setObjectName(QStringLiteral("export_okbtn"));

    for (FormLineEdit *field : {m_name, m_downloadUrl, m_size, m_contributor, m_email})
        connect(field, &QLineEdit::textChanged, this, &ExportYamlDialog::updateOkButton);
    connect(m_introduction, &QTextEdit::textChanged, this, &ExportYamlDialog::updateOkButton);
    connect(m_category, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &ExportYamlDialog::updateOkButton);
    connect(this, &DDialog::buttonClicked, this, &ExportYamlDialog::onButtonClicked);
    // QDialog emits finished for accepted and rejected alike, so Cancel saves the form as well.
    connect(this, &QDialog::finished, this, &ExportYamlDialog::saveForm);
    updateOkButton();
}

ExportYamlDialog::~ExportYamlDialog() = default;

void ExportYamlDialog::setAppInfo(const QString &bottlesName, const QString &programUuid, const QString &appName,
                                  const QIcon &icon)
{
    m_bottleName = bottlesName;
    m_programUuid = programUuid;

    // The saved form is the bottle's; the program exported stays the one given here.
    const ManifestExportForm saved = ManifestExport::readSavedForm(bottlePath(bottlesName));
    m_introduction->setPlainText(saved.introduction);
    m_downloadUrl->setText(saved.downloadUrl);
    m_size->setText(saved.packageSize);
    bool loaded = false;
    // The details are kept whole as the base that saveForm adds to, so their other entries survive
    // a write. The flag tells a failed read from a program that has no details yet.
    m_details = AppSubmissionInfo::instance()->loadSubmitInfo(programUuid, &loaded);
    m_detailsLoaded = loaded;
    // A form saved by an earlier version may still hold the contributor in plain text.
    m_contributor->setText(saved.contributor.isEmpty() ? unscrambleContact(m_details.value(contributorKey).toString())
                                                       : saved.contributor);
    m_email->setText(saved.contributorEmail.isEmpty() ? unscrambleContact(m_details.value(contributorEmailKey).toString())
                                                      : saved.contributorEmail);
    if (!saved.category.isEmpty()) {
        // The category list is fetched in showEvent, so a saved category may not be in it yet; it
        // is then appended and selected rather than lost.
        int index = m_category->findText(saved.category, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (index < 0) {
            m_category->addItem(saved.category);
            index = m_category->count() - 1;
        }
        m_category->setCurrentIndex(index);
    }

    m_name->setText(appName);
    m_logo->setIcon(icon);
}

ManifestExportForm ExportYamlDialog::form() const
{
    ManifestExportForm form;
    form.bottlesName = m_bottleName;
    form.programUuid = m_programUuid;
    form.introduction = m_introduction->toPlainText();
    form.downloadUrl = m_downloadUrl->text();
    form.packageSize = m_size->text();
    form.contributor = m_contributor->text();
    form.contributorEmail = m_email->text();
    // Index 0 stands for no choice, as does -1 for an empty selection; both give an empty
    // category, which keeps OK disabled.
    form.category = m_category->currentIndex() > 0 ? m_category->currentText() : QString();
    return form;
}

void ExportYamlDialog::updateOkButton()
{
    if (QAbstractButton *ok = getButton(1))
        ok->setEnabled(ManifestExport::isComplete(form(), m_name->text()));
}

void ExportYamlDialog::showEvent(QShowEvent *event)
{
    DDialog::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window
    // returns; the fetch and the height fitting below are not repeated for them.
    if (event->spontaneous())
        return;
    m_introduction->setFixedHeight(74);
    m_category->fetchCategories();
    // The dialog gives up the height its content does not need: content 640 high with a hint of
    // 600 makes the dialog 40 lower.
    const int excess = m_content->height() - m_content->sizeHint().height();
    if (excess > 0)
        setFixedHeight(height() - excess);
    // A note under a field that shows or goes later changes the height the form needs.
    keepDialogHeightFitted(this);
}

void ExportYamlDialog::onButtonClicked(int index)
{
    if (index == 1)
        exportManifest();
    else
        done(QDialog::Rejected);
}

void ExportYamlDialog::exportManifest()
{
    // The form travels as JSON text in one string argument, and the reply is the path of the
    // written manifest.
    const QJsonObject request = ManifestExport::manifestRequest(form(), machineArch());
    const QDBusReply<QString> reply = BottlesConfig::instance()->call(
        QStringLiteral("dumpManifest"), QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Indented)));
    if (!reply.isValid()) {
        qWarning().noquote() << "Failed to dump manifest: " << reply.error().message();
        showFailure(reply.error().message());
        return;
    }
    // A valid reply with an empty path also counts as a failure; the backend gives no reason then,
    // so the general message is shown.
    if (reply.value().isEmpty()) {
        qWarning() << "Failed to dump manifest";
        showFailure(QString());
        return;
    }
    // The path is stored before done(), so code reacting to the close can already read
    // exportedPath().
    m_exportedPath = reply.value();
    showInFileManager(QUrl::fromLocalFile(m_exportedPath).toString());
    done(QDialog::Accepted);
}

void ExportYamlDialog::showFailure(const QString &message)
{
    const QString text = message.isEmpty() ? tr("Failed to export the manifest")
                                           : tr("Failed to export the manifest: %1").arg(message);
    Lyr::Widget::DMessageManager::instance()->sendMessage(this, QIcon(QStringLiteral(":/images/warning.svg")), text,
                                                         3000);
}

void ExportYamlDialog::saveForm()
{
    // The bottle's form is written first and does not depend on whether the submission details
    // could be read.
    const ManifestExportForm current = form();
    ManifestExport::writeSavedForm(bottlePath(m_bottleName), current);
    // The contributor's details go to the bookkeeping, scrambled, when typed; a failed
    // read of the stored ones is never overwritten.
    if (!m_detailsLoaded || (current.contributor.isEmpty() && current.contributorEmail.isEmpty()))
        return;
    // Changes go into a copy, so the comparison below can skip the write when nothing differs. An
    // unchanged name scrambles to the same value under the same key.
    QJsonObject details = m_details;
    // A cleared field leaves the stored value as it was; it does not erase it.
    if (!current.contributor.isEmpty())
        details.insert(contributorKey, scrambleContact(current.contributor));
    if (!current.contributorEmail.isEmpty())
        details.insert(contributorEmailKey, scrambleContact(current.contributorEmail));
    if (details != m_details)
        AppSubmissionInfo::instance()->saveSubmitInfo(m_programUuid, details);
}
