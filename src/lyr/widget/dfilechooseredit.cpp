/*
 * Pressing the trailing button leads to chooseFile, which settles on a dialog, applies the start
 * directory, announces the opening and blocks in exec. After an accepted run, the first selected
 * file goes into the text before the result signals are sent.
 */
#include "dfilechooseredit.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QStyle>

namespace Lyr {
namespace Widget {

DFileChooserEdit::DFileChooserEdit(QWidget *parent)
    : DLineEdit(parent)
{
    QAction *choose = addAction(style()->standardIcon(QStyle::SP_DirOpenIcon), QLineEdit::TrailingPosition);
    choose->setObjectName(QStringLiteral("file_chooser_action"));
    connect(choose, &QAction::triggered, this, &DFileChooserEdit::chooseFile);
}

void DFileChooserEdit::setFileDialog(QFileDialog *dialog)
{
    m_dialog = dialog;
}

QFileDialog *DFileChooserEdit::fileDialog() const
{
    return m_dialog;
}

void DFileChooserEdit::setDirectoryUrl(const QUrl &url)
{
    m_directoryUrl = url;
}

void DFileChooserEdit::chooseFile()
{
    // A directly connected receiver runs inside this emit, so a dialog it sets is already seen by
    // the second test.
    if (!m_dialog)
        emit dialogNeeded();
    if (!m_dialog)
        m_dialog = new QFileDialog(this);
    if (m_directoryUrl.isValid())
        m_dialog->setDirectoryUrl(m_directoryUrl);
    emit dialogOpened();
    // The guard is a local because exec runs a nested event loop in which this object, members
    // included, can be deleted.
    const QPointer<DFileChooserEdit> self(this);
    const int code = m_dialog->exec();
    // The edit or the dialog may have gone while the dialog ran.
    if (!self || !m_dialog)
        return;
    if (code == QDialog::Accepted && !m_dialog->selectedFiles().isEmpty()) {
        const QString file = m_dialog->selectedFiles().constFirst();
        setText(file);
        emit fileChoosed(file);
    }
    emit dialogClosed(code);
}

} // namespace Widget
} // namespace Lyr
