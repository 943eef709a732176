// The main window's title bar shadow: the picture of Qt's own drop shadow, with the blur
// kept between repaints and made again when what the title bar shows changes.

#include <widget/dmainwindow.h>
#include <widget/dshadoweffect.h>
#include <widget/dtitlebar.h>

#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QtTest>

using Lyr::Widget::DMainWindow;
using Lyr::Widget::DShadowEffect;

namespace {

// The largest difference of one channel between two pictures of one size.
int maxDifference(const QImage &a, const QImage &b)
{
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    if (x.size() != y.size())
        return 256;
    int most = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            most = qMax(most, qAbs(qRed(p[col]) - qRed(q[col])));
            most = qMax(most, qAbs(qGreen(p[col]) - qGreen(q[col])));
            most = qMax(most, qAbs(qBlue(p[col]) - qBlue(q[col])));
            most = qMax(most, qAbs(qAlpha(p[col]) - qAlpha(q[col])));
        }
    }
    return most;
}

void configure(QGraphicsDropShadowEffect *effect, qreal radius, QPointF offset, QColor color)
{
    effect->setBlurRadius(radius);
    effect->setOffset(offset);
    effect->setColor(color);
}

} // namespace

class TestLyrShadow : public QObject
{
    Q_OBJECT
private slots:
    void sameAsQtShadow_data();
    void sameAsQtShadow();
};

void TestLyrShadow::sameAsQtShadow_data()
{
    QTest::addColumn<qreal>("radius");
    QTest::addColumn<QPointF>("offset");
    QTest::addColumn<QColor>("color");
    QTest::newRow("the main window's") << qreal(12) << QPointF(0, 2) << QColor(0, 0, 0, 40);
    QTest::newRow("strong, offset both ways") << qreal(5) << QPointF(3, 4) << QColor(200, 0, 0, 220);
}

void TestLyrShadow::sameAsQtShadow()
{
    QFETCH(qreal, radius);
    QFETCH(QPointF, offset);
    QFETCH(QColor, color);

    // Two like windows: one with the kept shadow, one with Qt's.
    DMainWindow ours;
    DMainWindow theirs;
    for (DMainWindow *window : {&ours, &theirs}) {
        auto *content = new QWidget;
        content->setAutoFillBackground(true);
        QPalette palette = content->palette();
        palette.setColor(QPalette::Window, QColor(250, 250, 240));
        content->setPalette(palette);
        window->setCentralWidget(content);
        window->setWindowTitle(QStringLiteral("Vexaria"));
        window->resize(480, 200);
    }
    ours.setTitlebarShadowEnabled(true);
    QVERIFY(ours.titlebarShadowEnabled());
    auto *kept = qobject_cast<DShadowEffect *>(ours.titlebar()->graphicsEffect());
    QVERIFY(kept);
    configure(kept, radius, offset, color);
    auto *qt = new QGraphicsDropShadowEffect;
    configure(qt, radius, offset, color);
    theirs.titlebar()->setGraphicsEffect(qt);

    const QImage first = ours.grab().toImage();
    const int blurs = kept->blurCount();
    QVERIFY(blurs > 0);
    // A repaint of the same title bar copies the kept shadow: no blur, the same picture.
    QCOMPARE(maxDifference(ours.grab().toImage(), first), 0);
    QCOMPARE(kept->blurCount(), blurs);
    const QImage qtFirst = theirs.grab().toImage();
    QVERIFY2(maxDifference(first, qtFirst) <= 1, "the kept shadow differs from Qt's");

    // What the title bar shows changes its shadow: the kept one is made again.
    for (DMainWindow *window : {&ours, &theirs})
        window->setWindowTitle(QStringLiteral("A much longer title for the same window"));
    const QImage qtSecond = theirs.grab().toImage();
    QVERIFY(maxDifference(qtFirst, qtSecond) > 1);
    QVERIFY2(maxDifference(ours.grab().toImage(), qtSecond) <= 1, "a shadow of the title before was kept");

    // So does a change of the shadow's own colour.
    const QColor other(0, 90, 0, 160);
    kept->setColor(other);
    qt->setColor(other);
    QVERIFY2(maxDifference(ours.grab().toImage(), theirs.grab().toImage()) <= 1, "the old colour was kept");
}

QTEST_MAIN(TestLyrShadow)
#include "tst_lyrshadow.moc"
