#pragma once

#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <widget/diconbutton.h>

// The veil over an uploading thumbnail: a progress bar while uploading, "Upload failed"
// after a failure (a left click then asks for a retry).
class UploadedImageHoverWidget : public QWidget
{
    Q_OBJECT

public:
    enum State { Idle = 0, Uploading = 1, Failed = 2, Finished = 3 };

    explicit UploadedImageHoverWidget(QWidget *parent = nullptr);

    int state;
    int progress;

Q_SIGNALS:
    void retry();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};

// A 72 x 72 rounded thumbnail of a picture being uploaded, with a close button on its
// top-right corner while the pointer is over it (before the upload and after a failure).
class UploadedImage : public QLabel
{
    Q_OBJECT

public:
    explicit UploadedImage(const QPixmap &picture, QWidget *parent = nullptr);
    ~UploadedImage() override;

    // Shows another picture (one decoded later, off the GUI thread).
    void setPicture(const QPixmap &picture);

    void setUploadProgress(int percent);
    void setUploadFailed();
    void setUploadFinished();
    bool isUploadFailed() const;

    int uploadState() const { return hoverWidget->state; }
    int uploadProgress() const { return hoverWidget->progress; }
    Lyr::Widget::DIconButton *closeButton() const { return deleteButton; }
    UploadedImageHoverWidget *veil() const { return hoverWidget; }

    // The picture cropped to its centred square part and rounded.
    static QPixmap roundedThumbnail(const QPixmap &picture, int radius);

Q_SIGNALS:
    void retry();
    void deleteImage();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void placeCloseButton();

    QPointer<Lyr::Widget::DIconButton> deleteButton;
    UploadedImageHoverWidget *hoverWidget;
};
