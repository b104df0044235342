#include "selectedtext.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDebug>
#include <QGuiApplication>

#include "frame.h"

SelectedText *SelectedText::s_instance = nullptr;

namespace {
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

    connect(&copies, &CopyWatch::ending, this, &SelectedText::stopWaitingForCopy);
    // A window's copy still due when the application ends would stay on the
    // clipboard after us: wait for it first, as long as the watch would.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] {
        if (hooked)
            removeHook();
        copies.finish();
        stopWaitingForCopy();
    });
}

SelectedText::~SelectedText()
{
    removeHook();
    // What a copy of ours took is given back, as things stand.
    copies.close();
    stopWaitingForCopy();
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
    // copy, if it comes within the wait.
    if (!copies.aboutToType(target))
        return; // whatever Ctrl+C copied would replace what we could not save
    SetForegroundWindow(target);
    // One connection however many captures wait: each change is judged once.
    connect(clipboard, &QClipboard::dataChanged, this, &SelectedText::textCopyFinished, Qt::UniqueConnection);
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
    using Change = CopyWatch::Change;
    const Change change = copies.judge();
    if (change == Change::Selection || change == Change::MaybeSelection) {
        const QString text = platform::clipboardText();
        copies.giveBack();
        // Where no one can tell who wrote the clipboard, only a change of the
        // text tells. Blanks alone (empty lines, say) are nothing to look up.
        if (!text.trimmed().isEmpty() && (change == Change::Selection || text != lastText))
            emit newtextselected(text);
    }
    if (!copies.running())
        disconnect(clipboard, &QClipboard::dataChanged, this, &SelectedText::textCopyFinished);
}

// The watch ends: a last look at what landed meanwhile.
void SelectedText::stopWaitingForCopy()
{
    textCopyFinished();
    copies.stop();
    disconnect(clipboard, &QClipboard::dataChanged, this, &SelectedText::textCopyFinished);
}
