#include "keys.h"

#include "win32.h"

#include <X11/keysym.h>

namespace platform::x11 {

KeySym keysymForVk(unsigned vk)
{
    if (vk >= '0' && vk <= '9')
        return XK_0 + (vk - '0');
    // Lower case: the keysym the unshifted key carries.
    if (vk >= 'A' && vk <= 'Z')
        return XK_a + (vk - 'A');
    if (vk >= VK_F1 && vk <= VK_F24)
        return XK_F1 + (vk - VK_F1);
    switch (vk) {
    case VK_BACK: return XK_BackSpace;
    case VK_TAB: return XK_Tab;
    case VK_CLEAR: return XK_Clear;
    case VK_RETURN: return XK_Return;
    case VK_SHIFT: return XK_Shift_L;
    case VK_CONTROL: return XK_Control_L;
    case VK_MENU: return XK_Alt_L;
    case VK_PAUSE: return XK_Pause;
    case VK_ESCAPE: return XK_Escape;
    case VK_SPACE: return XK_space;
    case VK_PRIOR: return XK_Prior;
    case VK_NEXT: return XK_Next;
    case VK_END: return XK_End;
    case VK_HOME: return XK_Home;
    case VK_LEFT: return XK_Left;
    case VK_UP: return XK_Up;
    case VK_RIGHT: return XK_Right;
    case VK_DOWN: return XK_Down;
    case VK_PRINT: return XK_Print;
    case VK_INSERT: return XK_Insert;
    case VK_DELETE: return XK_Delete;
    case VK_MULTIPLY: return XK_KP_Multiply;
    case VK_ADD: return XK_KP_Add;
    case VK_SEPARATOR: return XK_KP_Separator;
    case VK_SUBTRACT: return XK_KP_Subtract;
    case VK_DIVIDE: return XK_KP_Divide;
    default: return NoSymbol;
    }
}

unsigned vkForKeysym(KeySym keysym)
{
    if (keysym >= XK_A && keysym <= XK_Z)
        return 'A' + unsigned(keysym - XK_A);
    switch (keysym) {
    case XK_Shift_R: return VK_SHIFT;
    case XK_Control_R: return VK_CONTROL;
    case XK_Alt_R: return VK_MENU;
    default: break;
    }
    for (unsigned vk = 1; vk < 0x100; ++vk) {
        if (keysymForVk(vk) == keysym)
            return vk;
    }
    return 0;
}

} // namespace platform::x11
