#include "frame.h"

#include <QtGlobal>

#ifndef Q_OS_WIN
#include "desktop.h"
#endif

namespace platform {

bool pressedOnWindowFrame()
{
#ifdef Q_OS_WIN
    // The system draws the frame as part of the window: the copy message
    // goes to the window, which tells what it holds.
    return false;
#else
    return Desktop::current()->pressedOnWindowFrame();
#endif
}

} // namespace platform
