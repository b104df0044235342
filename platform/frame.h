#pragma once

namespace platform {

// Whether the left button's last press landed on a window manager's frame (a
// title bar, a border) outside the window it holds: a drag from there moves
// or resizes the window and selects nothing. As of the press, though the
// frame moves with the drag. False where the desktop cannot tell.
bool pressedOnWindowFrame();

} // namespace platform
