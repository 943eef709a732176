#pragma once

#include <QDialog>
#include <QIcon>
#include <QList>

class QAbstractButton;
class QLabel;
class QHBoxLayout;
class QVBoxLayout;

namespace Lyr {
namespace Widget {

// A message dialog in the desktop's style: a title, an optional icon and message, any
// content widgets, and a row of buttons addressed by their index. A click emits
// buttonClicked and, by default, closes the dialog; exec() returns the index of the
// clicked button, or -1 when the dialog was closed without one.
class DDialog : public QDialog
{
    Q_OBJECT
public:
    enum ButtonType { ButtonNormal, ButtonWarning, ButtonRecommend };
    Q_ENUM(ButtonType)

    explicit DDialog(QWidget *parent = nullptr);
    DDialog(const QString &title, const QString &message, QWidget *parent = nullptr);

    QString title() const;
    void setTitle(const QString &title);
    QString message() const;
    void setMessage(const QString &message);
    void setIcon(const QIcon &icon);
    void setWordWrapMessage(bool wrap);
    void setWordWrapTitle(bool wrap);

    int addButton(const QString &text, bool isDefault = false, ButtonType type = ButtonNormal);
    void addButtons(const QStringList &texts);
    // Removes every button; later buttons are numbered from 0 again.
    void clearButtons();
    int buttonCount() const;
    QAbstractButton *getButton(int index) const;
    int getButtonIndexByText(const QString &text) const;
    void setDefaultButton(int index);

    void addContent(QWidget *widget, Qt::Alignment alignment = {});
    void setOnButtonClickedClose(bool close);
    // Shows or hides the window's close button.
    void setCloseButtonVisible(bool visible);

    // The index of the last clicked button, -1 when none was clicked.
    int clickedButtonIndex() const { return m_clicked; }

public Q_SLOTS:
    int exec() override;

Q_SIGNALS:
    void buttonClicked(int index, const QString &text);

private:
    void build();
    void onClicked();

    QLabel *m_iconLabel = nullptr;
    QLabel *m_titleLabel = nullptr;
    QLabel *m_messageLabel = nullptr;
    QVBoxLayout *m_contentLayout = nullptr;
    QHBoxLayout *m_buttonLayout = nullptr;
    QList<QAbstractButton *> m_buttons;
    bool m_closeOnClick = true;
    int m_clicked = -1;
};

} // namespace Widget
} // namespace Lyr
