#include "fakedesktop.h"

#include <QAbstractEventDispatcher>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QStringList>

#include <algorithm>

namespace fakes {

bool operator==(const Call &a, const Call &b)
{
    return a.what == b.what && a.args == b.args;
}

char *toString(const Call &call)
{
    QStringList args;
    for (qint64 arg : call.args)
        args << QStringLiteral("0x%1").arg(arg, 0, 16);
    return qstrdup(QStringLiteral("%1(%2)")
                       .arg(QString::fromLatin1(call.what), args.join(QStringLiteral(", ")))
                       .toLocal8Bit()
                       .constData());
}

namespace {

// Qt's clipboard as saved, and who changed it since, from the desktop's record.
class TellingSnapshot final : public platform::ClipboardSnapshot
{
public:
    explicit TellingSnapshot(const FakeDesktop *desktop)
        : m_desktop(desktop),
          m_since(desktop->clipboardWriters().size()),
          m_nothingSince(desktop->nothingSelected().size()),
          m_saved(platform::saveQtClipboard())
    {
    }

    void restore() override
    {
        m_saved->restore();
        m_since = m_desktop->clipboardWriters().size();
    }

    platform::ClipboardChange change(HWND window) override
    {
        const QList<HWND> since = m_desktop->clipboardWriters().mid(m_since);
        if (since.isEmpty()) {
            return m_desktop->nothingSelected().mid(m_nothingSince).contains(window)
                       ? platform::ClipboardChange::NothingSelected
                       : platform::ClipboardChange::Nothing;
        }
        return since.contains(window) ? platform::ClipboardChange::Window : platform::ClipboardChange::Other;
    }

    bool tellsWriter() const override { return true; }

private:
    const FakeDesktop *m_desktop;
    int m_since;
    int m_nothingSince;
    std::unique_ptr<platform::ClipboardSnapshot> m_saved;
};

} // namespace

FakeDesktop::FakeDesktop()
{
    install(this);
    m_clipboardWatch = QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged,
                                        [this] { m_writers.append(m_writing); });
}

FakeDesktop::~FakeDesktop()
{
    QObject::disconnect(m_clipboardWatch);
}

QString FakeDesktop::clipboardText()
{
    ++clipboardReads;
    return platform::qtClipboardText();
}

std::unique_ptr<platform::ClipboardSnapshot> FakeDesktop::saveClipboard(platform::ClipboardWriter)
{
    if (!tellsWriters)
        return platform::saveQtClipboard();
    return std::make_unique<TellingSnapshot>(this);
}

void FakeDesktop::writeClipboard(HWND writer, const std::function<void()> &write)
{
    m_writing = writer;
    write();
    m_writing = nullptr;
}

HWND FakeDesktop::addWindow(const Window &window)
{
    m_windows.append(window);
    return reinterpret_cast<HWND>(quintptr(m_windows.size()));
}

const FakeDesktop::Window *FakeDesktop::window(HWND handle) const
{
    const qint64 index = id(handle) - 1;
    return index >= 0 && index < m_windows.size() ? &m_windows.at(int(index)) : nullptr;
}

QList<Call> FakeDesktop::callsOf(const QByteArray &what) const
{
    QList<Call> result;
    for (const Call &call : calls) {
        if (call.what == what)
            result.append(call);
    }
    return result;
}

HWND FakeDesktop::windowAt(QPoint point, bool *onFrame) const
{
    for (int i = m_windows.size() - 1; i >= 0; --i) {
        const Window &w = m_windows.at(i);
        if (w.rect.contains(point) || w.frame.contains(point)) {
            if (onFrame)
                *onFrame = !w.rect.contains(point);
            return reinterpret_cast<HWND>(quintptr(i + 1));
        }
    }
    if (onFrame)
        *onFrame = false;
    return nullptr;
}

