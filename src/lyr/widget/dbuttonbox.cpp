/*
 * Lays buttons side by side without gaps and leaves selection and ids to a QButtonGroup, whose
 * click signal it passes on as its own. setButtonList fills the layout and the group together;
 * lookups ask only the group.
 */
#include "dbuttonbox.h"

#include <QButtonGroup>
#include <QHBoxLayout>

namespace Lyr {
namespace Widget {

DButtonBoxButton::DButtonBoxButton(const QString &text, QWidget *parent)
    : QPushButton(text, parent)
{
    setFocusPolicy(Qt::NoFocus);
}

DButtonBox::DButtonBox(QWidget *parent)
    : QWidget(parent)
    , m_group(new QButtonGroup(this))
    , m_layout(new QHBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_group->setExclusive(true);
    connect(m_group, QOverload<QAbstractButton *>::of(&QButtonGroup::buttonClicked), this,
            &DButtonBox::buttonClicked);
}

void DButtonBox::setButtonList(const QList<DButtonBoxButton *> &buttons, bool checkable)
{
    // buttons() returns a copy, so removing members does not disturb the loop. Deletion waits for
    // the event loop, so a current segment must not appear in the new list.
    for (QAbstractButton *old : m_group->buttons()) {
        m_group->removeButton(old);
        old->deleteLater();
    }
    int position = 0;
    for (DButtonBoxButton *button : buttons) {
        button->setCheckable(checkable);
        m_layout->addWidget(button);
        m_group->addButton(button, position++);
    }
}

QList<QAbstractButton *> DButtonBox::buttonList() const
{
    return m_group->buttons();
}

void DButtonBox::setId(QAbstractButton *button, int id)
{
    m_group->setId(button, id);
}

int DButtonBox::id(QAbstractButton *button) const
{
    return m_group->id(button);
}

QAbstractButton *DButtonBox::button(int id) const
{
    return m_group->button(id);
}

// Gives -1 while nothing is checked, as with segments that are not checkable.
int DButtonBox::checkedId() const
{
    return m_group->checkedId();
}

} // namespace Widget
} // namespace Lyr
