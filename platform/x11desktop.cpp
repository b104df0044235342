#include "desktop_p.h"

namespace platform {

// The X11 back end is not written yet; until it is, xcb falls back to no desktop.
Desktop *createX11Desktop()
{
    return nullptr;
}

} // namespace platform
