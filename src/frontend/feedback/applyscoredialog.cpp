/*
 * Builds a dialog that collects a star rating, an optional written suggestion and consent to
 * upload the configuration, then hands the rating and consent to whoever listens to the submit
 * signal. Star clicks go through setScore, which also decides whether the submit button can be
 * pressed. A click on that button first stores the text through saveSuggestion and then emits the
 * signal; the text itself is not part of it. The receiver is expected to answer with
 * showSubmitSuccess, which closes the dialog, or showSubmitFailure, which lets the user try again.
 */
#include "applyscoredialog.h"

#include "textlimit.h"

#include <backend/bottleinfo.h>
#include <widgets/scorecontainer.h>

#include <widget/dfontsizemanager.h>
#include <widget/dmessagemanager.h>

#include <QCheckBox>
#include <QDateTime>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

using Lyr::Widget::DFontSizeManager;

// The order is the meaning: texts run from worst to best, and entry i describes a rating of i + 1.
// Reordering them would put the wrong tooltip on a star.
QStringList ApplyScoreDialog::levelTexts()
{
    return {
        tr("Awful performance in Stability and smoothness, almost impossible to use, badl user experience."),
        tr("Occasional flashing and lagging, obvious obstacles to use, poor user experience."),
        tr("Occasional flashing and lagging, occasional problems, but generally usable, average user experience."),
        tr("Occasional flashing, most functions perform well, occasional glitches, but overall stable and reliable, "
           "good user experience."),
        tr("App runs with excellent performance, stable and reliable, no obstacles to use, excellent user experience."),
    };
}

ApplyScoreDialog::ApplyScoreDialog(const QString &appName, const QIcon &appIcon, QWidget *parent)
    : DDialog(parent)
    , m_appName(appName)
    , m_appIcon(appIcon)
{
    setAccessibleName(QStringLiteral("applyscore_dialog"));
    setObjectName(QStringLiteral("applyscore_dialog"));

    auto *content = new QWidget(this);
    content->setAccessibleName(QStringLiteral("applyscore_dialog_content"));
    auto *layout = new QVBoxLayout(content);
    layout->setSpacing(10);
    layout->setContentsMargins(30, 0, 30, 0);

    auto *icon = new QLabel(content);
    icon->setAccessibleName(QStringLiteral("applyscore_dialog_appicon"));
    icon->setPixmap(appIcon.pixmap(72, 72));
    layout->addWidget(icon, 0, Qt::AlignCenter);
    auto *name = new QLabel(content);
    // Keeps a name that happens to contain markup from being rendered as rich text.
    name->setTextFormat(Qt::PlainText);
    name->setText(appName);
    DFontSizeManager::instance()->bind(name, DFontSizeManager::T4, 63);
    layout->addWidget(name, 0, Qt::AlignCenter);
    layout->addSpacing(20);

    auto *scoreArea = new QWidget(content);
    scoreArea->setAccessibleName(QStringLiteral("applyscore_dialog_score_area"));
    auto *scoreLayout = new QHBoxLayout(scoreArea);
    scoreLayout->setContentsMargins(0, 0, 0, 0);
    scoreLayout->addWidget(new QLabel(tr("We invite you to rate the current operation state:"), scoreArea));
    m_stars = new scoreContainer(scoreArea, 1, 0, 5);
    m_stars->setStarSize(20);
    m_stars->setSpacing(10);
    m_stars->setAccessibleName(QStringLiteral("applyscore_dialog_score_container"));
    m_stars->setObjectName(QStringLiteral("applyscore_dialog_score_container"));
    scoreLayout->addWidget(m_stars);
    layout->addWidget(scoreArea);
    m_starWidgets = m_stars->starWidgets();
    const QStringList texts = levelTexts();
    // Stops at the shorter of the two lists, so a different number of stars or texts cannot index
    // past the end.
    for (int i = 0; i < m_starWidgets.size() && i < texts.size(); ++i)
        m_starWidgets.at(i)->setToolTip(texts.at(i));
    // The star index counts from 0 and the score from 1: clicking the fourth star gives index 3
    // and score 4, whose tooltip is texts.at(3).
    connect(m_stars, &scoreContainer::starClick, this, [this](int index) { setScore(index + 1); });

    layout->addWidget(new QLabel(tr("You may leave your valuable suggestions:"), content));
    m_suggestion = new QPlainTextEdit(content);
    m_suggestion->setAccessibleName(QStringLiteral("applyscore_dialog_suggestion_edit"));
    m_suggestion->setObjectName(QStringLiteral("applyscore_dialog_suggestion_edit"));
    m_suggestion->setFixedHeight(108);
    m_suggestion->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    DFontSizeManager::instance()->bind(m_suggestion, DFontSizeManager::T7);
    addLengthLimit(m_suggestion, 500);
    layout->addWidget(m_suggestion);

    m_agree = new QCheckBox(tr("I agree to upload of application configuration is only used to\nimprove the success "
                               "rate of the application."),
                            content);
    m_agree->setAccessibleName(QStringLiteral("applyscore_dialog_agree_upload_btn"));
    m_agree->setObjectName(QStringLiteral("applyscore_dialog_agree_upload_btn"));
    m_agree->setChecked(true);
    layout->addWidget(m_agree);
    layout->addSpacing(20);

    m_submit = new QPushButton(tr("Submit"), content);
    m_submit->setAccessibleName(QStringLiteral("applyscore_dialog_submit_btn"));
    m_submit->setObjectName(QStringLiteral("applyscore_dialog_submit_btn"));
    m_submit->setFixedHeight(36);
    // The width is read once, during construction, so the button does not follow later resizing.
    // 100 is the floor: a dialog width of 180 would give 90, so 100 is used.
    m_submit->setFixedWidth(qMax(100, width() / 2));
    layout->addWidget(m_submit, 0, Qt::AlignCenter);
    // A button that is not checkable reports false on each click, so the branch runs for ordinary
    // clicks.
    connect(m_submit, &QPushButton::clicked, this, [this](bool checked) {
        if (!checked)
            onSubmitClicked();
    });
    addContent(content);
    // Must come after the stars and the button exist, since setScore uses both. Level 0 leaves
    // submitting disabled until a star is chosen.
    setScore(0);
}

