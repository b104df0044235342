#pragma once

#include "desktop.h"

namespace platform {

// Back ends behind Desktop::current(). createX11Desktop() returns null when it
// cannot connect to the X server; the caller then falls back to no desktop.
Desktop *createX11Desktop();
Desktop *createNoDesktop(const QString &why);

} // namespace platform
