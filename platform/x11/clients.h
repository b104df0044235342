#pragma once

#include <X11/Xlib.h>

namespace platform::x11 {

// The server hands every client ids that differ from the others' in the
// bits above a mask, which is the same for all of them: the owner of a
// window is known from its id alone.

// Whether the window belongs to Qt's own connection.
bool ownedByQt(Window window);
// Whether two windows belong to the same program's connection.
bool sameClient(Window a, Window b);

} // namespace platform::x11
