#pragma once

#include "dlineedit.h"

#include <QPointer>
#include <QUrl>

class QFileDialog;

namespace Lyr {
namespace Widget {

// A line edit for a file path with a button at its end that opens a file dialog; the
// file chosen there becomes the text. The dialog is the one given with setFileDialog,
// or one made on first use; it starts in the directory URL.
class DFileChooserEdit : public DLineEdit
{
    Q_OBJECT

public:
    explicit DFileChooserEdit(QWidget *parent = nullptr);

    void setFileDialog(QFileDialog *dialog);
    QFileDialog *fileDialog() const;
    void setDirectoryUrl(const QUrl &url);
    QUrl directoryUrl() const { return m_directoryUrl; }

public Q_SLOTS:
    // Opens the dialog and waits for it.
    void chooseFile();

Q_SIGNALS:
    // The file button was pressed and no dialog was given yet: a receiver may give one now
    // with setFileDialog (a file dialog costs a lot to make, so it is made on first use).
    // Without one, a plain dialog is made.
    void dialogNeeded();
    // The dialog is about to show (it can still be changed).
    void dialogOpened();
    void dialogClosed(int code);
    void fileChoosed(const QString &fileName);

private:
    QPointer<QFileDialog> m_dialog;
    QUrl m_directoryUrl;
};

} // namespace Widget
} // namespace Lyr
