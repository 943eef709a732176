#pragma once

class QWidget;

// A window that has been asked to become the active window and is not active yet. The
// window manager activates a new window right after its first frame: widgets whose colours
// follow the window's active state paint such a window with the active colours from that
// first frame, so that the activation does not change its picture.
namespace WindowActivation {
// Notes that `window` is about to be shown and asked to be activated. The note ends when
// the window becomes active, when another window takes the focus, when the window is
// hidden, or after a second without the activation (a window manager may refuse it); a
// window that is shown but was not activated is then painted again, with its inactive
// colours.
void expect(QWidget *window);

// Whether the window of `widget` is painted with the active colours: it is the active
// window, or its activation is expected.
bool paintsActive(const QWidget *widget);
} // namespace WindowActivation
