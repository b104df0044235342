#pragma once

namespace platform {

// Whether the transparent pixels of a window show what lies behind it. Not so
// on an X11 desktop without a compositing manager, where they are black.
bool translucentWindows();

} // namespace platform
