#pragma once

#include <QObject>
#include <QVector>

#include <memory>

#include "clipboard.h"
#include "win32.h"

class QEventLoop;

// The Ctrl+C's the capture typed, for as long as they may still make a window
// copy; whose each change of the clipboard is; and the user's clipboard to
// give back. A copy that one of our Ctrl+C's caused never stays: the
// clipboard gets back what it held before the first of them, or the latest
// copy the user made since. The watch lasts until 5 s after the latest
// Ctrl+C (a program that has not handled a key for 5 s is one desktops call
// not responding), and ends sooner when the user presses a key or clicks: a
// copy after that is theirs. Only the latest capture's window, within a
// second of its Ctrl+C, copies the selection that is looked up.
class CopyWatch : public QObject
{
    Q_OBJECT

public:
    // What a change of the clipboard is to the capture.
    enum class Change {
        Nothing,        // no watch runs, or nothing changed but by us
        Selection,      // the latest window's copy, in time: read it, then giveBack()
        MaybeSelection, // a change in time by a writer no one can tell: the
                        // window's copy if its text differs; read it, then giveBack()
        Ours,           // a copy that came late or from an earlier capture's window: given back
        Users,          // the user's own copy, which stays
    };

    CopyWatch();
    ~CopyWatch() override;

    bool running() const { return bool(m_saved); }

    // Before Ctrl+C is typed into `window`: keeps the user's clipboard when
    // no watch runs, and makes the watch last until 5 s from now. False when
    // the clipboard cannot be kept: then nothing may write it.
    bool aboutToType(HWND window);
    // Whose the changes since the last call are.
    Change judge();
    // Puts the user's clipboard back.
    void giveBack();
    // Ends the watch; the clipboard stays as it is.
    void stop();

    // No lookup any more: the capture is going away, and every copy of ours
    // is given back.
    void close();
    // Before the application ends: close(), then wait until the copies still
    // due have come (each judged by the capture as it comes) or the watch
    // ends, 5 s after the latest Ctrl+C at most.
    void finish();

signals:
    // The watch is to end: its time is up, or the user pressed a key or
    // clicked. The capture judges what the clipboard holds now, then calls
    // stop().
    void ending();

private:
    struct Typed
    {
        HWND window;
        bool copied;
    };

    static LRESULT CALLBACK keyboardProc(int nCode, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK mouseProc(int nCode, WPARAM wParam, LPARAM lParam);
    static void CALLBACK timerProc(HWND hwnd, UINT msg, UINT_PTR id, DWORD time);

    bool inWait() const;
    bool ownKey(const KBDLLHOOKSTRUCT &key);
    bool copiesDue() const;

    // The user's clipboard; null while no watch runs.
    std::unique_ptr<platform::ClipboardSnapshot> m_saved;
    QVector<Typed> m_typed;     // each window once, the latest capture's last
    QVector<DWORD> m_ownPresses; // keys we typed that the keyboard hook has not shown yet
    DWORD m_typedAt = 0;         // tick of the latest Ctrl+C
    bool m_waiting = false;      // for the latest window's copy, which is looked up
    bool m_closed = false;
    bool m_givingBack = false;
    // A left press, and whether the pointer moved since: a click is the
    // user's doing, a drag selects, which copies nothing.
    bool m_pressed = false;
    bool m_moved = false;
    UINT_PTR m_timer = 0;
    HHOOK m_keyboard = nullptr;
    HHOOK m_mouse = nullptr;
    QEventLoop *m_finishing = nullptr;

    // The hook and timer procedures' way to the watch that runs.
    static CopyWatch *s_running;
};
