// Draws SVG pictures from outside through the bounded decoder (BoundedImage::decode, as the
// decode workers run it) and prints how long each takes against a small program icon:
//  - the drawing of 32,500 dashed paths (4.1 MB) that held a decoder for 25 seconds: the
//    gate refuses it, and the time shown is the gate's;
//  - families of drawings built to cost the most for their bytes (long edges filled or
//    stroked wide across the whole picture, strokes far wider than the picture, gradients
//    over the whole picture, a group repeated by <use>, text, style rules), each at
//    growing sizes up to the gate's bounds, drawn at a tile's size and at
//    BoundedImage::maxSvgSide, the largest a drawing from outside is drawn at.
// The longest decode that is not refused is the worst case one picture can hold a decode
// worker for; a refused drawing costs about what the gate's reading of it does.
//   bench_pictures [side ...]
#include "../benchfigure.h"
#include <boundedimage.h>
#include <imagefiles.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>

#include <functional>

#include <cstdio>

namespace {

const QByteArray head = "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
                        "width='1024' height='1024' viewBox='0 0 1000 1000'>\n";

// A polyline of random points, `chars` characters of path data long.
QByteArray pathData(QRandomGenerator &random, int chars)
{
    QByteArray d = "M500 500L";
    while (d.size() < chars - 8)
        d += QByteArray::number(random.bounded(1000)) + ' ' + QByteArray::number(random.bounded(1000)) + ' ';
    return d.trimmed();
}

// The drawing that held a decoder: 32,500 dashed paths, about 4.1 MB.
QByteArray dashedBomb()
{
    QRandomGenerator random(7);
    QByteArray svg = head;
    for (int i = 0; i < 32500; ++i)
        svg += "<path d='" + pathData(random, 80)
               + "' stroke='#222' stroke-width='40' fill='none' stroke-dasharray='0.01 0.01'/>\n";
    return svg + "</svg>\n";
}

// A program icon of a few KB.
QByteArray programIcon()
{
    return head
           + "<defs><linearGradient id='g' x1='0' y1='0' x2='0' y2='1'><stop offset='0' stop-color='#6cf'/>"
             "<stop offset='1' stop-color='#036'/></linearGradient></defs>\n"
             "<rect x='60' y='60' width='880' height='880' rx='160' fill='url(#g)'/>\n"
             "<circle cx='500' cy='430' r='220' fill='#fff' opacity='0.9'/>\n"
             "<path d='M260 760 C 380 600 620 600 740 760 L 740 820 L 260 820 Z' fill='#fff'/>\n"
             "<text x='500' y='930' font-size='90' text-anchor='middle' fill='#fff'>App</text>\n"
             "</svg>\n";
}

// `paths` paths sharing `chars` characters of path data, edges between random points of
// a square `span` wide in the middle of the picture, drawn with `style`.
QByteArray paths(int paths, int chars, int span, const QByteArray &style)
{
    QRandomGenerator random(1);
    QByteArray svg = head;
    for (int i = 0; i < paths; ++i) {
        QByteArray d = "M500 500L";
        while (d.size() < chars / paths - 8)
            d += QByteArray::number(500 - span / 2 + random.bounded(span)) + ' '
                 + QByteArray::number(500 - span / 2 + random.bounded(span)) + ' ';
        svg += "<path d='" + d.trimmed() + "' " + style + "/>\n";
    }
    return svg + "</svg>\n";
}

// `count` radial gradients over the whole picture, half transparent.
QByteArray gradientLayers(int count)
{
    QByteArray svg = head + "<defs><radialGradient id='r'><stop offset='0' stop-color='#f00' stop-opacity='0.5'/>"
                            "<stop offset='1' stop-color='#00f' stop-opacity='0.5'/></radialGradient></defs>\n";
    for (int i = 0; i < count; ++i)
        svg += "<rect width='1000' height='1000' fill='url(#r)' transform='rotate(" + QByteArray::number(i % 360)
               + " 500 500)'/>\n";
    return svg + "</svg>\n";
}

// A group of eight wide-stroked paths drawn again by <use> `copies` times, each copy turned
// (past the path data bound once the copies hold more than it).
QByteArray repeatedGroup(int copies)
{
    QRandomGenerator random(3);
    const int each = 200;
    QByteArray svg = head + "<defs><g id='g'>";
    for (int i = 0; i < 8; ++i) {
        QByteArray d = "M500 500L";
        while (d.size() < each)
            d += QByteArray::number(random.bounded(1000)) + ' ' + QByteArray::number(random.bounded(1000)) + ' ';
        svg += "<path d='" + d.trimmed() + "' stroke='#543' stroke-width='120' stroke-linejoin='round' fill='#8a4'/>";
    }
    svg += "</g></defs>\n";
    for (int i = 0; i < copies; ++i)
        svg += "<use xlink:href='#g' transform='rotate(" + QByteArray::number(i) + " 500 500)'/>\n";
    return svg + "</svg>\n";
}

// `chars` characters of large, turned, stroked text.
QByteArray longText(int chars)
{
    QByteArray svg = head;
    const int lines = 16;
    for (int i = 0; i < lines; ++i)
        svg += "<text x='0' y='" + QByteArray::number(60 * i) + "' font-size='400' transform='rotate("
               + QByteArray::number(i * 7) + " 500 500)' stroke='#000' stroke-width='9'>"
               + QByteArray(chars / lines, 'W') + "</text>\n";
    return svg + "</svg>\n";
}

// The most style rules, each matched against each of `elements` elements.
QByteArray styleRules(int elements)
{
    QByteArray svg = head + "<style>";
    const int rules = ImageFiles::maxSvgStyleRules;
    const int ruleBytes = ImageFiles::maxSvgStyleBytes / rules - 2;
    for (int i = 0; i < rules; ++i) {
        QByteArray rule = "g > rect[x='" + QByteArray::number(i) + "'], *:first-child{fill:#"
                          + QByteArray::number(100 + i) + "}";
        svg += rule.leftJustified(ruleBytes, ' ');
    }
    svg += "</style><g>\n";
    for (int i = 0; i < elements; ++i)
        svg += "<rect x='" + QByteArray::number(i % 1000) + "' width='10' height='10'/>\n";
    return svg + "</g></svg>\n";
}

// Drawings of one kind, at growing sizes.
struct Family {
    const char *name;
    std::function<QByteArray(int)> make;
    QList<int> sizes;
};

double decodeMs(const QByteArray &bytes, int side, bool *drawn)
{
    QElapsedTimer timer;
    timer.start();
    const QImage image = BoundedImage::decode(bytes, QSize(side, side));
    const double ms = timer.nsecsElapsed() / 1e6;
    *drawn = !image.isNull();
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QList<int> sides;
    for (const QString &arg : app.arguments().mid(1))
        sides << arg.toInt();
    if (sides.isEmpty())
        sides = {64, BoundedImage::maxSvgSide};

    const int pathData = int(ImageFiles::maxSvgPathData);
    const QList<int> dataSizes = {1000, 2000, 4000, 8000, 16000, 32000, pathData - 64};
    const QByteArray round = " stroke-linejoin='round' stroke-linecap='round'";
    const QList<Family> families = {
        {"long edges, filled, 1 path", [](int n) { return paths(1, n, 1000, "fill='#123'"); }, dataSizes},
        {"long edges, filled, 20 paths", [](int n) { return paths(20, n, 1000, "fill='#123'"); }, dataSizes},
        {"long edges, stroked 60 wide", [round](int n) { return paths(1, n, 1000, "fill='none' stroke='#000' stroke-width='60'" + round); }, dataSizes},
        {"long edges, stroked 600 wide", [round](int n) { return paths(1, n, 1000, "fill='none' stroke='#000' stroke-width='600'" + round); }, dataSizes},
        {"short edges, stroked 600 wide", [round](int n) { return paths(1, n, 100, "fill='none' stroke='#000' stroke-width='600'" + round); }, dataSizes},
        {"strokes 20000 wide", [round](int n) { return paths(20, n, 1000, "fill='#123' stroke='#000' stroke-width='20000'" + round); }, dataSizes},
        {"gradient layers", gradientLayers, {50, 100, 200, 400, 800, ImageFiles::maxSvgElements - 8}},
        {"group repeated by <use>", repeatedGroup, {10, 25, 50, 100, ImageFiles::maxSvgElements / 10 - 4}},
        {"text", longText, {64, 128, 256, 512, ImageFiles::maxSvgText}},
        {"style rules", styleRules, {100, 500, ImageFiles::maxSvgElements - 8}},
    };
    const QByteArray icon = programIcon();
    const QByteArray bomb = dashedBomb();
    for (const int side : sides) {
        std::printf("== drawn at %dx%d\n", side, side);
        BenchFigure baseline;
        bool drawn = false;
        for (int round = 0; round <= benchRounds(); ++round) {
            const double ms = decodeMs(icon, side, &drawn);
            if (round > 0)
                baseline.add(drawn ? ms : -1);
        }
        std::printf("%-34s %8d bytes  %s\n", "program icon (baseline)", icon.size(), baseline.text().constData());
        BenchFigure refusal;
        for (int round = 0; round <= benchRounds(); ++round) {
            const double ms = decodeMs(bomb, side, &drawn);
            if (round > 0)
                refusal.add(drawn ? -1 : ms);
        }
        std::printf("%-34s %8d bytes  refused %s\n", "32,500 dashed paths (4.1 MB)", bomb.size(),
                    refusal.text().constData());
        double worst = 0;
        QByteArray worstName;
        for (const Family &family : families) {
            QByteArray verdicts;
            double longest = 0;
            for (const int size : family.sizes) {
                const QByteArray bytes = family.make(size);
                bool accepted = false;
                double ms = 0;
                for (int round = 0; round < 3; ++round)
                    ms = qMax(ms, decodeMs(bytes, side, &accepted));
                verdicts += accepted ? QByteArray::number(ms, 'f', 1) + " " : QByteArray("refused ");
                if (accepted && ms > longest)
                    longest = ms;
            }
            std::printf("%-34s %s\n", family.name, verdicts.constData());
            if (longest > worst) {
                worst = longest;
                worstName = family.name;
            }
        }
        std::printf("longest drawing let through at %d: %.1f ms (%s), %.0f x the program icon\n\n", side, worst,
                    worstName.constData(), worst / baseline.median());
    }
    return 0;
}
