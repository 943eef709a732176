/*
 * Builds centred pages of a picture, a wrapped text and optional buttons, and swaps the picture
 * with the theme. The base class lays out the column and listens for theme changes; the subclasses
 * fill it in their constructors. setIcons keeps the two paths, and updateIcon chooses between
 * them, both then and at a theme change. It reads the picture label's current size, so a subclass
 * fixes that size before it calls setIcons.
 */
#include "tipswidgets.h"

#include <widget/dfontsizemanager.h>
#include <widget/dlabel.h>

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using Lyr::Gui::DGuiApplicationHelper;
using Lyr::Gui::DPalette;
using Lyr::Widget::DFontSizeManager;
using Lyr::Widget::DLabel;

CommonTipsWidget::CommonTipsWidget(QWidget *parent)
    : QWidget(parent)
    , iconLabel(new QLabel)
    , textLabel(new DLabel)
    , tipsLayout(new QVBoxLayout)
{
    iconLabel->setScaledContents(true);

    tipsLayout->setContentsMargins(0, 0, 0, 0);
    tipsLayout->setSpacing(0);
    tipsLayout->addWidget(iconLabel, 0, Qt::AlignCenter);
    tipsLayout->addSpacing(30);
    tipsLayout->addWidget(textLabel, 0, Qt::AlignCenter);

    auto *content = new QWidget(this);
    // The labels were made without a parent; setting the layout makes them children of content,
    // which owns them from then on.
    content->setLayout(tipsLayout);
    auto *mainLayout = new QHBoxLayout(this);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->setSpacing(0);
    mainLayout->addWidget(content, 0, Qt::AlignCenter);

    textLabel->setWordWrap(true);
    textLabel->setAlignment(Qt::AlignCenter);
    // With the width fixed, a longer text wraps and grows in height only.
    textLabel->setFixedWidth(465);
    DFontSizeManager::instance()->bind(textLabel, DFontSizeManager::T7);
    textLabel->setForegroundRole(DPalette::PlaceholderText);

    auto *helper = DGuiApplicationHelper::instance();
    // No paths are set yet, so this call returns at once; the picture is first loaded by
    // setIcons().
    updateIcon(helper->themeType());
    connect(helper, &DGuiApplicationHelper::themeTypeChanged, this, &CommonTipsWidget::updateIcon);
}

void CommonTipsWidget::setText(const QString &text)
{
    textLabel->setText(text);
}

void CommonTipsWidget::addButton(QWidget *widget)
{
    // The gap comes before each added widget, so a second button would stand 45 pixels below the
    // first.
    tipsLayout->addSpacing(45);
    tipsLayout->addWidget(widget, 0, Qt::AlignCenter);
}

void CommonTipsWidget::setIcons(const QString &lightPath, const QString &darkPath)
{
    lightIconPath = lightPath;
    darkIconPath = darkPath;
    updateIcon(DGuiApplicationHelper::instance()->themeType());
}

void CommonTipsWidget::updateIcon(DGuiApplicationHelper::ColorType themeType)
{
    const QString path = themeType == DGuiApplicationHelper::LightType ? lightIconPath : darkIconPath;
    if (path.isEmpty())
        return;
    const QIcon icon(path); // safe-files: a ":/" resource (see setIcons)
    const QSize target = iconLabel->size();
    const QSize actual = icon.actualSize(target, QIcon::Normal, QIcon::Off);
    // Covers an icon that yields no picture, and keeps a zero height out of the division below.
    if (actual.isEmpty())
        return;
    // A double, since whole-number division would lose the ratio: an actual size of 74 by 148
    // gives 0.5, and a label 148 high then asks for a pixmap of 74 by 148.
    const double q = double(actual.width()) / actual.height();
    QSize pixmapSize;
    if (q > 1.0)
        pixmapSize = QSize(target.width(), int(target.width() / q));
    else
        pixmapSize = QSize(int(q * target.height()), target.height());
    iconLabel->setPixmap(icon.pixmap(pixmapSize, QIcon::Normal, QIcon::Off));
    iconLabel->setAccessibleName(path);
}

NetworkErrorTipsWidget::NetworkErrorTipsWidget(QWidget *parent)
    : CommonTipsWidget(parent)
    , retryButton(nullptr)
{
    setAccessibleName(QStringLiteral("networkerr_tipswidget"));
    iconLabel->setFixedSize(300, 148);
    setText(tr("Please check your network connection"));
    setIcons(QStringLiteral(":/images/nonetwork_err.svg"), QStringLiteral(":/images/nonetwork_err_dark.svg"));
    // Made without a parent; addButton() puts it in the layout, whose widget takes it over.
    retryButton = new QPushButton(tr("Retry"));
    retryButton->setMinimumWidth(90);
    addButton(retryButton);
    connect(retryButton, &QPushButton::clicked, this, &NetworkErrorTipsWidget::retryClicked);
}

AppListEmptyTipsWidget::AppListEmptyTipsWidget(QWidget *parent)
    : CommonTipsWidget(parent)
{
    setAccessibleName(QStringLiteral("applist_empty_tipswidget"));
    iconLabel->setFixedSize(300, 148);
    setText(tr("No apps found"));
    setIcons(QStringLiteral(":/images/appstorelist_empty.svg"),
             QStringLiteral(":/images/appstorelist_empty_dark.svg"));
}
