#pragma once

#include <QPixmap>
#include <QScrollBar>
#include <QStyleOptionSlider>

// A scroll bar that keeps the picture of its last paint and shows it again while nothing
// it is drawn from has changed: a list shown again with the same rows (a page of another
// category, say) does not draw its scroll bar anew.
//
// Only for the Fusion style, which draws a scroll bar from its style option alone (no
// animations), and only while the mouse neither hovers nor presses it; a picture that is
// not opaque everywhere is not kept, so that showing it gives the very pixels a paint over
// the background beneath would.
class CachedScrollBar : public QScrollBar
{
    Q_OBJECT

public:
    explicit CachedScrollBar(Qt::Orientation orientation, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool canKeepPicture() const;
    bool pictureFits(const QStyleOptionSlider &option) const;

    QPixmap m_picture;
    QStyleOptionSlider m_pictureOption;
    const QStyle *m_pictureStyle = nullptr;
    // A style whose scroll bars came out translucent.
    const QStyle *m_translucentStyle = nullptr;
};
