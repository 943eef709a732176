/*
 * Builds the page shown while packaging runs, plus a helper that makes theme-coloured titles.
 * setProgress does not write the bar itself: it starts an animation that moves the bar's value,
 * and each change of that value reaches showValue, which puts the number into m_format and sets
 * the title. The percentage in the title therefore counts along with the bar. The page is the Qt
 * parent of its widgets and of the animation, so they are deleted with it.
 */
#include "packagingprogresswidget.h"

#include "bottlessetupicon.h"
#include "detailbuttons.h"

#include <gui/dguiapplicationhelper.h>
#include <gui/dpalette.h>
#include <widget/dfontsizemanager.h>
#include <widget/dlabel.h>

#include <QLabel>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QVBoxLayout>

using Lyr::Gui::DGuiApplicationHelper;
using Lyr::Widget::DFontSizeManager;
using Lyr::Widget::DLabel;

QLabel *packagingTitleLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(parent);
    // Titles may carry the program's name: plain text.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    DFontSizeManager::instance()->bind(label, DFontSizeManager::T3, 63);
    // Captures only the label, and the connection below uses the label as its context, so Qt drops
    // the connection when the label is destroyed.
    auto colour = [label](DGuiApplicationHelper::ColorType type) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::Text, type == DGuiApplicationHelper::LightType ? QColor(0, 26, 46)
                                                                                  : QColor(246, 251, 255));
        label->setPalette(palette);
    };
    // The signal reports later changes only, so the present theme's colour has to be applied once
    // by hand.
    colour(DGuiApplicationHelper::instance()->themeType());
    QObject::connect(DGuiApplicationHelper::instance(), &DGuiApplicationHelper::themeTypeChanged, label, colour);
    return label;
}

ShowPackagingProgressWidget::ShowPackagingProgressWidget(QWidget *parent)
    : QWidget(parent)
    , loadingIcon(new BottlesSetupIcon(this))
    , titleLabel(packagingTitleLabel(QString(), this))
    , progressBar(new QProgressBar(this))
    , tipLabel(new DLabel(tr("Packaging, please wait..."), this))
    , detailButton(new DetailControlButton(this))
    , m_format(tr("Packaging app in progress ...%1%"))
    , m_animation(new QPropertyAnimation(progressBar, "value", this))
{
    setAccessibleName(QStringLiteral("package_progress_view"));
    progressBar->setFixedSize(280, 10);
    progressBar->setRange(0, 100);
    progressBar->setValue(0);
    progressBar->setTextVisible(false);
    progressBar->setAccessibleName(QStringLiteral("package_progressbar"));
    DFontSizeManager::instance()->bind(tipLabel, DFontSizeManager::T8);
    tipLabel->setForegroundRole(Lyr::Gui::DPalette::TextTips);
    tipLabel->setElideMode(Qt::ElideMiddle);
    detailButton->setAccessibleName(QStringLiteral("package_expandlogs_btn"));

    auto *layout = new QVBoxLayout(this);
    layout->addSpacing(40);
    layout->addWidget(loadingIcon, 0, Qt::AlignCenter);
    layout->addSpacing(30);
    // The title takes the page's width and wraps, so that a long text (a translation, the
    // percentage at its end) grows the page instead of being cut.
    titleLabel->setWordWrap(true);
    titleLabel->setAlignment(Qt::AlignCenter);
    layout->addWidget(titleLabel);
    layout->addSpacing(20);
    layout->addWidget(progressBar, 0, Qt::AlignCenter);
    layout->addSpacing(70);
    layout->addWidget(tipLabel, 0, Qt::AlignCenter);
    layout->addSpacing(10);
    layout->addWidget(detailButton, 0, Qt::AlignCenter);
    layout->addStretch();

    if (detailButton->isExpanded())
        detailButton->onMouseRelease();
    connect(detailButton, &DetailControlButton::expand, this, [this] {
        Q_EMIT expandLogs();
        if (detailButton->isExpanded())
            detailButton->onMouseRelease();
    });
    connect(progressBar, &QProgressBar::valueChanged, this, &ShowPackagingProgressWidget::showValue);
    m_animation->setDuration(2000);
    loadingIcon->start();
    // The bar was set to 0 before the connection to showValue existed, so the first title has to
    // be written here.
    showValue(0);
}

void ShowPackagingProgressWidget::setProgress(int value, bool stop)
{
    if (m_animation->state() == QAbstractAnimation::Running)
        m_animation->stop();
    // Starts from where the bar stands, not from the previous target: with the bar at 35 on its
    // way to 60, a call with 80 runs from 35 to 80 without a jump.
    m_animation->setStartValue(progressBar->value());
    m_animation->setEndValue(value);
    m_animation->start();
    // The icon stops at once, while the bar still has its animation to run; 100 without stop
    // leaves the icon turning.
    if (value == 100 && stop)
        loadingIcon->stop();
}

void ShowPackagingProgressWidget::setTextFormat(const QString &format)
{
    m_format = format;
    // The bar's value has not changed, so no signal would refresh the title with the new format.
    showValue(progressBar->value());
}

void ShowPackagingProgressWidget::setAnimationDuration(int msecs)
{
    m_animation->setDuration(msecs);
}

void ShowPackagingProgressWidget::showValue(int value)
{
    // Works on a copy, because replace changes the string in place and m_format must keep its "%1"
    // for the next value. With 35, "...%1%" becomes "...35%"; a format without "%1" is shown as it
    // is.
    titleLabel->setText(QString(m_format).replace(QStringLiteral("%1"), QString::number(value)));
}
