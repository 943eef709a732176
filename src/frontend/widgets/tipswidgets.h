#pragma once

#include <gui/dguiapplicationhelper.h>

#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;
namespace Lyr {
namespace Widget {
class DLabel;
}
} // namespace Lyr

// A page for an empty or failed view: a picture for the light or dark theme, a centred
// text under it and optional buttons under the text. The picture follows the theme.
class CommonTipsWidget : public QWidget
{
    Q_OBJECT

public:
    explicit CommonTipsWidget(QWidget *parent = nullptr);

    void setText(const QString &text);
    void addButton(QWidget *widget);
    // Pictures of our resources (":/...") for the light and the dark theme.
    void setIcons(const QString &lightPath, const QString &darkPath);

    QLabel *iconLabel;
    Lyr::Widget::DLabel *textLabel;
    QVBoxLayout *tipsLayout;

protected:
    QString lightIconPath;
    QString darkIconPath;

private:
    void updateIcon(Lyr::Gui::DGuiApplicationHelper::ColorType themeType);
};

// The page shown when the network cannot be reached, with a retry button.
class NetworkErrorTipsWidget : public CommonTipsWidget
{
    Q_OBJECT

public:
    explicit NetworkErrorTipsWidget(QWidget *parent = nullptr);

    QPushButton *retryButton;

Q_SIGNALS:
    void retryClicked();
};

// The page shown for an empty list of applications.
class AppListEmptyTipsWidget : public CommonTipsWidget
{
    Q_OBJECT

public:
    explicit AppListEmptyTipsWidget(QWidget *parent = nullptr);
};
