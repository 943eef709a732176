#include "dsearchedit.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLineEdit>
#include <QStyle>

namespace Lyr {
namespace Widget {

DSearchEdit::DSearchEdit(QWidget *parent)
    : QWidget(parent)
    , m_edit(new QLineEdit(this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_edit);
    m_edit->setClearButtonEnabled(true);
    const QIcon searchIcon = QIcon::fromTheme(QStringLiteral("edit-find"));
    if (!searchIcon.isNull())
        m_edit->addAction(searchIcon, QLineEdit::LeadingPosition);
    setFocusProxy(m_edit);
    connect(m_edit, &QLineEdit::textChanged, this, &DSearchEdit::textChanged);
    connect(m_edit, &QLineEdit::textEdited, this, &DSearchEdit::textEdited);
    connect(m_edit, &QLineEdit::returnPressed, this, &DSearchEdit::returnPressed);
    connect(m_edit, &QLineEdit::editingFinished, this, &DSearchEdit::editingFinished);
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
