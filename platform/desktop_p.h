#pragma once

#include "desktop.h"

namespace platform {

// Back ends behind Desktop::current(). createX11Desktop() returns null when
// the X server lacks what it needs; the caller then falls back to no desktop.
Desktop *createX11Desktop();
Desktop *createNoDesktop(const QString &why);

} // namespace platform