bool FakeDesktop::mouseEvent(UINT message, QPoint pt, int nCode, LRESULT *result)
{
    if (m_hooks.isEmpty())
        return false;
    // As the desktop knows it at the press, however the frame moves after.
    if (message == WM_LBUTTONDOWN)
        windowAt(pt, &m_pressOnFrame);
    MSLLHOOKSTRUCT data{};
    data.pt = {pt.x(), pt.y()};
    // Copied: a hook procedure may add or remove hooks.
    const QList<HOOKPROC> procs = m_hooks.values();
    for (int i = procs.size() - 1; i >= 0; --i) {
        const LRESULT r = procs.at(i)(nCode, message, reinterpret_cast<LPARAM>(&data));
        if (result && i == procs.size() - 1)
            *result = r;
    }
    return true;
}

bool FakeDesktop::drag(QPoint from, QPoint to)
{
    return mouseEvent(WM_LBUTTONDOWN, from) && mouseEvent(WM_MOUSEMOVE, to)
           && mouseEvent(WM_LBUTTONUP, to);
}

bool FakeDesktop::click(QPoint at)
{
    return mouseEvent(WM_LBUTTONDOWN, at) && mouseEvent(WM_LBUTTONUP, at);
}

bool FakeDesktop::keyEvent(UINT message, BYTE vk, DWORD flags)
{
    return deliverKey(message, vk, flags, 0);
}

bool FakeDesktop::deliverKey(UINT message, BYTE vk, DWORD flags, ULONG_PTR extraInfo)
{
    if (m_keyboardHooks.isEmpty())
        return false;
    KBDLLHOOKSTRUCT data{vk, 0, flags, DWORD(m_now), extraInfo};
    const QList<HOOKPROC> procs = m_keyboardHooks.values();
    for (int i = procs.size() - 1; i >= 0; --i)
        procs.at(i)(0, message, reinterpret_cast<LPARAM>(&data));
    return true;
}

void FakeDesktop::advance(int ms)
{
    const qint64 end = m_now + ms;
    for (;;) {
        const auto next = std::min_element(m_scheduled.begin(), m_scheduled.end(),
                                           [](const Scheduled &a, const Scheduled &b) { return a.at < b.at; });
        if (next == m_scheduled.end() || next->at > end)
            break;
        m_now = next->at;
        const std::function<void()> run = next->run;
        if (next->interval)
            next->at += next->interval;
        else
            m_scheduled.erase(next);
        run();
    }
    m_now = end;
}

UINT_PTR FakeDesktop::setTimer(UINT_PTR id, UINT elapseMs, TIMERPROC proc)
{
    const auto running = std::find_if(m_scheduled.begin(), m_scheduled.end(),
                                      [id](const Scheduled &s) { return id && s.timer == id; });
    if (running == m_scheduled.end())
        id = ++m_lastTimer;
    else
        m_scheduled.erase(running);
    const UINT interval = std::max(elapseMs, 1u);
    m_scheduled.append({m_now + interval, id, interval, [this, id, proc] { proc(nullptr, WM_TIMER, id, DWORD(m_now)); }});
    return id;
}

bool FakeDesktop::killTimer(UINT_PTR id)
{
    const auto running = std::find_if(m_scheduled.begin(), m_scheduled.end(),
                                      [id](const Scheduled &s) { return id && s.timer == id; });
    if (running == m_scheduled.end())
        return false;
    m_scheduled.erase(running);
    return true;
}

bool FakeDesktop::deliverMessage(UINT message, WPARAM wParam, LPARAM lParam, const QByteArray &eventType)
{
    MSG msg{};
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    return QAbstractEventDispatcher::instance()->filterNativeEvent(eventType, &msg, nullptr);
}

bool FakeDesktop::deliverHotKey(UINT modifiers, UINT vk, WPARAM id)
{
    return deliverMessage(WM_HOTKEY, id, LPARAM(vk) << 16 | LPARAM(modifiers));
}

