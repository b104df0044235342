#include "property.h"

namespace platform::x11 {

int itemSize(int format)
{
    return format == 32 ? int(sizeof(long)) : format == 16 ? int(sizeof(short)) : 1;
}

WindowProperty::WindowProperty(Display *display, Window window, Atom property, long longs, bool remove)
{
    unsigned char *data = nullptr;
    m_status = XGetWindowProperty(display, window, property, 0, longs, remove ? True : False, AnyPropertyType,
                                  &m_type, &m_format, &m_count, &m_after, &data);
    m_data.reset(data);
}

} // namespace platform::x11
