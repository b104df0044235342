#pragma once

#include <X11/X.h>

namespace platform::x11 {

// The keysym of a Win32 virtual-key code, or NoSymbol for codes we do not
// map.
KeySym keysymForVk(unsigned vk);
// The other way: the virtual-key code of a keysym, either hand's modifier
// and either case of a letter; 0 for keysyms we do not map.
unsigned vkForKeysym(KeySym keysym);

} // namespace platform::x11
