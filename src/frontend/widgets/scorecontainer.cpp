#include "scorecontainer.h"

#include <widget/dpalettehelper.h>

#include <QEvent>
#include <QFile>
#include <QHash>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QSvgRenderer>

using Lyr::Gui::DGuiApplicationHelper;
using Lyr::Gui::DPalette;
using Lyr::Widget::DPaletteHelper;

namespace {

const QColor kHighlightColor(QStringLiteral("#FFCC00"));

// Sets an attribute on every element of a tag name at or below `element`.
void setAttributeOnTag(QDomElement element, const QString &tagName, const QString &attribute,
                       const QString &value)
{
    if (element.tagName() == tagName)
        element.setAttribute(attribute, value);
    for (QDomElement child = element.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement())
        setAttributeOnTag(child, tagName, attribute, value);
}

// A star drawn once per colour, size and scale: every star of every tile shares these
// pictures instead of parsing its SVG text again on each paint. Few colours and sizes
// exist; the cache is emptied should it ever grow past a small bound.
QPixmap starPicture(const QByteArray &svg, const QSize &size, qreal ratio)
{
    static QHash<QByteArray, QPixmap> pictures;
    const QByteArray key = QByteArray::number(size.width()) + 'x' + QByteArray::number(size.height()) + '@'
                           + QByteArray::number(ratio) + ':' + svg;
    const auto found = pictures.constFind(key);
    if (found != pictures.constEnd())
        return found.value();
    QPixmap picture(size * ratio);
    picture.fill(Qt::transparent);
    {
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        QSvgRenderer renderer(svg);
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size * ratio)));
    }
    picture.setDevicePixelRatio(ratio);
    if (pictures.size() >= 64)
        pictures.clear();
    pictures.insert(key, picture);
    return picture;
}

// The star picture at `path` (our resources), parsed once per path.
QDomDocument parsedStar(const QString &path)
{
    static QHash<QString, QDomDocument> parsed;
    auto found = parsed.constFind(path);
    if (found == parsed.constEnd()) {
        QFile file(path); // safe-files: our ":/" star picture
        if (!file.open(QIODevice::ReadOnly))
            return QDomDocument();
        QDomDocument loaded;
        loaded.setContent(&file);
        found = parsed.insert(path, loaded);
    }
    return found.value();
}

// The text of the star at `path` with every path element given the fill and opacity
// (none: as the file has it). Every star of every tile shows one of a few colours: each
// text is made once, instead of rewriting and writing out a document per star whenever a
// tile is bound or a rating changes.
QByteArray starText(const QString &path, const QString &fill = QString(), const QString &opacity = QString())
{
    static QHash<QString, QByteArray> texts;
    const QString key = path + QLatin1Char('\n') + fill + QLatin1Char('\n') + opacity;
    const auto found = texts.constFind(key);
    if (found != texts.constEnd())
        return found.value();
    const QDomDocument parsed = parsedStar(path);
    if (parsed.isNull())
        return QByteArray();
    QDomDocument document = parsed.cloneNode(true).toDocument();
    if (!fill.isNull()) {
        const QDomElement root = document.documentElement();
        setAttributeOnTag(root, QStringLiteral("path"), QStringLiteral("fill"), fill);
        setAttributeOnTag(root, QStringLiteral("path"), QStringLiteral("opacity"), opacity);
    }
    const QByteArray text = document.toByteArray(1);
    if (texts.size() >= 64)
        texts.clear();
    texts.insert(key, text);
    return text;
}

} // namespace

starContainer::starContainer(QWidget *parent)
    : QLabel(parent)
{
}

void starContainer::loadSvg(const QString &path)
{
    const QByteArray text = starText(path);
    if (text.isEmpty())
        return;
    m_path = path;
    svg = text;
    setText(QString());
}

void starContainer::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        emit click(this);
    QLabel::mouseReleaseEvent(event);
}

void starContainer::paintEvent(QPaintEvent *event)
{
    if (isLoaded() && !size().isEmpty()) {
        QPainter painter(this);
        painter.drawPixmap(rect(), starPicture(svg, size(), devicePixelRatioF()));
    }
    QLabel::paintEvent(event);
}

void starContainer::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() != QEvent::PaletteChange || !isLoaded())
        return;
    const QColor c = palette().color(palette().currentColorGroup(), QPalette::WindowText);
    // "#" + red, green and blue of the ARGB value (its first two hex digits replaced).
    QString fill = QString::number(c.rgba(), 16);
    fill.replace(0, 2, QStringLiteral("#"));
    const QString opacity = QString::number(c.alphaF() * 2.5, 'f', 2);
    const QByteArray text = starText(m_path, fill, opacity);
    if (text == svg)
        return;
    svg = text;
    update();
}