HHOOK FakeDesktop::setMouseHook(HOOKPROC proc)
{
    record("setMouseHook", {});
    if (failMouseHook)
        return nullptr;
    const quintptr handle = m_nextHook++;
    m_hooks.insert(handle, proc);
    return reinterpret_cast<HHOOK>(handle);
}

HHOOK FakeDesktop::setKeyboardHook(HOOKPROC proc)
{
    record("setKeyboardHook", {});
    const quintptr handle = m_nextHook++;
    m_keyboardHooks.insert(handle, proc);
    return reinterpret_cast<HHOOK>(handle);
}

bool FakeDesktop::removeHook(HHOOK hook)
{
    const quintptr handle = reinterpret_cast<quintptr>(hook);
    if (m_keyboardHooks.contains(handle)) {
        record("removeKeyboardHook", {id(hook)});
        return m_keyboardHooks.remove(handle) > 0;
    }
    record("removeMouseHook", {id(hook)});
    return m_hooks.remove(handle) > 0;
}

HWND FakeDesktop::windowFromPoint(POINT point)
{
    record("windowFromPoint", {point.x, point.y});
    return windowAt({point.x, point.y});
}

LRESULT FakeDesktop::sendMessage(HWND handle, UINT msg, WPARAM wParam, LPARAM lParam)
{
    record("sendMessage", {id(handle), msg, qint64(wParam), lParam});
    const Window *w = window(handle);
    if (!w || msg != WM_COPY)
        return 0;
    QClipboard *clipboard = QGuiApplication::clipboard();
    writeClipboard(handle, [w, clipboard] {
        switch (w->onCopy) {
        case OnCopy::PutText:
            clipboard->setText(w->copyText);
            break;
        case OnCopy::Empty:
            clipboard->clear();
            break;
        case OnCopy::PutNonText: {
            auto *data = new QMimeData;
            data->setData(QStringLiteral("application/x-dragdict-test"), QByteArray("\x01\x02", 2));
            clipboard->setMimeData(data);
            break;
        }
        case OnCopy::Nothing:
        case OnCopy::SelectsNothing:
            break;
        }
    });
    if (w->onCopy == OnCopy::SelectsNothing)
        m_nothingSelected.append(handle);
    return 0;
}

bool FakeDesktop::setForegroundWindow(HWND handle)
{
    record("setForegroundWindow", {id(handle)});
    m_foreground = handle;
    return window(handle) != nullptr;
}

void FakeDesktop::keybdEvent(BYTE vk, BYTE scan, DWORD flags, ULONG_PTR extraInfo)
{
    record("keybdEvent", {vk, scan, flags, qint64(extraInfo)});
    const bool down = !(flags & KEYEVENTF_KEYUP);
    deliverKey(down ? WM_KEYDOWN : WM_KEYUP, vk, LLKHF_INJECTED, extraInfo);
    if (vk == VK_CONTROL)
        m_controlDown = down;
    const Window *w = window(m_foreground);
    if (vk != 0x43 || !down || !m_controlDown || !w || w->onCtrlC != OnCtrlC::PutText)
        return;
    const QString text = w->ctrlCText;
    QClipboard *clipboard = QGuiApplication::clipboard();
    const HWND writer = m_foreground;
    const auto copy = [this, writer, clipboard, text] { writeClipboard(writer, [&] { clipboard->setText(text); }); };
    if (w->ctrlCDelayMs < 0)
        copy();
    else
        m_scheduled.append({m_now + w->ctrlCDelayMs, 0, 0, copy});
}

bool FakeDesktop::registerHotKey(HWND window, int id, UINT modifiers, UINT vk)
{
    record("registerHotKey", {FakeDesktop::id(window), id, modifiers, vk});
    return !failHotKey;
}

bool FakeDesktop::unregisterHotKey(HWND window, int id)
{
    record("unregisterHotKey", {FakeDesktop::id(window), id});
    return true;
}

} // namespace fakes
