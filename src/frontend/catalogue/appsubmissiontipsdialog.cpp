/*
 * Runs the invitation that may follow a program's start: a static entry asks the backend whether
 * to invite, builds a modal dialog and returns without waiting for an answer. The answer arrives
 * through the finished signal, where the result and the check box together choose the level stored
 * for the program. Only a confirmed delivery goes on to open the form for the same bottle and
 * program.
 */
#include "appsubmissiontipsdialog.h"

#include "appsubmissiondialog.h"

#include <backend/appsubmissioninfo.h>
#include <backend/bottlereaders.h>
#include <core/programshell.h>

#include <QCheckBox>
#include <QHBoxLayout>

namespace {
// Tips levels of the submission bookkeeping.
constexpr int declinedThisTime = 1;
constexpr int notAgain = 2;
} // namespace

AppSubmissionTipsDialog::AppSubmissionTipsDialog(const QString &programUuid, const QString &bottleName,
                                                 QWidget *parent)
    : Lyr::Widget::DDialog(parent)
    , checkBox(new QCheckBox(tr("Do not show this reminder again")))
    , bottleName(bottleName)
    , programUuid(programUuid)
{
    initUI();
    initConnections();
}

AppSubmissionTipsDialog::~AppSubmissionTipsDialog() = default;

AppSubmissionTipsDialog *AppSubmissionTipsDialog::showIfNeeded(const QString &programUuid, const QString &bottleName,
                                                               QWidget *parent)
{
    if (!AppSubmissionInfo::instance()->shouldShowTipsDialog(programUuid))
        return nullptr;
    auto *dialog = new AppSubmissionTipsDialog(programUuid, bottleName, parent);
    // deleteLater waits for the event loop, so onFinished, which runs on the same signal, can
    // still read the check box and the ids.
    connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
    dialog->show();
    return dialog;
}

void AppSubmissionTipsDialog::initUI()
{
    setObjectName(QStringLiteral("AppSubmissionTipsDialog"));
    const QString name
        = bottlePrograms(bottleName).value(programUuid).toObject().value(QStringLiteral("name")).toString();
    setModal(true);
    setWordWrapMessage(true);
    setMessage(tr("The %1 is running smoothly. We sincerely invite you to share this app so more users can enjoy "
                  "it. Building our community together makes it even more exciting!")
                   .arg(name));
    setMaximumWidth(450);

    auto *row = new QWidget(this);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    // The box was created without a parent in the constructor; from here the row owns it.
    checkBox->setParent(row);
    layout->addWidget(checkBox, 0, Qt::AlignCenter);
    addContent(row, Qt::AlignCenter);

    addButton(tr("Not considered"));
    addButton(tr("Confirm delivery"), true, ButtonRecommend);
}

void AppSubmissionTipsDialog::initConnections()
{
    connect(this, &QDialog::finished, this, &AppSubmissionTipsDialog::onFinished);
}

void AppSubmissionTipsDialog::onFinished(int result)
{
    // Result 1 is "Confirm delivery". Any other result with the box unticked stores the mild
    // level; a ticked box or a confirmation stores notAgain, so a confirmed program is not asked
    // about again either.
    if (result != 1 && !checkBox->isChecked()) {
        AppSubmissionInfo::instance()->setTipsLevel(programUuid, declinedThisTime);
        return;
    }
    AppSubmissionInfo::instance()->setTipsLevel(programUuid, notAgain);
    if (result != 1)
        return;
    // The form hangs on the main window, not on this dialog, which is about to be deleted and
    // would take a child form with it.
    QWidget *mainWindow = nullptr;
    if (ProgramShell *program = ProgramShell::instance())
        mainWindow = program->mainWindow();
    auto *form = new AppSubmissionDialog(mainWindow);
    form->setProgram(bottleName, programUuid);
    form->setModal(true);
    connect(form, &QDialog::finished, form, &QObject::deleteLater);
    form->show();
}
