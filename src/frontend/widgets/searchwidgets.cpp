/*
 * Provides a search field, a page's title row and a link-like label. The search field passes the
 * base edit's textChanged on through its own slot as searchTextChange. The label keeps one piece
 * of state, hovered: entering and leaving set it and ask for a repaint, and paintEvent turns it
 * into a text colour in the palette before QLabel draws.
 */
#include "searchwidgets.h"

#include "builtinicons.h"

#include <widget/dfontsizemanager.h>
#include <widget/dlabel.h>

#include <QApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

using Lyr::Gui::DPalette;
using Lyr::Widget::DFontSizeManager;
using Lyr::Widget::DLabel;

SearchWidget::SearchWidget(QWidget *parent)
    : DSearchEdit(parent)
{
    setAccessibleName(QStringLiteral("search-edit"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    lineEdit()->setAttribute(Qt::WA_MacShowFocusRect, true);
    // Both the inner line edit and the outer widget take the focus by click only, so the Tab key
    // does not land in the field.
    lineEdit()->setFocusPolicy(Qt::ClickFocus);
    setFocusPolicy(Qt::ClickFocus);
    setPlaceholderText(tr("Search"));
    connect(this, &DSearchEdit::textChanged, this, &SearchWidget::onSearchTextChange);
}

QIcon SearchWidget::searchIcon() const
{
    return BuiltinIcons::themeIcon(QStringLiteral("edit-find"));
}

bool SearchWidget::themeMayHaveClearIcon() const
{
    // The names the style asks the theme for, with the shorter names Qt's theme lookup
    // falls back to; our drawings are on its fallback path.
    for (const char *name : {"edit-clear-locationbar-rtl", "edit-clear-locationbar-ltr", "edit-clear-locationbar",
                             "edit-clear", "edit"}) {
        const QString icon = QString::fromLatin1(name);
        // One hit is enough: a name the theme may have, or a built-in drawing in either of its two
        // variants. False is returned only after all five names have failed all three checks.
        if (BuiltinIcons::themeMayHave(icon) || QFile::exists(BuiltinIcons::builtinPath(icon, false)) // safe-files: a ":/" resource
            || QFile::exists(BuiltinIcons::builtinPath(icon, true))) // safe-files: a ":/" resource
            return true;
    }
    return false;
}

void SearchWidget::onSearchTextChange(const QString &text)
{
    emit searchTextChange(text);
}

void SearchWidget::setSearchEnabled(bool enabled)
{
    setEnabled(enabled);
}

PageHeaderWidget::PageHeaderWidget(QWidget *parent)
    : QWidget(parent)
    , titleLabel(new DLabel)
    , subTitleLabel(new DLabel)
    , actionButton(new QPushButton)
{
    setAccessibleName(QStringLiteral("appstore_catelog_header"));

    titleLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    DFontSizeManager::instance()->bind(titleLabel, DFontSizeManager::T5, QFont::DemiBold);
    titleLabel->setForegroundRole(DPalette::TextTitle);

    subTitleLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    DFontSizeManager::instance()->bind(subTitleLabel, DFontSizeManager::T8);
    subTitleLabel->setForegroundRole(DPalette::TextTips);

    actionButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    // The labels and the button were made without a parent. They become children of this widget,
    // which then owns them, once their layouts belong to row, the layout installed on it.
    auto *texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->addWidget(titleLabel, 0, Qt::AlignLeft);
    texts->addWidget(subTitleLabel, 0, Qt::AlignLeft);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    // Stretch 1 gives the texts the spare width, which keeps the button at the right edge.
    row->addLayout(texts, 1);
    row->addWidget(actionButton, 0, Qt::AlignRight);

    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

HightLightText::HightLightText()
    : QLabel(nullptr)
    , hovered(false)
{
    // The text is drawn in the Text role, which painting sets to the highlight colour.
    setForegroundRole(QPalette::Text);
}

// Goes through the default constructor, so the text role and the hovered flag are set here too.
HightLightText::HightLightText(const QString &text)
    : HightLightText()
{
    setText(text);
}

void HightLightText::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        emit pressed();
    // Presses of the other buttons are accepted as well, so they do not travel on to the parent
    // widget.
    event->accept();
}

void HightLightText::enterEvent(QEvent *event)
{
    hovered = true;
    update();
    QLabel::enterEvent(event);
}

void HightLightText::leaveEvent(QEvent *event)
{
    hovered = false;
    update();
    QLabel::leaveEvent(event);
}

void HightLightText::paintEvent(QPaintEvent *event)
{
    // Highlight can be read from the label's own palette because only the Text role is overwritten
    // below. The disabled colour has to come from the application's palette: here the Text role
    // holds the last painted colour in all groups, Disabled included.
    QPalette pal = palette();
    const QBrush highlight = pal.brush(pal.currentColorGroup(), QPalette::Highlight);
    // A disabled link does nothing when pressed: it is drawn as plain disabled text.
    const QBrush text = !isEnabled() ? QApplication::palette(this).brush(QPalette::Disabled, QPalette::Text)
                        : hovered    ? QBrush(highlight.color().lighter(120))
                                     : highlight;
    // setPalette asks for another repaint, so calling it on every paint would never come to rest.
    // When the mouse enters, the first paint stores the lighter brush and the next one finds all
    // three groups equal and only draws.
    if (pal.brush(QPalette::Active, QPalette::Text) != text
        || pal.brush(QPalette::Inactive, QPalette::Text) != text
        || pal.brush(QPalette::Disabled, QPalette::Text) != text) {
        pal.setBrush(QPalette::All, QPalette::Text, text);
        setPalette(pal);
    }
    QLabel::paintEvent(event);
}
