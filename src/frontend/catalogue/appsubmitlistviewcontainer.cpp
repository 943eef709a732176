/*
 * Holds the frame and the paged loading shared by the community lists. A scroll to the bottom or a
 * header click changes the paging state and calls fetch, which leaves the actual request to the
 * subclass's requestPage. Replies come back through the handlers a subclass registers with
 * answerRepliesOf: they end the loading indicators, report the server's total, append rows to the
 * table's model and choose which of table, empty page or overlay is visible. Rows are only ever
 * appended, so a change of order has to clear them first.
 */
#include "appsubmitlistviewcontainer.h"

#include "appsubmitlistdelegate.h"

#include "appsubmittableview.h"
#include "communityrows.h"

#include <core/commonhelpers.h>
#include <core/programshell.h>
#include <toluhttpclient.h>
#include <widgets/loadinglist.h>
#include <widgets/searchwidgets.h>
#include <widgets/tableheaderview.h>

#include <gui/dtooltip.h>
#include <widget/dlabel.h>
#include <widget/dmessagemanager.h>
#include <widget/dspinner.h>

#include <QApplication>
#include <QFontMetrics>
#include <QMetaEnum>
#include <QPushButton>
#include <QResizeEvent>
#include <QStandardItemModel>
#include <QVBoxLayout>

using Lyr::Widget::DMessageManager;
using Lyr::Widget::DSpinner;

namespace {

// Shows "My Apps" in the main window, where a program tile offers the delivery form, and
// says there how to go on. The main window sits above this library, so it is asked by name.
void showMyApps()
{
    ProgramShell *program = ProgramShell::instance();
    QWidget *window = program ? program->mainWindow() : nullptr;
    if (!window) {
        qWarning() << "no main window to show My Apps in";
        return;
    }
    // The call goes by name, so renaming the window's method breaks it without a compile error;
    // the result is not checked.
    QMetaObject::invokeMethod(window, "showMyApps");
    DMessageManager::instance()->sendMessage(
        window, QIcon(QStringLiteral(":/images/ok.svg")),
        QCoreApplication::translate("AppSubmitListViewContainer",
                                    "To submit an application, open the menu of its tile here in My Apps and "
                                    "choose \"Delivery App\"."),
        8000);
}

} // namespace

EmptyTipsPage::EmptyTipsPage(QWidget *parent)
    : AppListEmptyTipsWidget(parent)
    , button(new QPushButton)
{
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    addButton(button);
}

PageRequest::PageRequest()
{
    // Pages count from 1, and showPageResult relies on this to recognise the first one.
    pagination.setPageSize(20);
    pagination.setPageIndex(1);
}

