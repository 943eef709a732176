#pragma once

#include <QAbstractButton>
#include <QList>
#include <QPushButton>
#include <QWidget>

class QButtonGroup;
class QHBoxLayout;

namespace Lyr {
namespace Widget {

// One segment of a DButtonBox.
class DButtonBoxButton : public QPushButton
{
    Q_OBJECT

public:
    explicit DButtonBoxButton(const QString &text, QWidget *parent = nullptr);
};

// A row of exclusive, checkable segments, addressed by the ids given with setId.
class DButtonBox : public QWidget
{
    Q_OBJECT

public:
    explicit DButtonBox(QWidget *parent = nullptr);

    // Replaces the segments; ids are their positions unless set with setId.
    void setButtonList(const QList<DButtonBoxButton *> &buttons, bool checkable);
    QList<QAbstractButton *> buttonList() const;
    void setId(QAbstractButton *button, int id);
    int id(QAbstractButton *button) const;
    QAbstractButton *button(int id) const;
    int checkedId() const;

Q_SIGNALS:
    void buttonClicked(QAbstractButton *button);

private:
    QButtonGroup *m_group;
    QHBoxLayout *m_layout;
};

} // namespace Widget
} // namespace Lyr
