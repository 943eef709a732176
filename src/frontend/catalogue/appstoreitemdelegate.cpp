#include "appstoreitemdelegate.h"

#include "appstoreitemmodel.h"
#include "storeappgrid.h"

#include <core/commonhelpers.h>
#include <widgets/networkimage.h>
#include <runstatebutton.h>
#include <widgets/scorecontainer.h>
#include <widgets/searchwidgets.h>

#include <gui/dguiapplicationhelper.h>
#include <gui/dpalette.h>
#include <widget/dfontsizemanager.h>
#include <widget/dlabel.h>

#include <QDebug>
#include <QHBoxLayout>
#include <QIcon>
#include <QVBoxLayout>

using Lyr::Gui::DGuiApplicationHelper;
using Lyr::Gui::DPalette;
using Lyr::Widget::DFontSizeManager;
using Lyr::Widget::DLabel;

namespace {

constexpr int tileWidth = 364;
constexpr int tileHeight = 96;
constexpr int tooltipWidth = 350;

void setupTipsLabel(DLabel *label)
{
    label->setForegroundRole(DPalette::TextTips);
    label->setElideMode(Qt::ElideRight);
    label->setWordWrap(false);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    DFontSizeManager::instance()->bind(label, DFontSizeManager::T10);
}

} // namespace

QString compatibilityText(int score)
{
    static const QStringList texts = {
        QObject::tr("No Ratings"),
        QObject::tr("Cannot start after installation"),
        QObject::tr("Only startup after installation"),
        QObject::tr("Some functions are available"),
        QObject::tr("Working well"),
        QObject::tr("Nearly perfect operation"),
    };
    return texts.at(qBound(0, score, 5));
}

HotLabel::HotLabel(QWidget *parent)
    : QLabel(parent)
{
    setFixedSize(22, 11);
    setAccessibleName(QStringLiteral("hotlabel"));
    setScaledContents(true);
    connect(DGuiApplicationHelper::instance(), &DGuiApplicationHelper::themeTypeChanged, this, [this] {
        if (isVisible())
            loadThemePicture();
    });
}

void HotLabel::loadThemePicture()
{
    const bool light = DGuiApplicationHelper::instance()->themeType() == DGuiApplicationHelper::LightType;
    const QString path = light ? QStringLiteral(":/images/hot_label.svg") : QStringLiteral(":/images/hot_label_dark.svg");
    const qreal ratio = devicePixelRatioF();
    QPixmap picture = QIcon(path).pixmap(size() * ratio);
    picture.setDevicePixelRatio(ratio);
    setPixmap(picture);
}

StoreAppItemUI::StoreAppItemUI(QWidget *parent)
    : AppItemWidgetUI(parent)
    , versionLabel(new DLabel(this))
    , briefLabel(new DLabel(this))
    , hotLabel(new HotLabel(this))
{
    setFixedSize(tileWidth, tileHeight);
    setupTipsLabel(versionLabel);
    setupTipsLabel(briefLabel);
    hotLabel->hide();
    infoText->hide();

    mainLayout->setContentsMargins(10, 6, 10, 6);

    // The name row: the badge stands right behind the name.
    infoLayout->removeWidget(nameLabel);
    auto *nameRow = new QHBoxLayout;
    nameRow->setContentsMargins(0, 0, 0, 0);
    nameRow->setSpacing(6);
    nameRow->addWidget(nameLabel, 0, Qt::AlignLeft);
    nameRow->addWidget(hotLabel, 1, Qt::AlignLeft);
    infoLayout->insertLayout(0, nameRow);

    auto *lines = new QVBoxLayout;
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(0);
    lines->addWidget(versionLabel);
    lines->addWidget(briefLabel);
    infoLayout->addLayout(lines);
}

AppStoreItemDelegate::AppStoreItemDelegate(QObject *parent)
    : TemplateWidgetDelegate(parent)
{
}

QSize AppStoreItemDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return QSize(tileWidth, tileHeight);
}

QWidget *AppStoreItemDelegate::createTemplateWidget() const
{
    auto *wrapper = new QWidget;
    auto *layout = new QVBoxLayout(wrapper);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *tile = new StoreAppItemUI(wrapper);
    layout->addWidget(tile);
    // The model drives the shared animation clock for the rows it waits for.
    tile->icon->setDrivesAnimation(false);
    if (qobject_cast<AppStoreItemListView *>(parent())) {
        auto *self = const_cast<AppStoreItemDelegate *>(this);
        connect(tile->runButton, &QPushButton::clicked, self, [self, tile] { self->onRunButtonClicked(tile); });
    }
    return wrapper;
}

void AppStoreItemDelegate::updateTemplateWidget(QWidget *widget, const QModelIndex &index) const
{
    auto *view = qobject_cast<QAbstractItemView *>(parent());
    auto *tile = widget ? widget->findChild<StoreAppItemUI *>() : nullptr;
    auto *model = view ? qobject_cast<AppStoreItemModel *>(view->model()) : nullptr;
    if (!tile || !model)
        return;
    const AppStoreViewUtils::StoreAppModelData data = model->appData(index);

    tile->nameLabel->setText(data.getAppName());
    tile->versionLabel->setText(QStringLiteral("%1%2").arg(tr("App Version: "), data.getPackageVersion()));
    tile->briefLabel->setText(data.getBriefInfo());
    const QString description = data.getDescInfo().isEmpty() ? data.getBriefInfo() : data.getDescInfo();
    tile->briefLabel->setToolTip(wrapText(description, tile, tooltipWidth));

    const bool hot = data.getRecommend() == 1;
    if (hot && tile->hotLabel->pixmap(Qt::ReturnByValue).isNull())
        tile->hotLabel->loadThemePicture();
    tile->hotLabel->setVisible(hot);

    tile->setStars(data.getScore());
    tile->stars->setToolTip(compatibilityText(data.getScore()));

    const QVariant decoration = index.data(Qt::DecorationRole);
    const QIcon icon = decoration.canConvert<QIcon>() ? decoration.value<QIcon>() : QIcon();
    if (icon.isNull()) {
        tile->icon->setLoading(true);
    } else {
        tile->icon->setLoading(false);
        if (icon.cacheKey() != tile->icon->icon().cacheKey())
            tile->icon->setIcon(icon);
    }

    RunState state = RunState::Install;
    if (model->isRunning(index))
        state = RunState::Quit;
    else if (model->isInstalled(index))
        state = RunState::Run;
    else if (model->isSetuping(index))
        state = RunState::Installing;
    if (tile->runButton->state() != state)
        tile->runButton->setState(state);
}

void AppStoreItemDelegate::onRunButtonClicked(StoreAppItemUI *tile)
{
    auto *view = qobject_cast<AppStoreItemListView *>(parent());
    const QModelIndex index = hoveredRow();
    if (!view || !index.isValid())
        return;
    switch (tile->runButton->state()) {
    case RunState::Run:
        qInfo() << "start clicked";
        emit view->appStarted(index);
        break;
    case RunState::Quit:
        emit view->appStoped(index);
        break;
    case RunState::Install:
        emit view->appSetup(index);
        break;
    case RunState::Installing:
        break;
    }
}
