#pragma once

#include <gui/dguiapplicationhelper.h>

#include <QColor>
#include <QDomDocument>
#include <QLabel>
#include <QList>
#include <QWidget>

class QHBoxLayout;

// One star: an SVG icon whose colour follows the star's palette (window text) by
// rewriting the document's path fill and opacity.
class starContainer : public QLabel
{
    Q_OBJECT

public:
    explicit starContainer(QWidget *parent = nullptr);

    // The star picture of our resources at `path` (":/...").
    void loadSvg(const QString &path);
    bool isLoaded() const { return !svg.isEmpty(); }
    // The SVG text as it is painted (for inspection).
    QString svgText() const { return QString::fromUtf8(svg); }

Q_SIGNALS:
    void click(starContainer *star);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QString m_path;
    QByteArray svg; // the picture's text in the star's colour
};

// A row of stars showing a score; clickable rows report the clicked star.
class scoreContainer : public QWidget
{
    Q_OBJECT

public:
    scoreContainer(QWidget *parent, bool clickable, int score, int starCount);

    void setScore(int s);
    int score() const { return m_score; }
    int starCount() const { return m_starCount; }
    void setStarSize(int px);
    void setSpacing(int px);
    void setClickable(bool clickable);
    void setStarCount(int n);
    QList<starContainer *> starWidgets() const;

    // The stars are made when the row is first shown or measured: a row that is kept hidden
    // (a tile of a program without a rating) never makes them.
    void setVisible(bool visible) override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;

Q_SIGNALS:
    void starClick(int index);

public Q_SLOTS:
    void handleStar(starContainer *star);

private:
    void onThemeTypeChanged(Lyr::Gui::DGuiApplicationHelper::ColorType type);
    void createStars();
    void ensureStars() const;
    // Hidden by a call of its own (a row without a rating), not only not shown yet.
    bool isExplicitlyHidden() const;
    void colorStar(starContainer *star, bool highlighted);

    QHBoxLayout *layout;
    QList<starContainer *> stars;
    int starSize;
    int spacing;
    int m_starCount;
    int m_score;
    bool clickable;
    bool starsMade = false;
    QColor normalColor;
};