ApplyScoreDialog::~ApplyScoreDialog() = default;

bool ApplyScoreDialog::eventFilter(QObject *watched, QEvent *event)
{
    return DDialog::eventFilter(watched, event);
}

void ApplyScoreDialog::setScore(int level)
{
    // Set before the comparison below, because the button has to follow the level even when the
    // stars already show it.
    m_submit->setEnabled(level >= 1);
    if (level != m_stars->score())
        m_stars->setScore(level);
}

void ApplyScoreDialog::onSubmitClicked()
{
    // Disabled before the signal goes out: a directly connected receiver may call
    // showSubmitFailure during the emit, and disabling afterwards would undo its re-enabling.
    m_submit->setEnabled(false);
    writeSuggestionFile();
    Q_EMIT submit(m_stars->score(), m_agree->isChecked());
}

void ApplyScoreDialog::writeSuggestionFile()
{
    const QString text = m_suggestion->toPlainText();
    // Leaving the field empty is a normal choice, so nothing is written or reported. Text of
    // spaces alone is not empty and is passed on.
    if (text.isEmpty())
        return;
    QString why;
    if (saveSuggestion(m_appName, text, QDateTime::currentDateTime(), &why)) {
        qDebug().noquote() << "文件创建成功：" + suggestionFilesDir();
        return;
    }
    // The rating goes all the same; the user learns that the text will not go with it.
    qCritical().noquote() << "无法创建文件：" + why;
    Lyr::Widget::DMessageManager::instance()->sendMessage(this, QIcon(QStringLiteral(":/images/warning.svg")),
                                                          tr("The suggestion could not be saved: %1").arg(why));
}

void ApplyScoreDialog::showSubmitSuccess()
{
    Lyr::Widget::DMessageManager::instance()->sendMessage(this, QIcon(QStringLiteral(":/images/ok.svg")),
                                                          tr("Successfully"), 1500);
    // The delay leaves time to read the message before the dialog closes as accepted. With this as
    // context, the timer does nothing if the dialog is destroyed first.
    QTimer::singleShot(1800, this, &QDialog::accept);
}

void ApplyScoreDialog::showSubmitFailure()
{
    // Rating, text and consent stay as entered, so a retry repeats the whole of onSubmitClicked,
    // including another saveSuggestion call with a new time.
    m_submit->setEnabled(true);
    Lyr::Widget::DMessageManager::instance()->sendMessage(this, QIcon(QStringLiteral(":/images/warning.svg")),
                                                          tr("Failed to submit, please check your network"), 1500);
}
