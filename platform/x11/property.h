#pragma once

// Include after any Qt header (see errortrap.h).

#include "xptr.h"

#include <X11/Xlib.h>

#include <cstddef>

namespace platform::x11 {

// Bytes per item of a property in Xlib's client layout (format 32 items are
// longs).
int itemSize(int format);

// One read of a window property. Owns what Xlib returned until it goes.
class WindowProperty
{
public:
    // Reads up to `longs` 32-bit units from the start, of any type; 0 asks
    // only whether it exists. `remove` deletes the property once all of it
    // has been read.
    WindowProperty(Display *display, Window window, Atom property, long longs = 0, bool remove = false);

    // Whether the read succeeded and the property exists.
    bool exists() const { return m_status == Success && m_type != None; }
    Atom type() const { return m_type; }
    int format() const { return m_format; }
    unsigned long count() const { return m_count; }
    // How much was left unread, in bytes.
    unsigned long bytesAfter() const { return m_after; }
    const char *data() const { return reinterpret_cast<const char *>(m_data.get()); }
    // The size of data() in bytes.
    std::size_t size() const { return std::size_t(m_count) * std::size_t(itemSize(m_format)); }

private:
    int m_status;
    Atom m_type = None;
    int m_format = 0;
    unsigned long m_count = 0;
    unsigned long m_after = 0;
    XPtr<unsigned char> m_data;
};

} // namespace platform::x11
