// Anchor of the lyrcore library until it has sources of its own.
namespace Lyr {
int lyrcoreAnchor() { return 0; }
}