AppSubmitListViewContainer::AppSubmitListViewContainer(QWidget *parent, ListKind kind)
    : QStackedWidget(parent)
    , m_kind(kind)
    , m_loading(nullptr)
    , m_table(nullptr)
    , m_header(nullptr)
    , m_content(nullptr)
    , m_emptyPage(nullptr)
    , m_centerSpinner(new DSpinner(this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    m_header = new PageHeaderWidget;
    m_header->titleLabel->setText(tr("App Delivery"));
    m_header->subTitleLabel->setText(QString());
    m_header->actionButton->setText(tr("I want to submit"));

    m_table = new AppSubmitTableView;

    m_content = new QWidget;
    m_content->setAutoFillBackground(true);
    auto *inner = new QVBoxLayout;
    inner->setContentsMargins(10, 10, 10, 10);
    inner->setSpacing(0);
    inner->addWidget(m_header, 0, Qt::AlignTop);
    inner->addSpacing(5);
    auto *outer = new QVBoxLayout(m_content);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addLayout(inner);
    outer->addWidget(m_table, 1);

    m_emptyPage = new EmptyTipsPage;
    m_emptyPage->setText(tr("No applications have been submitted yet, or there is currently no data due to network "
                            "issues! Come submit your application and contribute to the Wine community!"));
    m_emptyPage->button->setText(tr("I want to submit"));

    m_loading = new LoadingWidget;

    // Only the content is a page of the stack. The loading overlay and the empty page are plain
    // children raised above it, so the stack neither hides nor resizes them; resizeEvent does the
    // latter.
    addWidget(m_content);
    m_loading->setParent(this);
    m_emptyPage->setParent(this);
    m_loading->raise();
    m_emptyPage->raise();
    m_loading->hide();
    m_emptyPage->hide();
    setState(EmptyState);

    connect(m_header->actionButton, &QPushButton::clicked, this, &showMyApps);
    connect(m_emptyPage->button, &QPushButton::clicked, this, &showMyApps);

    m_centerSpinner->setFixedSize(24, 24);
    m_centerSpinner->hide();
    // The client is created here, before any subclass constructor body runs, so a subclass can
    // connect to it with answerRepliesOf at once. The container owns it.
    m_request.client = ToluHttpClient::createApi(QString(), this);
    connect(m_table, &LoadingTreeView::reachedBottom, this, &AppSubmitListViewContainer::onReachedBottom);
    connect(m_table->header(), &QHeaderView::sortIndicatorChanged, this,
            &AppSubmitListViewContainer::onSortIndicatorChanged);
    // The container listens to its own count signals, so whichever one emitCount picks also
    // updates the header.
    connect(this, &AppSubmitListViewContainer::fetchedApps, this, [this](qulonglong count) { showCount(count, false); });
    connect(this, &AppSubmitListViewContainer::searchedApps, this, [this](qulonglong count) { showCount(count, true); });
}

void AppSubmitListViewContainer::emitCount(qulonglong count)
{
    if (m_kind == SearchList)
        emit searchedApps(count);
    else
        emit fetchedApps(count);
}

void AppSubmitListViewContainer::onSortIndicatorChanged(int column, Qt::SortOrder order)
{
    // The subclass names the field. An empty name, which is also the default, means that the click
    // loads nothing.
    const QString field = sortField(column);
    if (!field.isEmpty())
        sortClicked(field, order);
}

void AppSubmitListViewContainer::setState(int state)
{
    // At most one of the three is visible, and the loading animation runs only while its overlay
    // is shown. The rows in the model are left alone.
    m_state = state;
    if (state == LoadingState)
        m_loading->start();
    else
        m_loading->stop();
    m_table->setVisible(state == TableState);
    m_emptyPage->setVisible(state == EmptyState);
    m_loading->setVisible(state == LoadingState);
}

void AppSubmitListViewContainer::setEmptyTips(const QString &text, const QString &lightPicture,
                                              const QString &darkPicture)
{
    m_emptyPage->setText(text);
    // An empty light picture keeps both present pictures, and the dark one is then ignored.
    if (!lightPicture.isEmpty())
        m_emptyPage->setIcons(lightPicture, darkPicture);
}

void AppSubmitListViewContainer::showFloatingMessage(const QString &text)
{
    DMessageManager::instance()->sendMessage(m_table, QIcon(QStringLiteral(":/images/warning.svg")), text, 1500);
}

void AppSubmitListViewContainer::setHeaderSubText(const QString &text)
{
    m_header->subTitleLabel->setText(text);
}

QLabel *AppSubmitListViewContainer::headerTitleLabel() const
{
    return m_header->titleLabel;
}

QPushButton *AppSubmitListViewContainer::headerButton() const
{
    return m_header->actionButton;
}

QPushButton *AppSubmitListViewContainer::emptyButton() const
{
    return m_emptyPage->button;
}

void AppSubmitListViewContainer::resizeEvent(QResizeEvent *event)
{
    QStackedWidget::resizeEvent(event);
    // Both overlays lie outside the stack's layout and must follow the frame's size by hand.
    m_loading->setGeometry(rect());
    m_emptyPage->setGeometry(rect());
}

void AppSubmitListViewContainer::fetch()
{
    // Old requests are dropped before the new one goes out; otherwise a late reply for another
    // page or order would append its rows to this list.
    emit m_request.client->abortRequestsSignal();
    requestPage();
}

bool AppSubmitListViewContainer::nextPage()
{
    // Only an empty page ends the paging, not a short one. With 45 records the pages bring 20, 20
    // and 5 rows, and a fourth request returns nothing and sets morePages to false.
    if (!m_request.morePages)
        return false;
    m_request.pagination.setPageIndex(m_request.pagination.getPageIndex() + 1);
    fetch();
    return true;
}

void AppSubmitListViewContainer::onReachedBottom()
{
    m_table->setLoading(true);
    // With no request sent, no reply would come to stop the footer, so it is stopped here.
    if (!nextPage())
        m_table->setLoading(false);
}

void AppSubmitListViewContainer::sortBy(const QString &field, const QString &order)
{
    m_request.sort.setField(field);
    m_request.sort.setSort(order);
    // A new order starts again at page 1. It goes straight to fetch, so a morePages left false by
    // the old order does not block it, and the first reply sets the flag anew. The old rows are
    // not removed here; sortClicked has done that before its call.
    m_request.pagination.setPageIndex(1);
    fetch();
}

void AppSubmitListViewContainer::sortClicked(const QString &field, Qt::SortOrder order)
{
    // The header stays frozen until endLoading, so a second click cannot start another sort in the
    // meantime.
    m_table->header()->setSectionsClickable(false);
    setCenterSpinner(true);
    sortBy(field, order == Qt::DescendingOrder ? QStringLiteral("desc") : QStringLiteral("asc"));
}

void AppSubmitListViewContainer::setCenterSpinner(bool on)
{
    if (!on) {
        m_centerSpinner->hide();
        m_centerSpinner->stop();
        return;
    }
    // isHidden tells whether the spinner itself was hidden, even when the whole list is off
    // screen. A repeated call therefore returns here, and rows are cleared only when the spinner
    // first appears.
    if (!m_centerSpinner->isHidden())
        return;
    clearRows();
    m_centerSpinner->setParent(this);
    QRect r = m_centerSpinner->rect();
    // In a frame of 800 by 600 the centre is (399, 299), which puts the 24 px spinner at (388,
    // 288).
    r.moveCenter(rect().center());
    m_centerSpinner->move(r.topLeft());
    m_centerSpinner->raise();
    m_centerSpinner->show();
    m_centerSpinner->start();
}

void AppSubmitListViewContainer::showCount(qulonglong count, bool searchList)
{
    // The count is the server's total, not the number of rows loaded. At zero the empty page
    // offers its own button in place of this one.
    m_header->actionButton->setVisible(count > 0);
    if (searchList)
        setHeaderSubText(tr("Search results: %1 applications").arg(count));
}

void AppSubmitListViewContainer::setSortIndicatorSilently(int column, Qt::SortOrder order)
{
    QHeaderView *header = m_table->header();
    // Setting the arrow would otherwise emit sortIndicatorChanged and start a sort as if the user
    // had clicked. The previous blocking state is put back, so a caller that had already blocked
    // the header keeps it blocked.
    const bool blocked = header->blockSignals(true);
    header->setSortIndicator(column, order);
    header->blockSignals(blocked);
}

void AppSubmitListViewContainer::clearRows()
{
    QStandardItemModel *model = m_table->itemModel();
    // Removing the rows keeps the column titles, which QStandardItemModel::clear() would drop as
    // well.
    model->removeRows(0, model->rowCount());
}

void AppSubmitListViewContainer::endLoading()
{
    // Undoes every kind of loading at once, since a reply does not tell whether a scroll or a sort
    // had asked for it.
    m_table->setLoading(false);
    setCenterSpinner(false);
    m_table->header()->setSectionsClickable(true);
}

void AppSubmitListViewContainer::appendRow(const QList<QStandardItem *> &row)
{
    // The row goes in first: the model takes over the items, and an item has a valid index, which
    // hasIcon needs below, only inside a model.
    m_table->itemModel()->appendRow(row);
    // A column fitted to its title also fits its cells (a review state wider than the
    // column's title), as wide as the cell painter needs for the whole text and its icon.
    const QFontMetrics metrics(m_table->font());
    for (int column : qAsConst(m_fitColumns)) {
        const QStandardItem *item = column < row.size() ? row.at(column) : nullptr;
        if (!item)
            continue;
        // The numbers follow AppSubmitListDelegate and must change with it: a margin of 10 on both
        // sides, 2 px spare, and 24 for the icon of 16 with its spacing of 8. A text of 80 px
        // needs 102, or 126 with an icon.
        int needed = metrics.horizontalAdvance(item->text()) + 2 * 10 + 2;
        if (AppSubmitListDelegate::hasIcon(item->index()))
            needed += 24;
        // Columns only grow here, so a later page with shorter texts does not narrow them.
        if (needed > m_table->columnWidth(column))
            m_table->setColumnWidth(column, needed);
    }
}

void AppSubmitListViewContainer::showPageResult(bool emptyPage)
{
    // An empty first page means an empty list. An empty later page only means the end was reached,
    // so the rows stay and a short message says so.
    if (m_request.pagination.getPageIndex() == 1 && emptyPage) {
        setState(EmptyState);
        return;
    }
    setState(TableState);
    if (emptyPage)
        showFloatingMessage(tr("No more data to fetch"));
}

void AppSubmitListViewContainer::applyFailure(QNetworkReply::NetworkError error, const QString &errorText)
{
    qWarning().noquote() << "failed to search app: " + errorText + ", "
            + QString::fromLatin1(QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error));
    // Every list, searched or not, leaves the loading state behind it: the footer, the
    // centred spinner and a frozen header would otherwise stay until the next reply.
    endLoading();
    setState(EmptyState);
    // A count of 0 also hides the header's button, and a search list reports 0 results.
    emitCount(0);
}

