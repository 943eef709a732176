/*
 * Tests how an upload thumbnail is cropped, how its progress is clamped, and how its veil and
 * close button follow the upload state. Painted test pictures go in, and the results are read back
 * from pixels, getters and signal spies. Cases that need visibility or mouse clicks first show a
 * host window and wait for its exposure, while the others work without showing anything.
 */
#include <uploadedimage.h>

#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

// Upload thumbnails: states, progress bounds, retry and the close button on hover.
class TestUploadedImage : public QObject
{
    Q_OBJECT

    static QPixmap picture(int w, int h)
    {
        // A new QImage holds uninitialised pixels, so the fill has to come before the bands are
        // painted. For 300 x 100 the bands cover x below 100 and x from 200 up, leaving a blue 100
        // x 100 centre; a square picture gets none.
        QImage image(w, h, QImage::Format_ARGB32);
        image.fill(Qt::blue);
        // Red bands on the parts a centred square crop must drop.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if ((w > h && (x < (w - h) / 2 || x >= w - (w - h) / 2))
                    || (h > w && (y < (h - w) / 2 || y >= h - (h - w) / 2)))
                    image.setPixelColor(x, y, Qt::red);
        return QPixmap::fromImage(image);
    }

    static void sendHover(QWidget *w, QEvent::Type type)
    {
        // The old position (-1, -1) lies outside the widget and the new one inside, as for a
        // pointer that just entered. sendEvent delivers synchronously, so the effect can be
        // checked on return and the event can live on the stack.
        QHoverEvent e(type, QPointF(10, 10), QPointF(-1, -1));
        QCoreApplication::sendEvent(w, &e);
    }

private Q_SLOTS:
    void thumbnailsAreCroppedSquares_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("wide") << QSize(300, 100);
        QTest::newRow("tall") << QSize(100, 300);
        QTest::newRow("square") << QSize(50, 50);
    }
    void thumbnailsAreCroppedSquares()
    {
        QFETCH(QSize, size);
        const QImage thumb = UploadedImage::roundedThumbnail(picture(size.width(), size.height()), 8).toImage();
        QCOMPARE(thumb.size(), QSize(72, 72));
        QCOMPARE(thumb.pixelColor(0, 0).alpha(), 0);                 // rounded corner
        QCOMPARE(thumb.pixelColor(36, 36), QColor(Qt::blue));
        // Pure red has a blue channel of 0, so 255 shows that no band reached this edge. The tall
        // picture depends on this sample, the wide one on the sample at (2, 36).
        QCOMPARE(thumb.pixelColor(36, 2).blue(), 255);               // edges keep the centre part
        QCOMPARE(thumb.pixelColor(2, 36).blue(), 255);
    }

    void progressIsBounded_data()
    {
        QTest::addColumn<int>("percent");
        QTest::addColumn<int>("stored");
        QTest::newRow("negative") << -5 << 0;
        QTest::newRow("middle") << 40 << 40;
        QTest::newRow("over") << 150 << 100;
    }
    void progressIsBounded()
    {
        QFETCH(int, percent);
        QFETCH(int, stored);
        QWidget host;
        auto *image = new UploadedImage(picture(80, 80), &host);
        image->setUploadProgress(percent);
        QCOMPARE(image->uploadState(), int(UploadedImageHoverWidget::Uploading));
        QCOMPARE(image->uploadProgress(), stored);
        // The host is never shown, so isVisible would be false whatever the veil's state; isHidden
        // reads the veil's own flag instead.
        QVERIFY(!image->veil()->isHidden());
    }

    void closeButtonOnHoverFollowsTheState_data()
    {
        // The state travels as an int, so the enum needs no metatype registration for the data
        // table.
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("shown");
        QTest::newRow("idle") << int(UploadedImageHoverWidget::Idle) << true;
        QTest::newRow("uploading") << int(UploadedImageHoverWidget::Uploading) << false;
        QTest::newRow("failed") << int(UploadedImageHoverWidget::Failed) << true;
        QTest::newRow("finished") << int(UploadedImageHoverWidget::Finished) << false;
    }
    void closeButtonOnHoverFollowsTheState()
    {
        QFETCH(int, state);
        QFETCH(bool, shown);
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *image = new UploadedImage(picture(80, 80), &window);
        layout->addWidget(image);
        window.resize(200, 200);
        window.show();
        // isVisible and the mapped positions below mean something only once the window is shown
        // and laid out.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Idle has no branch, because a newly built image is expected to be in that state already.
        if (state == UploadedImageHoverWidget::Uploading)
            image->setUploadProgress(10);
        else if (state == UploadedImageHoverWidget::Failed)
            image->setUploadFailed();
        else if (state == UploadedImageHoverWidget::Finished)
            image->setUploadFinished();
        // setUploadFailed shows the button by itself, so it is hidden first; otherwise the failed
        // row would pass without the hover event doing anything.
        image->closeButton()->hide();
        sendHover(image, QEvent::HoverEnter);
        QCOMPARE(image->closeButton()->isVisible(), shown);
        if (shown) {
            QCOMPARE(image->closeButton()->parentWidget(), &window);
            // The button is a child of the window, so its position is compared in window
            // coordinates. With the image's top right pixel at (135, 60), the button belongs at
            // (116, 49), 11 pixels above the image's top edge.
            const QPoint corner = image->mapTo(&window, QPoint(image->width() - 1, 0));
            QCOMPARE(image->closeButton()->pos(), corner - QPoint(19, 11));
            QSignalSpy del(image, &UploadedImage::deleteImage);
            QTest::mouseClick(image->closeButton(), Qt::LeftButton);
            QCOMPARE(del.count(), 1);
        }
    }

    void failedVeilAsksForRetry()
    {
        QWidget host;
        auto *image = new UploadedImage(picture(80, 80), &host);
        host.resize(100, 100);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // The spy counts only what is emitted after its creation, and it stays in place for all
        // three clicks below.
        QSignalSpy retry(image, &UploadedImage::retry);
        image->setUploadProgress(30);
        QTest::mouseClick(image->veil(), Qt::LeftButton);
        QCOMPARE(retry.count(), 0); // uploading: nothing

        image->setUploadFailed();
        QVERIFY(image->isUploadFailed());
        QVERIFY(image->closeButton()->isVisible());
        QTest::mouseClick(image->veil(), Qt::RightButton);
        QCOMPARE(retry.count(), 0);
        QTest::mouseClick(image->veil(), Qt::LeftButton);
        QCOMPARE(retry.count(), 1);
        // Nothing in the test sets this state: the accepted click alone must move the image from
        // failed back to uploading, and drop the progress from 30 to 0.
        QCOMPARE(image->uploadState(), int(UploadedImageHoverWidget::Uploading));
        QCOMPARE(image->uploadProgress(), 0);
        QVERIFY(image->closeButton()->isHidden());

        image->setUploadFinished();
        QVERIFY(image->veil()->isHidden());
        QVERIFY(!image->isUploadFailed());
    }
};

// The moc output is included after this line because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestUploadedImage)
#include "tst_uploadedimage.moc"
