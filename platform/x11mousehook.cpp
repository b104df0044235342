#include "x11mousehook.h"

#include "desktop.h"

#include <QSocketNotifier>

#include "x11util.h"

#include <X11/extensions/record.h>

#include <cstring>

namespace platform::x11 {

namespace {

constexpr int HC_ACTION = 0;

// While events keep coming they are read in batches this far apart instead
// of waking up for each: a moving pointer brings hundreds a second, and the
// wake-ups, not the events, are what costs.
constexpr int kBatchMs = 16;
constexpr WORD WHEEL_DELTA = 120;
constexpr WORD XBUTTON1 = 1;
constexpr WORD XBUTTON2 = 2;

// Offsets in a core pointer event (KeyButtonPointer layout, 32 bytes).
constexpr int kEventSize = 32;
constexpr int kTypeOffset = 0;
constexpr int kDetailOffset = 1;
constexpr int kTimeOffset = 4;
constexpr int kRootXOffset = 20;
constexpr int kRootYOffset = 22;

template<typename T>
T wireField(const unsigned char *wire, int offset)
{
    T value;
    std::memcpy(&value, wire + offset, sizeof value);
    return value;
}

constexpr DWORD highWord(int value)
{
    return DWORD(WORD(value)) << 16;
}

// The message (and mouseData) of a button press or release; 0 for none: a
// wheel "release" and buttons past 9 have no Win32 counterpart.
UINT buttonMessage(int button, bool press, DWORD *mouseData)
{
    switch (button) {
    case 1: return press ? WM_LBUTTONDOWN : WM_LBUTTONUP;
    case 2: return press ? WM_MBUTTONDOWN : WM_MBUTTONUP;
    case 3: return press ? WM_RBUTTONDOWN : WM_RBUTTONUP;
    case 4:
    case 5:
    case 6:
    case 7:
        if (!press)
            return 0;
        // Away from the user (4) and to the right (7) are positive.
        *mouseData = highWord(button == 4 || button == 7 ? WHEEL_DELTA : -WHEEL_DELTA);
        return button <= 5 ? WM_MOUSEWHEEL : WM_MOUSEHWHEEL;
    case 8:
    case 9:
        *mouseData = highWord(button == 8 ? XBUTTON1 : XBUTTON2);
        return press ? WM_XBUTTONDOWN : WM_XBUTTONUP;
    default: return 0;
    }
}

void onRecorded(XPointer closure, XRecordInterceptData *data)
{
    // Called from inside XRecordProcessReplies with the data connection
    // locked, so events are only queued here and handed out afterwards.
    if (data->category == XRecordFromServer)
        reinterpret_cast<MouseHook *>(closure)->feed(data->data, int(data->data_len) * 4);
    XRecordFreeData(data);
}

} // namespace

MouseHook::MouseHook(Display *control) : m_control(control)
{
    m_pending.reserve(256);
    m_batch.setSingleShot(true);
    m_batch.setInterval(kBatchMs);
    m_batch.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_batch, &QTimer::timeout, &m_batch, [this] { readRecorded(); });
}

MouseHook::~MouseHook()
{
    if (!m_hooks.isEmpty())
        stopRecording();
}

HHOOK MouseHook::add(HOOKPROC proc)
{
    if (m_hooks.isEmpty() && !startRecording()) {
        static bool warned = false;
        if (!warned) {
            warned = true;
            qCWarning(lcDesktop) << "The X server does not record pointer events (no RECORD extension):"
                                    " selection capture does not work";
        }
        return nullptr;
    }
    const HHOOK handle = toHandle<HHOOK>(++m_lastHandle);
    m_hooks.append({handle, proc});
    return handle;
}

bool MouseHook::remove(HHOOK hook)
{
    for (int i = 0; i < m_hooks.size(); ++i) {
        if (m_hooks.at(i).handle == hook) {
            m_hooks.remove(i);
            if (m_hooks.isEmpty())
                stopRecording();
            return true;
        }
    }
    return false;
}

bool MouseHook::lastLeftPress(DWORD *time) const
{
    *time = m_lastLeftPress;
    return m_sawLeftPress;
}

