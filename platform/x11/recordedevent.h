#pragma once

// Include after any Qt header (see errortrap.h).

#include "win32.h"
#include "xptr.h"

#include <X11/Xlib.h>
#include <X11/extensions/record.h>

#include <cstdint>
#include <cstring>

namespace platform::x11 {

// One core input event as the RECORD extension hands it over, in the X wire
// format (the KeyButtonPointer layout of 32 bytes): what a low-level hook
// needs of it.
struct RecordedEvent
{
    int type;      // KeyPress ... MotionNotify
    int detail;    // the key code or the button
    DWORD time;    // server time
    POINT pt;      // root coordinates
    unsigned state; // modifiers and buttons held before the event
};

// False when `length` bytes are too few for an event. Inline: it runs for
// every recorded event.
inline bool decodeRecorded(const unsigned char *wire, int length, RecordedEvent *event)
{
    constexpr int kEventSize = 32;
    if (length < kEventSize)
        return false;
    const auto field = [wire](int offset, auto value) {
        std::memcpy(&value, wire + offset, sizeof value);
        return value;
    };
    event->type = wire[0] & 0x7f; // the top bit marks a sent event
    event->detail = wire[1];
    event->time = field(4, DWORD());
    event->pt = POINT{field(20, std::int16_t()), field(22, std::int16_t())};
    event->state = field(28, std::uint16_t());
    return true;
}

// Button events of every client, their key events too when `keys` and their
// motion when `motion`.
XPtr<XRecordRange> recordedRange(bool keys, bool motion);

// Buttons that stay down until released; the wheel's (4 to 7) come as a
// press and a release at once.
constexpr bool isHeldButton(int button)
{
    return button < 32 && (button < 4 || button > 7);
}

// The message (and mouseData) of a button press or release; 0 for none: a
// wheel "release" and buttons past 9 have no Win32 counterpart.
UINT buttonMessage(int button, bool press, DWORD *mouseData);

bool isKeyMessage(UINT message);

} // namespace platform::x11
