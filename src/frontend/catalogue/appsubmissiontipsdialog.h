#pragma once

#include <widget/ddialog.h>

#include <QString>

class QCheckBox;

// The invitation to deliver a program that has just started well: "Confirm delivery"
// opens the delivery form for it, "Not considered" (or closing) declines this time, and
// the box "Do not show this reminder again" declines for good. The backend's submission
// bookkeeping decides from the stored level whether to invite at all.
class AppSubmissionTipsDialog : public Lyr::Widget::DDialog
{
    Q_OBJECT

public:
    AppSubmissionTipsDialog(const QString &programUuid, const QString &bottleName, QWidget *parent);
    ~AppSubmissionTipsDialog() override;

    // Shows the invitation (deleted when it finishes) when the backend says so; returns it,
    // or null when none is shown.
    static AppSubmissionTipsDialog *showIfNeeded(const QString &programUuid, const QString &bottleName,
                                                 QWidget *parent);

    QCheckBox *reminderBox() const { return checkBox; }

private:
    void initUI();
    void initConnections();
    void onFinished(int result);

    QCheckBox *checkBox;
    QString bottleName;
    QString programUuid;
};
