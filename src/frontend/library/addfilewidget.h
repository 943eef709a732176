#pragma once

#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <widget/diconbutton.h>

namespace Lyr {
namespace Widget {
class DLabel;
class DSpinner;
} // namespace Widget
} // namespace Lyr

// The 128 x 128 tile of a chosen file or folder: its rounded icon, its name, and a round
// delete badge on the tile's top-right corner. The badge lives in the tile's window so
// that it can overlap the corner; it follows the tile at every repaint and is visible
// exactly while the tile is.
class FileIconWidget : public QWidget
{
    Q_OBJECT

public:
    // The badge starts as a child of badgeParent (when that is a widget).
    explicit FileIconWidget(QObject *badgeParent, QWidget *parent = nullptr);
    ~FileIconWidget() override;

    void setFile(const QPixmap &pixmap, const QString &text);

    // The source scaled to cover 46 x 56 and cut from its middle, corners rounded.
    static QPixmap roundedPixmap(const QPixmap &source, int radius);

    Lyr::Widget::DIconButton *deleteBadge() const { return m_badge; }
    Lyr::Widget::DLabel *iconLabel() const { return m_iconLabel; }
    Lyr::Widget::DLabel *nameLabel() const { return m_nameLabel; }

Q_SIGNALS:
    void deleteFile();
    void checkFileValid();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void updateCloseButtonPosition();

    QPointer<Lyr::Widget::DIconButton> m_badge;
    Lyr::Widget::DLabel *m_iconLabel;
    Lyr::Widget::DLabel *m_nameLabel;
};

// The chosen-file tile with its status line: each new item starts a check that looks at
// the item (a spinner and "checking" while it runs), then says whether it is valid.
class AddFileWidget : public QWidget
{
    Q_OBJECT

public:
    enum CheckState { Idle, Checking, Valid, Invalid };
    Q_ENUM(CheckState)

    explicit AddFileWidget(QWidget *parent = nullptr);

    // The item on disk that the next check looks at (the shown text may be its name only).
    void setCheckPath(const QString &path) { m_checkPath = path; }
    QString checkPath() const { return m_checkPath; }
    void setFile(const QPixmap &pixmap, const QString &text);

    CheckState checkState() const { return m_state; }
    FileIconWidget *iconTile() const { return m_iconTile; }
    Lyr::Widget::DLabel *statusLabel() const { return m_statusLabel; }
    Lyr::Widget::DSpinner *spinner() const { return m_spinner; }

Q_SIGNALS:
    void deleteFile();
    // A check has ended; the status line shows its result.
    void checkFinished(bool valid);

private:
    void startFileCheck();

    FileIconWidget *m_iconTile;
    Lyr::Widget::DLabel *m_statusLabel;
    Lyr::Widget::DSpinner *m_spinner;
    QString m_checkPath;
    CheckState m_state = Idle;
};
