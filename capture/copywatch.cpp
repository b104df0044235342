#include "copywatch.h"

#include <QEventLoop>
#include <QLoggingCategory>

#include <algorithm>
#include <utility>

namespace {
Q_LOGGING_CATEGORY(lcCapture, "dragdict.capture")

// From Ctrl+C to the end of the wait for the copy that is looked up, and to
// the end of the watch.
constexpr DWORD copyWaitMs = 1000;
constexpr UINT lateCopyMs = 5000;

constexpr DWORD VK_C = 0x43;
} // namespace

CopyWatch *CopyWatch::s_running = nullptr;

CopyWatch::CopyWatch() = default;

CopyWatch::~CopyWatch()
{
    stop();
}

bool CopyWatch::aboutToType(HWND window)
{
    if (!m_saved) {
        m_saved = platform::saveClipboard(platform::ClipboardWriter::Keystrokes);
        if (!m_saved)
            return false;
        s_running = this;
        // Only while a watch runs: keys recorded all day would wake us for
        // each one.
        m_keyboard = SetWindowsHookExW(WH_KEYBOARD_LL, keyboardProc, GetModuleHandleW(nullptr), 0);
        m_mouse = SetWindowsHookExW(WH_MOUSE_LL, mouseProc, GetModuleHandleW(nullptr), 0);
    }
    m_typed.erase(std::remove_if(m_typed.begin(), m_typed.end(), [window](const Typed &t) { return t.window == window; }),
                  m_typed.end());
    m_typed.append({window, false});
    m_ownPresses << VK_CONTROL << VK_C;
    m_typedAt = GetTickCount();
    m_waiting = true;
    m_timer = SetTimer(nullptr, m_timer, lateCopyMs, timerProc);
    return true;
}

CopyWatch::Change CopyWatch::judge()
{
    using platform::ClipboardChange;
    if (!running() || m_givingBack)
        return Change::Nothing;

    bool ours = false;
    bool latest = false;
    bool other = false;
    bool unknown = false;
    for (int i = 0; i < m_typed.size(); ++i) {
        switch (m_saved->change(m_typed.at(i).window)) {
        case ClipboardChange::Window:
            // Two windows of one program both count.
            ours = true;
            latest = latest || i == m_typed.size() - 1;
            m_typed[i].copied = true;
            break;
        case ClipboardChange::Other:
            other = true;
            break;
        case ClipboardChange::Unknown:
            unknown = true;
            break;
        case ClipboardChange::Nothing:
        case ClipboardChange::NothingSelected: // a copy message's answer, not Ctrl+C's
            break;
        }
    }

    // Where no one can tell who wrote the clipboard, a change within the
    // wait is taken for the latest window's copy, and a later one for the
    // user's.
    if (unknown && !ours) {
        if (!inWait()) {
            stop();
            return Change::Users;
        }
        latest = true;
        m_typed.last().copied = true;
    }
    if (ours || unknown) {
        if (latest && inWait() && !m_closed) {
            m_waiting = false;
            return ours ? Change::Selection : Change::MaybeSelection;
        }
        giveBack();
        if (m_finishing && !copiesDue())
            m_finishing->quit();
        return Change::Ours;
    }
    if (other) {
        // From now on a copy of ours gives way to this one.
        m_saved = platform::saveClipboard(platform::ClipboardWriter::Keystrokes);
        if (!m_saved)
            stop(); // its owner did not hand it over (logged): nothing to give back
        return Change::Users;
    }
    return Change::Nothing;
}

void CopyWatch::giveBack()
{
    if (!m_saved)
        return;
    // Qt may report our own change at once, from inside.
    m_givingBack = true;
    m_saved->restore();
    m_givingBack = false;
}

void CopyWatch::stop()
{
    if (m_timer)
        KillTimer(nullptr, m_timer);
    if (m_keyboard)
        UnhookWindowsHookEx(m_keyboard);
    if (m_mouse)
        UnhookWindowsHookEx(m_mouse);
    m_timer = 0;
    m_keyboard = nullptr;
    m_mouse = nullptr;
    if (s_running == this)
        s_running = nullptr;
    m_saved.reset();
    m_typed.clear();
    m_ownPresses.clear();
    m_waiting = false;
    m_pressed = false;
    if (m_finishing)
        m_finishing->quit();
}

void CopyWatch::close()
{
    m_closed = true;
}

void CopyWatch::finish()
{
    close();
    if (!running() || !copiesDue())
        return;
    const DWORD left = lateCopyMs - std::min<DWORD>(GetTickCount() - m_typedAt, lateCopyMs);
    qCInfo(lcCapture).nospace() << "Ending once the window sent Ctrl+C has copied (" << left
                                << " ms at most), so that its copy does not stay on the clipboard";
    QEventLoop loop;
    m_finishing = &loop;
    loop.exec();
    m_finishing = nullptr;
}

bool CopyWatch::inWait() const
{
    return m_waiting && GetTickCount() - m_typedAt < copyWaitMs;
}

bool CopyWatch::copiesDue() const
{
    return std::any_of(m_typed.cbegin(), m_typed.cend(), [](const Typed &t) { return !t.copied; });
}

// Ours come injected, in the order we typed them; a key that another program
// injects (a key remapper, a test's xdotool) is the user's.
bool CopyWatch::ownKey(const KBDLLHOOKSTRUCT &key)
{
    if (!(key.flags & LLKHF_INJECTED) || m_ownPresses.isEmpty() || m_ownPresses.constFirst() != key.vkCode)
        return false;
    m_ownPresses.removeFirst();
    return true;
}

LRESULT CALLBACK CopyWatch::keyboardProc(int nCode, WPARAM wParam, LPARAM lParam)
{
    CopyWatch *self = s_running;
    if (nCode >= 0 && self && (wParam == WM_KEYDOWN || wParam == WM_SYSKEYDOWN)
        && !self->ownKey(*reinterpret_cast<const KBDLLHOOKSTRUCT *>(lParam)))
        emit self->ending();
    return CallNextHookEx(nullptr, nCode, wParam, lParam);
}

// Sees every pointer event while the watch runs: a couple of stores each,
// but for the press or click that ends it.
LRESULT CALLBACK CopyWatch::mouseProc(int nCode, WPARAM wParam, LPARAM lParam)
{
    CopyWatch *self = s_running;
    if (nCode < 0 || !self)
        return CallNextHookEx(nullptr, nCode, wParam, lParam);
    switch (wParam) {
    case WM_MOUSEMOVE:
        self->m_moved = true;
        break;
    case WM_LBUTTONDOWN:
        self->m_pressed = true;
        self->m_moved = false;
        break;
    case WM_LBUTTONUP:
        if (std::exchange(self->m_pressed, false) && !self->m_moved)
            emit self->ending();
        break;
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_XBUTTONDOWN:
        emit self->ending();
        break;
    default:
        break; // the wheel copies nothing
    }
    return CallNextHookEx(nullptr, nCode, wParam, lParam);
}

void CALLBACK CopyWatch::timerProc(HWND, UINT, UINT_PTR id, DWORD)
{
    KillTimer(nullptr, id);
    if (CopyWatch *self = s_running) {
        self->m_timer = 0;
        emit self->ending();
    }
}
