#include "translucency.h"

#include <QtGlobal>

#ifndef Q_OS_WIN
#include "desktop.h"
#endif

namespace platform {

bool translucentWindows()
{
#ifdef Q_OS_WIN
    // Layered windows blend on every Windows desktop.
    return true;
#else
    return Desktop::current()->translucentWindows();
#endif
}

} // namespace platform