void AppSubmitListViewContainer::setupColumns(const QStringList &titles, const QList<int> &widths,
                                              const QList<int> &sortable)
{
    // The titles create the columns, so they must be set before any width or click setting can
    // apply.
    m_table->itemModel()->setHorizontalHeaderLabels(titles);
    TableHeaderView *header = m_table->tableHeader();
    header->setSortIndicatorShown(true);
    for (int column = 0; column < titles.size(); ++column) {
        if (!sortable.contains(column))
            header->disableSectionClick(column);
    }
    for (int column = 0; column < widths.size(); ++column) {
        // For widths of 200, FitTitle and 0, the first column gets 200 px, the second is fitted to
        // its title and remembered so that appendRow can widen it, and the third keeps the
        // default. Fitting measures the cells too, so this has to run before rows arrive.
        if (widths.at(column) == FitTitle) {
            m_table->resizeColumnToContents(column);
            m_fitColumns << column;
        }
        else if (widths.at(column) > 0)
            m_table->setColumnWidth(column, widths.at(column));
    }
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

QStandardItem *AppSubmitListViewContainer::textItem(const QString &text)
{
    // The item has no owner until appendRow hands it to the model.
    auto *item = new QStandardItem(text);
    item->setEditable(false);
    return item;
}

QStandardItem *AppSubmitListViewContainer::descriptionItem(const QString &text)
{
    // Line breaks are replaced in a copy, so the tooltip below still wraps the original text with
    // its breaks.
    QStandardItem *item = textItem(QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    // Wrapped in the main window's font, as the tooltip is shown over it.
    ProgramShell *program = ProgramShell::instance();
    const QWidget *window = program ? program->mainWindow() : nullptr;
    const QFontMetrics metrics(window ? window->font() : QApplication::font());
    item->setToolTip(
        Lyr::Gui::plainToolTip(wrapText(text, [&metrics](QChar c) { return metrics.horizontalAdvance(c); }, 350)));
    return item;
}

QStandardItem *AppSubmitListViewContainer::reviewItem(const QString &text, bool refused, const QString &reason)
{
    QStandardItem *item = textItem(text);
    // The reason is stored as the note that makes AppSubmitListDelegate draw its information icon
    // and tooltip. A refusal without a reason is only coloured, and a reason given for a review
    // that was not refused is ignored.
    if (refused) {
        item->setForeground(CommunityRows::refusedColor());
        if (!reason.isEmpty())
            item->setData(reason, Qt::WhatsThisRole);
    }
    return item;
}
