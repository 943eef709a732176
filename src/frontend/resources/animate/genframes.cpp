// Draws the 150 frames of the loading animation and the resource file that embeds them as
// ":/animate/loading_NNN.png". A frame is drawn on a 500 x 500 canvas and only its visible
// part, (150,100)-(350,350), is kept: the widget decodes a frame when it first shows it,
// and the smaller image decodes in a fifth of the time.
//   genframes <output folder>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    qputenv("QT_QPA_PLATFORM", "minimal");
    QGuiApplication app(argc, argv);
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);
    const int frames = 150;
    QFile qrc(out + QStringLiteral("/animate.qrc"));
    if (!qrc.open(QIODevice::WriteOnly))
        return 1;
    qrc.write("<RCC>\n  <qresource prefix=\"/animate\">\n");
    for (int i = 0; i < frames; ++i) {
        QImage image(500, 500, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // A wine bottle in the middle of the visible part (150,100)-(350,350) ...
        painter.setPen(QPen(QColor(0x00, 0x81, 0xFF), 6));
        painter.setBrush(Qt::NoBrush);
        QPainterPath bottle;
        bottle.moveTo(235, 130);
        bottle.lineTo(265, 130);
        bottle.lineTo(265, 190);
        bottle.cubicTo(300, 205, 305, 230, 305, 250);
        bottle.lineTo(305, 320);
        bottle.lineTo(195, 320);
        bottle.lineTo(195, 250);
        bottle.cubicTo(195, 230, 200, 205, 235, 190);
        bottle.closeSubpath();
        painter.drawPath(bottle);
        // ... filling and emptying with a wave on top.
        const qreal phase = 2 * M_PI * i / frames;
        const qreal level = 300 - 60 * (0.5 - 0.5 * qCos(phase));
        QPainterPath liquid;
        liquid.moveTo(198, 317);
        for (int x = 198; x <= 302; x += 2)
            liquid.lineTo(x, level + 4 * qSin(phase * 3 + x / 12.0));
        liquid.lineTo(302, 317);
        liquid.closeSubpath();
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0xC0, 0x20, 0x40, 200));
        painter.drawPath(liquid.intersected(bottle));
        painter.end();
        const QImage visible = image.copy(QRect(QPoint(150, 100), QPoint(350, 350)));
        const QString name = QStringLiteral("loading_%1.png").arg(i, 3, 10, QLatin1Char('0'));
        if (!visible.save(out + QLatin1Char('/') + name))
            return 1;
        qrc.write(QStringLiteral("    <file>%1</file>\n").arg(name).toUtf8());
    }
    qrc.write("  </qresource>\n</RCC>\n");
    return 0;
}
