#pragma once

#include <QPoint>
#include <QSize>

#include <optional>

namespace platform {

// Where a new top-level window of `size` that has no position of its own
// shows on Windows: centred on the available area (the screen less its
// taskbars and panels) of the primary screen. Empty where the system puts it
// there by itself. An X11 server leaves such a window at the top left, and
// no window manager places one that bypasses it, as popups and the on/off
// indicator do.
std::optional<QPoint> newWindowPosition(QSize size);

} // namespace platform
