#pragma once

#include <QWidget>

class AppLocalView;
class CommonTipsWidget;
class PageHeaderWidget;
class QPushButton;

// The My Apps page while the library holds no program: a header, a picture with a hint,
// and the buttons "Add App" (the page's own file dialog) and "Quick Start" (the help
// manual). Fixed at construction; it keeps no data.
class DefaultAppsWidget : public QWidget
{
    Q_OBJECT

public:
    DefaultAppsWidget(AppLocalView *owner, QWidget *parent = nullptr);

    QPushButton *addButton() const { return m_addButton; }
    QPushButton *quickStartButton() const { return m_quickStartButton; }
    PageHeaderWidget *header() const { return m_header; }
    CommonTipsWidget *tips() const { return m_tips; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QPushButton *m_addButton;
    QPushButton *m_quickStartButton;
    AppLocalView *m_owner;
    PageHeaderWidget *m_header;
    CommonTipsWidget *m_tips;
};
