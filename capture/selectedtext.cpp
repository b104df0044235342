#include "selectedtext.h"

#include <QClipboard>
#include <QDebug>
#include <QGuiApplication>

#include "frame.h"

SelectedText *SelectedText::s_instance = nullptr;

namespace {
constexpr int copyWaitMs = 1000;
// From Ctrl+C to the end of the watch for a late copy. A program that has not
// handled a key for 5 s is one desktops call not responding; and the longer
// the watch, the likelier that a copy from that program is the user's own.
constexpr int lateCopyMs = 5000;

constexpr BYTE VK_C = 0x43;
constexpr BYTE scanControl = 0x1D;
constexpr BYTE scanC = 0x2E;
} // namespace

SelectedText::SelectedText(QObject *parent)
    : QObject(parent)
{
    s_instance = this;
    moved = false;
    hooked = false;
    hook = nullptr;
    clipboard = QGuiApplication::clipboard();

    copyWait.setSingleShot(true);
    copyWait.setTimerType(Qt::PreciseTimer);
    copyWait.setInterval(copyWaitMs);
    // When the wait ends, the watch for a late copy goes on.
    lateCopyWait.setSingleShot(true);
    lateCopyWait.setInterval(lateCopyMs);
    connect(&lateCopyWait, &QTimer::timeout, this, &SelectedText::stopWaitingForCopy);
}

SelectedText::~SelectedText()
{
    removeHook();
    if (kept)
        stopWaitingForCopy(); // gives the user's clipboard back
}

void SelectedText::installHook()
{
    hooked = true;
    hook = SetWindowsHookExW(WH_MOUSE_LL, mouseHookProc, GetModuleHandleW(nullptr), 0);
}

void SelectedText::removeHook()
{
    hooked = false;
    UnhookWindowsHookEx(hook);
}

// Sees every pointer event of the desktop: anything but a left release after
// a move must stay a couple of stores.
LRESULT CALLBACK SelectedText::mouseHookProc(int nCode, WPARAM wParam, LPARAM lParam)
{
    SelectedText *self = s_instance;
    if (nCode < 0)
        return CallNextHookEx(self->hook, nCode, wParam, lParam);

    switch (wParam) {
    case WM_MOUSEMOVE:
        self->moved = true;
        break;
    case WM_LBUTTONDOWN:
        self->moved = false;
        break;
    case WM_LBUTTONUP:
        self->releasePoint = reinterpret_cast<const MSLLHOOKSTRUCT *>(lParam)->pt;
        self->checkSelectedText();
        self->moved = false;
        break;
    default:
        break;
    }
    return CallNextHookEx(self->hook, nCode, wParam, lParam);
}

void SelectedText::checkSelectedText()
{
    // A drag of a window manager's frame moves or resizes a window.
    if (!moved || platform::pressedOnWindowFrame())
        return;
    qDebug() << "检测中" << Qt::endl;

    target = WindowFromPoint(releasePoint);
    if (!target) {
        qDebug() << "获取不到窗口句柄" << Qt::endl;
        return;
    }

    using platform::ClipboardChange;
    if (auto saved = platform::saveClipboard(platform::ClipboardWriter::CopyMessage)) {
        // Where nobody tells who wrote the clipboard, its text from before
        // is what shows a copy; elsewhere it is not read at all.
        if (!saved->tellsWriter())
            lastText = platform::clipboardText();
        SendMessageW(target, WM_COPY, 0, 0);
        const ClipboardChange change = saved->change(target);
        const bool mayBeCopy = change == ClipboardChange::Window || change == ClipboardChange::Unknown;
        const QString text = mayBeCopy ? platform::clipboardText() : QString();
        saved->restore();
        if (change == ClipboardChange::NothingSelected)
            return; // and Ctrl+C would copy nothing either
        if (isCopy(change, text)) {
            emit newtextselected(text);
            return;
        }
    }

    // The window ignores the copy message: type Ctrl+C into it and take its
    // copy, if it comes within the wait. Captures that are still waiting
    // already hold the user's clipboard from before theirs.
    if (!kept)
        kept = platform::saveClipboard(platform::ClipboardWriter::Keystrokes);
    if (!kept)
        return; // whatever Ctrl+C copied would replace what we could not save
    SetForegroundWindow(target);
    connect(clipboard, &QClipboard::dataChanged, this, &SelectedText::textCopyFinished);
    copyWait.start();
    lateCopyWait.start();
    keybd_event(VK_CONTROL, scanControl, KEYEVENTF_EXTENDEDKEY, 0);
    keybd_event(VK_C, scanC, KEYEVENTF_EXTENDEDKEY, 0);
    keybd_event(VK_C, scanC, KEYEVENTF_EXTENDEDKEY | KEYEVENTF_KEYUP, 0);
    keybd_event(VK_CONTROL, scanControl, KEYEVENTF_EXTENDEDKEY | KEYEVENTF_KEYUP, 0);
}

// Whether the text read after a copy is the window's selection. Where the
// platform cannot tell who wrote it, only a change of the text tells.
bool SelectedText::isCopy(platform::ClipboardChange change, const QString &text) const
{
    using platform::ClipboardChange;
    return change == ClipboardChange::Window || (change == ClipboardChange::Unknown && text != lastText);
}

void SelectedText::textCopyFinished()
{
    using platform::ClipboardChange;
    const ClipboardChange change = kept ? kept->change(target) : ClipboardChange::Unknown;
    if (change == ClipboardChange::Nothing)
        return; // not the window's copy: go on waiting for it
    const bool inTime = copyWait.isActive();
    if (change == ClipboardChange::Other || (!inTime && change != ClipboardChange::Window)) {
        // The user's own copy: not the selection, and theirs to keep.
        kept.reset();
        stopWaitingForCopy();
        return;
    }
    const QString text = platform::clipboardText();
    stopWaitingForCopy();
    // A late copy has the user's clipboard put back, but is not looked up.
    if (inTime && !text.isEmpty() && isCopy(change, text))
        emit newtextselected(text);
}

void SelectedText::stopWaitingForCopy()
{
    copyWait.stop();
    lateCopyWait.stop();
    // Removes the connections of every capture still waiting, at once.
    disconnect(clipboard, &QClipboard::dataChanged, this, &SelectedText::textCopyFinished);
    if (kept) {
        // Reset first: putting the contents back is a change of its own.
        const std::unique_ptr<platform::ClipboardSnapshot> saved = std::move(kept);
        saved->restore();
    }
}
