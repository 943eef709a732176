/*
 * Builds the empty-library page once in the constructor, with fixed texts and two buttons, while
 * resizeEvent places the header and the tips by hand because no layout manages them.
 */
#include "defaultappswidget.h"

#include "applocalview.h"

#include <core/desktopservices.h>
#include <widgets/searchwidgets.h>
#include <widgets/tipswidgets.h>

#include <widget/dlabel.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>

DefaultAppsWidget::DefaultAppsWidget(AppLocalView *owner, QWidget *parent)
    : QWidget(parent)
    , m_addButton(nullptr)
    , m_quickStartButton(nullptr)
    , m_owner(owner)
    , m_header(nullptr)
    , m_tips(nullptr)
{
    setAccessibleName(QStringLiteral("applist_emptyview"));

    m_header = new PageHeaderWidget(this);
    m_header->titleLabel->setText(tr("My Apps"));
    // The zero is part of the fixed text; nothing here counts programs.
    m_header->subTitleLabel->setText(tr("Installed 0 apps, including unsuccessful apps"));
    m_header->actionButton->hide();

    m_tips = new CommonTipsWidget(this);
    m_tips->setText(tr("There are no apps in the library, you can double click exe or add app"));
    m_tips->iconLabel->setFixedSize(300, 148);
    m_tips->setIcons(QStringLiteral(":/images/defaultapps.svg"), QStringLiteral(":/images/defaultapps_dark.svg"));

    m_addButton = new QPushButton(tr("Add App"), this);
    m_addButton->setFixedSize(110, 36);
    m_addButton->setAccessibleName(QStringLiteral("appemptyview_addbtn"));

    m_quickStartButton = new QPushButton(tr("Quick Start"), this);
    m_quickStartButton->setFixedSize(110, 36);
    m_quickStartButton->setAccessibleName(QStringLiteral("appemptyview_quickstartbtn"));

    // Both buttons go to the tips as one widget, so this row alone sets their spacing: 110 + 60 +
    // 110 makes 280 pixels, within the picture's 300.
    auto *container = new QWidget(this);
    container->setAccessibleName(QStringLiteral("appemptyview_buttoncontainer"));
    auto *row = new QHBoxLayout(container);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(60);
    row->addWidget(m_addButton, 0, Qt::AlignCenter);
    row->addWidget(m_quickStartButton, 0, Qt::AlignCenter);
    m_tips->addButton(container);

    // The owner may be null; the button still shows, but nothing is connected to it here.
    if (m_owner)
        connect(m_addButton, &QPushButton::clicked, m_owner, &AppLocalView::slotAddApp);
    connect(m_quickStartButton, &QPushButton::clicked, this, [this] { openHelpManualFor(this, QString()); });
}

void DefaultAppsWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The tips fill the whole page and, created after the header, are stacked above it.
    m_tips->setGeometry(0, 0, width(), height());
    // Taking 20 off the width leaves 10 pixels on each side: a page 800 wide gets a header 780
    // wide.
    m_header->setGeometry(10, 10, width() - 20, m_header->sizeHint().height());
}
