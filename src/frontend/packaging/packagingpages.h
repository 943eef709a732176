#pragma once

#include <widgets/packagingprogresswidget.h>

#include <QWidget>

class DetailControlButton;
class LogsWidget;
class QLabel;
namespace Lyr {
namespace Widget {
class DCommandLinkButton;
class DLabel;
class DSpinner;
class DSuggestButton;
}
} // namespace Lyr

// The four pages of the packaging dialog. They show state and report clicks.

class ShowPackagingLogWidget : public QWidget
{
    Q_OBJECT

public:
    explicit ShowPackagingLogWidget(QWidget *parent = nullptr);

    void appendLog(const QString &text);
    void setTitle(const QString &text);
    void setFinished(bool success);
    void saveLog(const QString &filePath);

    Lyr::Widget::DSpinner *spinner;
    QLabel *titleLabel;
    DetailControlButton *detailButton;
    LogsWidget *logView;

Q_SIGNALS:
    void shrinkLogs();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // The heading on one line where the page has room for it, else wrapped to the room.
    void fitTitle();
};

class ShowPackageDoneWidget : public QWidget
{
    Q_OBJECT

public:
    explicit ShowPackageDoneWidget(QWidget *parent = nullptr);

    void setPackageInfo(const QString &name, const QString &version, const QString &logDir);
    // Names the packages built (one for each architecture chosen) under the title.
    void setBuiltPackages(const QStringList &paths);
    // The package of that name and version in the folder: the newest file named exactly
    // NAME_VERSION_ARCH.deb (a package of version 1.0.1 is not one of version 1.0).
    static QString findPackage(const QString &folder, const QString &name, const QString &version);

    QLabel *titleLabel;
    QLabel *builtLabel;
    Lyr::Widget::DCommandLinkButton *savedPathButton;
    DetailControlButton *detailButton;
    Lyr::Widget::DSuggestButton *viewButton;

public Q_SLOTS:
    void slotShowSavedDeb();
    void slotSetDebSavePath();

Q_SIGNALS:
    void showLogs();

private:
    QString m_name;
    QString m_version;
    QString m_logDir;
};

class ShowPackageFailedWidget : public QWidget
{
    Q_OBJECT

public:
    explicit ShowPackageFailedWidget(QWidget *parent = nullptr);

    void setPackageInfo(const QString &name, const QString &version, const QString &logDir);
    // The reason shown under the title, when the run ended before the packager could say.
    void setReason(const QString &reason);

    QLabel *titleLabel;
    Lyr::Widget::DLabel *tipLabel;
    DetailControlButton *detailButton;

Q_SIGNALS:
    void showLogs();

private:
    QString m_name;
    QString m_version;
    QString m_logDir;
};