// The recorded events come on a second connection of our own: once the
// context is enabled, the server answers that connection's enable request
// with an endless stream of replies, so it can carry nothing else. Qt's
// connection must stay free, and the context is created and disabled
// through the control connection.
bool MouseHook::startRecording()
{
    // Asked plainly first: libXtst prints a line of its own for a missing
    // extension, on each attempt.
    int opcode = 0;
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    if (!XQueryExtension(m_control, "RECORD", &opcode, &eventBase, &errorBase)
        || !XRecordQueryVersion(m_control, &major, &minor))
        return false;

    m_data = XOpenDisplay(DisplayString(m_control));
    if (!m_data)
        return false;

    XRecordRange *range = XRecordAllocRange();
    if (!range) {
        stopRecording();
        return false;
    }
    range->device_events.first = ButtonPress;
    range->device_events.last = MotionNotify;
    XRecordClientSpec clients = XRecordAllClients;
    {
        ErrorTrap trap(m_control);
        m_context = XRecordCreateContext(m_control, 0, &clients, 1, &range, 1);
        if (trap.sync())
            m_context = 0;
    }
    XFree(range);

    if (!m_context || !XRecordEnableContextAsync(m_data, m_context, &onRecorded, reinterpret_cast<XPointer>(this))) {
        stopRecording();
        return false;
    }
    XFlush(m_data);

    m_notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(m_data), QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] { readRecorded(); });
    return true;
}

void MouseHook::stopRecording()
{
    if (m_notifier) {
        // A hook procedure may remove the last hook from inside the
        // notifier's own signal.
        m_notifier->setEnabled(false);
        m_notifier.release()->deleteLater();
    }
    if (m_context) {
        XRecordDisableContext(m_control, m_context);
        XRecordFreeContext(m_control, m_context);
        XSync(m_control, False);
        m_context = 0;
    }
    if (m_data) {
        // Closing reads the end of the stream; what it still brings is dropped
        // with the queue below.
        XCloseDisplay(m_data);
        m_data = nullptr;
    }
    m_batch.stop();
    m_pending.clear();
    m_next = 0;
}

void MouseHook::readRecorded()
{
    const quint64 before = m_received;
    XRecordProcessReplies(m_data);
    const bool busy = m_received != before;
    dispatchPending();
    if (!m_notifier)
        return; // a hook procedure removed the last hook
    m_notifier->setEnabled(!busy);
    if (busy)
        m_batch.start();
}

void MouseHook::feed(const unsigned char *wire, int length)
{
    ++m_received;
    if (length < kEventSize)
        return;
    const int type = wire[kTypeOffset] & 0x7f;
    Event event;
    event.mouseData = 0;
    if (type == MotionNotify) {
        event.message = WM_MOUSEMOVE;
    } else if (type == ButtonPress || type == ButtonRelease) {
        event.message = buttonMessage(wire[kDetailOffset], type == ButtonPress, &event.mouseData);
        if (!event.message)
            return;
    } else {
        return;
    }
    event.time = wireField<DWORD>(wire, kTimeOffset);
    event.pt = {wireField<std::int16_t>(wire, kRootXOffset), wireField<std::int16_t>(wire, kRootYOffset)};
    if (event.message == WM_LBUTTONDOWN) {
        m_lastLeftPress = event.time;
        m_sawLeftPress = true;
    }
    m_pending.push_back(event);
}

void MouseHook::dispatchPending()
{
    // A hook procedure that runs the event loop may bring us back here; the
    // outer loop then hands on what the inner call queued, in order.
    if (m_dispatching)
        return;
    m_dispatching = true;
    while (m_next < m_pending.size()) {
        const Event event = m_pending[m_next++];
        MSLLHOOKSTRUCT data{event.pt, event.mouseData, 0, event.time, 0};
        for (int i = 0; i < m_hooks.size(); ++i)
            m_hooks.at(i).proc(HC_ACTION, event.message, reinterpret_cast<LPARAM>(&data));
    }
    m_pending.clear();
    m_next = 0;
    m_dispatching = false;
}

} // namespace platform::x11
