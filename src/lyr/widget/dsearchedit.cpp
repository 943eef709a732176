#include "dsearchedit.h"

#include "dfirstpaint.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QLineEdit>
#include <QStyle>
#include <QTimer>

namespace Lyr {
namespace Widget {

DSearchEdit::DSearchEdit(QWidget *parent)
    : QWidget(parent)
    , m_edit(new QLineEdit(this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_edit);
    // The clear button shows only while there is text, and making it costs as much as the
    // rest of the field: it is made once the field has been painted, or at once when the
    // field gets text before that.
    m_edit->installEventFilter(this);
    connect(m_edit, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (!text.isEmpty())
            addClearButton();
    });
    // The search icon is looked up in the icon theme (thousands of file checks for a name
    // the theme lacks) right after the field's first paint, not before it.
    callAfterFirstPaint(m_edit, this, [this] { addSearchIcon(); });
    setFocusProxy(m_edit);
    connect(m_edit, &QLineEdit::textChanged, this, &DSearchEdit::textChanged);
    connect(m_edit, &QLineEdit::textEdited, this, &DSearchEdit::textEdited);
    connect(m_edit, &QLineEdit::returnPressed, this, &DSearchEdit::returnPressed);
    connect(m_edit, &QLineEdit::editingFinished, this, &DSearchEdit::editingFinished);
}

void DSearchEdit::addSearchIcon()
{
    if (m_searchIconAdded)
        return;
    m_searchIconAdded = true;
    const QIcon icon = searchIcon();
    if (!icon.isNull()) {
        m_edit->addAction(icon, QLineEdit::LeadingPosition);
        // The field keeps the text position it had before the icon took its place until
        // its cursor is set: the hint was drawn from under the icon, its start cut off.
        m_edit->setCursorPosition(0);
    }
}

void DSearchEdit::addClearButton()
{
    if (m_clearButtonAdded)
        return;
    m_clearButtonAdded = true;
    m_edit->removeEventFilter(this);
    if (themeMayHaveClearIcon()) {
        m_edit->setClearButtonEnabled(true);
        return;
    }
    // The style asks the icon theme for its clear icon only in a program that follows the
    // desktop's settings; without them it gives its own picture at once.
    const bool desktopAware = QApplication::desktopSettingsAware();
    QApplication::setDesktopSettingsAware(false);
    m_edit->setClearButtonEnabled(true);
    QApplication::setDesktopSettingsAware(desktopAware);
}

QIcon DSearchEdit::searchIcon() const
{
    return QIcon::fromTheme(QStringLiteral("edit-find"));
}

bool DSearchEdit::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_edit && event->type() == QEvent::Paint && !m_clearButtonAdded)
        QTimer::singleShot(0, this, &DSearchEdit::addClearButton);
    return QWidget::eventFilter(watched, event);
}

QString DSearchEdit::text() const
{
    return m_edit->text();
}

void DSearchEdit::setText(const QString &text)
{
    m_edit->setText(text);
}

void DSearchEdit::clear()
{
    m_edit->clear();
}

void DSearchEdit::setPlaceholderText(const QString &text)
{
    m_edit->setPlaceholderText(text);
}

QString DSearchEdit::placeholderText() const
{
    return m_edit->placeholderText();
}

} // namespace Widget
} // namespace Lyr
