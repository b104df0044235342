#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QPoint>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>

#include <QMetaObject>
#include <QObject>

#include "desktop.h"

namespace fakes {

// One call into the desktop back end, with its arguments as numbers
// (windows and hooks by their handle value).
struct Call
{
    QByteArray what;
    QList<qint64> args;
};
bool operator==(const Call &a, const Call &b);
// Lets QCOMPARE print calls.
char *toString(const Call &call);

// A desktop of scripted windows that records every call the capture code
// makes. Installs itself as the back end in use for its lifetime.
class FakeDesktop final : public platform::Desktop
{
public:
    // SelectsNothing: the window's program publishes its selection, and the
    // drag selected nothing there; a platform that tells writers says so.
    enum class OnCopy { PutText, Empty, PutNonText, Nothing, SelectsNothing };
    enum class OnCtrlC { PutText, Nothing };

    struct Window
    {
        QRect rect;
        OnCopy onCopy = OnCopy::Nothing;
        QString copyText;
        OnCtrlC onCtrlC = OnCtrlC::Nothing;
        QString ctrlCText;
        // Negative: Ctrl+C copies at once, inside the key event. Otherwise
        // the copy lands that many milliseconds later on the desktop's clock.
        int ctrlCDelayMs = -1;
        // With a window manager's frame (title bar, borders) around `rect`:
        // the two together. A press there is on the frame, and the window
        // is found there as below a frame on X11.
        QRect frame;
    };

    FakeDesktop();
    ~FakeDesktop() override;

    // The window added last is on top.
    HWND addWindow(const Window &window);
    static qint64 id(const void *handle) { return qint64(reinterpret_cast<quintptr>(handle)); }

    QList<Call> calls;
    QList<Call> callsOf(const QByteArray &what) const;

    bool failMouseHook = false;
    bool failHotKey = false;
    bool translucent = true;
    // Whether clipboard snapshots tell who wrote the clipboard since, as on
    // X11: a scripted window's copies are that window's, any other change
    // another program's. Otherwise they cannot tell, as where the writer is
    // not known.
    bool tellsWriters = false;
    // The window that made each change of the clipboard so far; null for a
    // change made by anyone else.
    const QList<HWND> &clipboardWriters() const { return m_writers; }
    bool hookInstalled() const { return !m_hooks.isEmpty(); }
    bool keyboardHookInstalled() const { return !m_keyboardHooks.isEmpty(); }
    // The windows whose copy message found nothing selected, in order.
    const QList<HWND> &nothingSelected() const { return m_nothingSelected; }
    // How many times the capture code read the clipboard's text.
    int clipboardReads = 0;

    // Through every mouse hook procedure, the most recently installed first,
    // as the desktop would; false (and nothing happens) when none is
    // installed. `result` is the first one's.
    bool mouseEvent(UINT message, QPoint pt, int nCode = 0, LRESULT *result = nullptr);
    bool drag(QPoint from, QPoint to);
    bool click(QPoint at);
    // A key pressed or released by the user (LLKHF_INJECTED in `flags` for
    // one that a program sent), through every keyboard hook procedure; false
    // when none is installed. keybdEvent() sends its keys through them too,
    // injected, with their extra info.
    bool keyEvent(UINT message, BYTE vk, DWORD flags = 0);

    // The desktop's clock: GetTickCount, SetTimer's timers and the windows'
    // late copies run on it, and it moves only when a test advances it. Due
    // timers and copies run in the order of their times, each with the clock
    // at its own time.
    void advance(int ms);

    // A native message as Qt's Windows event loop hands it to the
    // application's native event filters; true when a filter took it.
    static bool deliverMessage(UINT message, WPARAM wParam, LPARAM lParam,
                               const QByteArray &eventType = "windows_generic_MSG");
    static bool deliverHotKey(UINT modifiers, UINT vk, WPARAM id = 0);

    HHOOK setMouseHook(HOOKPROC proc) override;
    HHOOK setKeyboardHook(HOOKPROC proc) override;
    bool removeHook(HHOOK hook) override;
    HWND windowFromPoint(POINT point) override;
    bool pressedOnWindowFrame() override { return m_pressOnFrame; }
    LRESULT sendMessage(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) override;
    bool setForegroundWindow(HWND window) override;
    void keybdEvent(BYTE vk, BYTE scan, DWORD flags, ULONG_PTR extraInfo) override;
    bool registerHotKey(HWND window, int id, UINT modifiers, UINT vk) override;
    bool unregisterHotKey(HWND window, int id) override;
    bool translucentWindows() override { return translucent; }
    QString clipboardText() override;
    std::unique_ptr<platform::ClipboardSnapshot> saveClipboard(platform::ClipboardWriter writer) override;
    UINT_PTR setTimer(UINT_PTR id, UINT elapseMs, TIMERPROC proc) override;
    bool killTimer(UINT_PTR id) override;
    DWORD tickCount() override { return DWORD(m_now); }

private:
    struct Scheduled
    {
        qint64 at;
        UINT_PTR timer; // 0 for a late copy
        UINT interval;
        std::function<void()> run;
    };

    const Window *window(HWND handle) const;
    // The topmost window at the point, frame included; null for none.
    HWND windowAt(QPoint point, bool *onFrame = nullptr) const;
    bool deliverKey(UINT message, BYTE vk, DWORD flags, ULONG_PTR extraInfo);
    // Writes the clipboard as `writer` does.
    void writeClipboard(HWND writer, const std::function<void()> &write);
    void record(const char *what, QList<qint64> args) { calls.append({what, std::move(args)}); }

    QList<Window> m_windows;
    QMap<quintptr, HOOKPROC> m_hooks;
    QMap<quintptr, HOOKPROC> m_keyboardHooks;
    quintptr m_nextHook = 0x100;
    HWND m_foreground = nullptr;
    bool m_controlDown = false;
    QList<HWND> m_writers;
    QList<HWND> m_nothingSelected;
    HWND m_writing = nullptr;
    bool m_pressOnFrame = false;
    QMetaObject::Connection m_clipboardWatch;
    // A tick count about to wrap, as on a machine up for 49.7 days.
    qint64 m_now = 0xFFFFF000;
    QList<Scheduled> m_scheduled;
    UINT_PTR m_lastTimer = 0;
};

} // namespace fakes

Q_DECLARE_METATYPE(fakes::FakeDesktop::OnCopy)
Q_DECLARE_METATYPE(fakes::FakeDesktop::OnCtrlC)
