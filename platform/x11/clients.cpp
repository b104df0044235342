#include <QX11Info>

#include "clients.h"

#include <xcb/xcb.h>

namespace platform::x11 {

bool ownedByQt(Window window)
{
    xcb_connection_t *connection = QX11Info::connection();
    if (!connection || window == None)
        return false;
    const xcb_setup_t *setup = xcb_get_setup(connection);
    return (window & ~Window(setup->resource_id_mask)) == setup->resource_id_base;
}

bool sameClient(Window a, Window b)
{
    xcb_connection_t *connection = QX11Info::connection();
    if (!connection || a == None || b == None)
        return false;
    const Window mask = xcb_get_setup(connection)->resource_id_mask;
    return (a & ~mask) == (b & ~mask);
}

} // namespace platform::x11
