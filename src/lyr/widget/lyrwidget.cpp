// Anchor of the lyrwidget library.
namespace Lyr {
int lyrwidgetAnchor() { return 0; }
}
