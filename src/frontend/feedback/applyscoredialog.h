#pragma once

#include <widget/ddialog.h>

#include <QIcon>
#include <QList>
#include <QString>
#include <QStringList>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class scoreContainer;
class starContainer;

// Lets the user rate one program of the library on five levels, leave a suggestion of up
// to 500 characters and agree to the upload of the program's configuration. It posts
// nothing itself: Submit writes the suggestion into the private suggestion folder and
// emits submit; the opener posts the rating and answers with showSubmitSuccess or
// showSubmitFailure.
class ApplyScoreDialog : public Lyr::Widget::DDialog
{
    Q_OBJECT

public:
    ApplyScoreDialog(const QString &appName, const QIcon &appIcon, QWidget *parent = nullptr);
    ~ApplyScoreDialog() override;

    // Enables Submit for a level of 1 or more; shows the level on the stars.
    void setScore(int level);
    void showSubmitSuccess();
    void showSubmitFailure();

    // The level texts, shown as the stars' tooltips (level 1 first).
    static QStringList levelTexts();

Q_SIGNALS:
    void submit(int score, bool submitConfig = false);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void onSubmitClicked();
    void writeSuggestionFile();

    QString m_appName;
    QIcon m_appIcon;
    scoreContainer *m_stars = nullptr;
    QList<starContainer *> m_starWidgets;
    QPlainTextEdit *m_suggestion = nullptr;
    QCheckBox *m_agree = nullptr;
    QPushButton *m_submit = nullptr;
};
