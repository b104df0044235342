#include "errortrap.h"

namespace platform::x11 {

namespace {
ErrorTrap *s_innermost = nullptr;
} // namespace

ErrorTrap::ErrorTrap(Display *display)
    : m_display(display), m_outer(s_innermost), m_previous(XSetErrorHandler(&ErrorTrap::handle))
{
    s_innermost = this;
}

ErrorTrap::~ErrorTrap()
{
    XSync(m_display, False);
    s_innermost = m_outer;
    XSetErrorHandler(m_previous);
}

int ErrorTrap::sync()
{
    XSync(m_display, False);
    return m_error;
}

int ErrorTrap::handle(Display *display, XErrorEvent *error)
{
    for (ErrorTrap *trap = s_innermost; trap; trap = trap->m_outer) {
        if (trap->m_display == display) {
            if (!trap->m_error)
                trap->m_error = error->error_code;
            return 0;
        }
    }
    // Not ours: the outermost trap remembers what was installed before any.
    ErrorTrap *outermost = s_innermost;
    while (outermost->m_outer)
        outermost = outermost->m_outer;
    return outermost->m_previous ? outermost->m_previous(display, error) : 0;
}

} // namespace platform::x11
