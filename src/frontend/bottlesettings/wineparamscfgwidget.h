#pragma once

#include "programlaunchparams.h"

#include <widget/dcombobox.h>

#include <QSharedPointer>
#include <QStyledItemDelegate>
#include <QWidget>

class QLineEdit;
class QStyleOptionViewItem;

namespace Lyr {
namespace Widget {
class DFileChooserEdit;
class DLineEdit;
}
} // namespace Lyr

// The rows of the log channel list: a check mark before each marked preset, the row under
// the mouse highlighted.
class WineChannelListViewDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

// The log channel field: a preset chosen from the list is merged into the channel text.
class WineChannerCombobox : public Lyr::Widget::DComboBox
{
    Q_OBJECT

public:
    explicit WineChannerCombobox(QWidget *parent = nullptr);
    void showPopup() override;
    void mergePreset(int index);

private:
    QString channels;
};

// The translators (x86 emulators) of the bottle, read again whenever the list opens.
class EmulatorComboBox : public Lyr::Widget::DComboBox
{
    Q_OBJECT

public:
    explicit EmulatorComboBox(QWidget *parent = nullptr);
    void loadEmulators(const QString &bottle);
    void showPopup() override;

    QString bottleName;
};

// The launch parameters of the selected program: startup parameters and environment
// (saved with "updateExternalProgram"), the log channels and log file of debugging runs
// (kept in the shared record only) and the bottle's translator ("setEmulator").
class WineParamsCfgWidget : public QWidget
{
    Q_OBJECT

public:
    explicit WineParamsCfgWidget(QWidget *parent = nullptr);

    void setProgram(const QSharedPointer<ProgramLaunchParams> &params);
    bool hasEmulators() const;
    // Whether the user changed the startup parameters or environment since the last save.
    bool isModified() const { return m_modified; }

public Q_SLOTS:
    void save();
    void refreshEmulators();
    void onTextChanged(const QString &text);
    void onSetLogSaveDir();
    void onEmulatorChanged();

private:
    QLineEdit *m_arguments;
    WineChannerCombobox *m_channels;
    Lyr::Widget::DLineEdit *m_envs;
    Lyr::Widget::DFileChooserEdit *m_logFile;
    EmulatorComboBox *m_emulators;
    QWidget *m_emulatorRow;
    QSharedPointer<ProgramLaunchParams> m_params;
    bool m_modified = false;
};