scoreContainer::scoreContainer(QWidget *parent, bool clickable, int score, int starCount)
    : QWidget(parent)
    , layout(nullptr)
    , starSize(16)
    , spacing(4)
    , m_starCount(starCount)
    , m_score(score)
    , clickable(clickable)
{
    auto *helper = DGuiApplicationHelper::instance();
    onThemeTypeChanged(helper->themeType());

    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    layout->setAlignment(Qt::AlignLeft);

    connect(helper, &DGuiApplicationHelper::themeTypeChanged, this, &scoreContainer::onThemeTypeChanged);
}

void scoreContainer::ensureStars() const
{
    if (starsMade)
        return;
    auto *self = const_cast<scoreContainer *>(this);
    self->starsMade = true;
    self->createStars();
}

QList<starContainer *> scoreContainer::starWidgets() const
{
    ensureStars();
    return stars;
}

void scoreContainer::setVisible(bool visible)
{
    if (visible)
        ensureStars();
    QWidget::setVisible(visible);
}

bool scoreContainer::isExplicitlyHidden() const
{
    return isHidden() && testAttribute(Qt::WA_WState_ExplicitShowHide);
}

QSize scoreContainer::sizeHint() const
{
    if (!isExplicitlyHidden())
        ensureStars();
    return QWidget::sizeHint();
}

bool scoreContainer::event(QEvent *event)
{
    // Polished before it is first shown with its window.
    if (event->type() == QEvent::Polish && !isExplicitlyHidden())
        ensureStars();
    return QWidget::event(event);
}

QSize scoreContainer::minimumSizeHint() const
{
    if (!isExplicitlyHidden())
        ensureStars();
    return QWidget::minimumSizeHint();
}

void scoreContainer::onThemeTypeChanged(DGuiApplicationHelper::ColorType type)
{
    QColor color(type == DGuiApplicationHelper::LightType ? QStringLiteral("#888888")
                                                          : QStringLiteral("#ffffff"));
    color.setAlphaF(0.1);
    normalColor = color;
    for (starContainer *star : qAsConst(stars))
        colorStar(star, false);
    setScore(m_score);
}

void scoreContainer::setScore(int s)
{
    m_score = qBound(0, s, qMax(0, m_starCount));
    for (int i = 0; i < stars.size(); ++i)
        colorStar(stars.at(i), i < s);
}

void scoreContainer::setStarSize(int px)
{
    starSize = px;
    for (starContainer *star : qAsConst(stars))
        star->setFixedSize(px, px);
}

void scoreContainer::setSpacing(int px)
{
    spacing = px;
    layout->setSpacing(px);
    layout->update();
}

void scoreContainer::setClickable(bool on)
{
    clickable = on;
}

void scoreContainer::setStarCount(int n)
{
    if (n == m_starCount)
        return;
    m_starCount = n;
    for (starContainer *star : qAsConst(stars))
        delete star;
    stars.clear();
    if (starsMade)
        createStars();
}

void scoreContainer::createStars()
{
    if (m_starCount < 1)
        return;
    for (int i = 0; i < m_starCount; ++i) {
        auto *star = new starContainer(this);
        star->setAccessibleName(QStringLiteral("star_%1").arg(i + 1));
        connect(star, &starContainer::click, this, &scoreContainer::handleStar);
        stars.append(star);
        star->setFixedSize(starSize, starSize);
        star->loadSvg(QStringLiteral(":/images/star.svg"));
        colorStar(star, i < m_score);
        layout->addWidget(star);
    }
}

void scoreContainer::colorStar(starContainer *star, bool highlighted)
{
    const QColor color = highlighted ? kHighlightColor : normalColor;
    // Coloured so already (a rating is set again and again while a tile is made).
    const QPalette &current = star->palette();
    if (star->testAttribute(Qt::WA_SetPalette) && current.brush(QPalette::Active, QPalette::WindowText) == QBrush(color)
        && current.brush(QPalette::Inactive, QPalette::WindowText) == QBrush(color)
        && current.brush(QPalette::Disabled, QPalette::WindowText) == QBrush(color))
        return;
    DPalette pal = DPaletteHelper::instance()->palette(star);
    pal.setBrush(QPalette::All, QPalette::WindowText, QBrush(color));
    DPaletteHelper::instance()->setPalette(star, pal);
}

void scoreContainer::handleStar(starContainer *star)
{
    const int index = stars.indexOf(star);
    if (clickable)
        emit starClick(index);
}
