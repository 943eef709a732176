#pragma once

#include <QIcon>
#include <QWidget>

class QLineEdit;

namespace Lyr {
namespace Widget {

// A search field: a line edit with a search icon and a clear button (made after the first
// paint, or when the field first gets text). The search icon is looked up after the field's
// first paint, or earlier when its owner asks (addSearchIcon).
class DSearchEdit : public QWidget
{
    Q_OBJECT

public:
    explicit DSearchEdit(QWidget *parent = nullptr);

    QLineEdit *lineEdit() const { return m_edit; }
    QString text() const;
    void setText(const QString &text);
    void clear();
    void setPlaceholderText(const QString &text);
    QString placeholderText() const;

    bool eventFilter(QObject *watched, QEvent *event) override;
    // Looks the search icon up in the icon theme and shows it, once: an owner that has the
    // time before the field's first frame calls it then, so that the frame shows the icon
    // rather than the next one.
    void addSearchIcon();
    // Makes the clear button (hidden while the field is empty), once: an owner that has the
    // time before the field's first frame calls it then, so that nothing of the field
    // changes after that frame.
    void addClearButton();

protected:
    // The search icon: the icon theme's "edit-find" unless a subclass has it at hand.
    virtual QIcon searchIcon() const;
    // Whether the icon theme may hold a clear icon of its own (a name the style asks the
    // theme for: "edit-clear-locationbar-rtl" or "-ltr", "edit-clear", or a shorter name of
    // these). When it cannot, the clear button takes the style's own picture, which the
    // style's walk through the theme would end in, without that walk. A subclass that
    // knows the theme's names answers; by default the theme is asked.
    virtual bool themeMayHaveClearIcon() const { return true; }

Q_SIGNALS:
    void textChanged(const QString &text);
    void textEdited(const QString &text);
    void returnPressed();
    void editingFinished();

private:
    QLineEdit *m_edit;
    bool m_clearButtonAdded = false;
    bool m_searchIconAdded = false;
};

} // namespace Widget
} // namespace Lyr
