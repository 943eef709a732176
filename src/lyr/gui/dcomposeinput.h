#pragma once

namespace Lyr {
namespace Gui {

// Qt's compose input context (input module "compose", Qt's choice on X when QT_IM_MODULE
// names none) reads the locale's Compose file, some 10 ms, at the first key press that
// reaches a text field, so the user's first typed key waits for it. This has the context
// read it before any key: as soon as an object that takes text input has the focus (at
// once if one has it), after the events waiting then, among them the repaint of the focus
// change. The context gets one Shift press, a key a compose table ignores: no text is
// inserted, no widget receives an event, and the keyboard's modifiers stay as they are.
// Nothing is done under another input module (ibus, fcitx, ...), nor once a key or
// composed text has reached a text field (the context has read its table then).
// Returns whether the read is arranged: false under another module, without a compose
// context, or when it was arranged before in this process. Call from the GUI thread once
// the application object exists.
bool preloadComposeTable();

} // namespace Gui
} // namespace Lyr
