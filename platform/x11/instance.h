#pragma once

// Include after any Qt header (see errortrap.h).

#include <X11/Xlib.h>

namespace platform::x11 {

// One dragdict per X display: a selection of its own, owned by a window of
// ours while we run, as the ICCCM's manager selections are. The server
// answers who owns it, so a running instance tells even when it is stopped;
// it lets go of it when our window or connection goes.
class InstanceClaim
{
public:
    explicit InstanceClaim(Display *display);
    ~InstanceClaim();
    InstanceClaim(const InstanceClaim &) = delete;
    InstanceClaim &operator=(const InstanceClaim &) = delete;

    // Takes the selection unless another window owns it; whether it is ours.
    bool take();

private:
    Display *m_display;
    Atom m_selection;
    Window m_window = None;
};

} // namespace platform::x11
