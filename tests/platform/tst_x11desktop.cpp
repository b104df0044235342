// The X11 back end against a real X server (see scripts/with-xvfb) and real clients:
// xterm for text and a terminal, xdotool for the pointer and the keyboard,
// and a second X connection of the test's own for what no tool does.

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QX11Info>

#include "clipboard.h"
#include "desktop_p.h"
#include "frame.h"
#include "messagelog.h"
#include "x11/mousehook.h"

#include <signal.h>
#include <sys/resource.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>

using platform::Desktop;

namespace {

struct HookCall
{
    int nCode;
    WPARAM message;
    POINT pt;
    DWORD mouseData;
};

QVector<HookCall> s_calls;
std::function<void(const HookCall &)> s_onCall;

LRESULT CALLBACK recordingProc(int nCode, WPARAM wParam, LPARAM lParam)
{
    const auto *data = reinterpret_cast<const MSLLHOOKSTRUCT *>(lParam);
    s_calls.append({nCode, wParam, data->pt, data->mouseData});
    if (s_onCall)
        s_onCall(s_calls.last());
    return CallNextHookEx(nullptr, nCode, wParam, lParam);
}

struct ScopedHook
{
    HHOOK handle = SetWindowsHookExW(WH_MOUSE_LL, recordingProc, GetModuleHandleW(nullptr), 0);
    ~ScopedHook()
    {
        if (handle)
            UnhookWindowsHookEx(handle);
        s_onCall = nullptr;
    }
};

struct KeyCall
{
    WPARAM message;
    DWORD vk;
    DWORD flags;
    ULONG_PTR extraInfo;
};
bool operator==(const KeyCall &a, const KeyCall &b)
{
    return a.message == b.message && a.vk == b.vk && a.flags == b.flags && a.extraInfo == b.extraInfo;
}
char *toString(const KeyCall &call)
{
    return qstrdup(QStringLiteral("{0x%1, 0x%2, 0x%3, 0x%4}")
                       .arg(call.message, 0, 16).arg(call.vk, 0, 16).arg(call.flags, 0, 16).arg(call.extraInfo, 0, 16)
                       .toLatin1().constData());
}

QVector<KeyCall> s_keys;

LRESULT CALLBACK keyRecordingProc(int nCode, WPARAM wParam, LPARAM lParam)
{
    const auto *data = reinterpret_cast<const KBDLLHOOKSTRUCT *>(lParam);
    s_keys.append({wParam, data->vkCode, data->flags, data->dwExtraInfo});
    return CallNextHookEx(nullptr, nCode, wParam, lParam);
}

int s_ticks = 0;
UINT_PTR s_timer = 0;
DWORD s_lastTick = 0;

void CALLBACK countingTimer(HWND hwnd, UINT msg, UINT_PTR id, DWORD tick)
{
    if (hwnd || msg != WM_TIMER || id != s_timer)
        return;
    s_lastTick = tick;
    if (++s_ticks == 3)
        KillTimer(nullptr, id);
}

int countCalls(WPARAM message)
{
    return int(std::count_if(s_calls.cbegin(), s_calls.cend(), [message](const HookCall &c) { return c.message == message; }));
}

// The back end's log lines, as "warning ..." or "debug ...".
std::unique_ptr<fakes::MessageLog> s_log;

QStringList logLines(const QString &kind)
{
    const QtMsgType type = kind == QLatin1String("warning") ? QtWarningMsg : QtDebugMsg;
    QStringList lines;
    for (const QString &line : s_log->lines("dragdict.desktop", type))
        lines << kind + QLatin1Char(' ') + line;
    return lines;
}

// The capture code's Ctrl+C, flags and all.
void typeCtrlC()
{
    keybd_event(VK_CONTROL, 0x1D, KEYEVENTF_EXTENDEDKEY, 0);
    keybd_event('C', 0x2E, KEYEVENTF_EXTENDEDKEY, 0);
    keybd_event('C', 0x2E, KEYEVENTF_EXTENDEDKEY | KEYEVENTF_KEYUP, 0);
    keybd_event(VK_CONTROL, 0x1D, KEYEVENTF_EXTENDEDKEY | KEYEVENTF_KEYUP, 0);
}

bool run(const QString &program, const QStringList &args)
{
    QProcess process;
    process.start(program, args);
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool xdotool(const QString &args)
{
    return run(QStringLiteral("xdotool"), args.split(QLatin1Char(' '), Qt::SkipEmptyParts));
}

// The same with our event loop running meanwhile, as it does while a user
// moves the mouse.
bool xdotoolWhileRunning(const QStringList &args)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), args);
    if (!process.waitForStarted(5000))
        return false;
    QElapsedTimer timer;
    timer.start();
    while (process.state() != QProcess::NotRunning && timer.elapsed() < 30000)
        QTest::qWait(20);
    return process.state() == QProcess::NotRunning && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

// An xterm with no borders and the 6x13 "fixed" font, so that text cells sit
// at known root coordinates; `script` runs in it under sh.
class Xterm
{
public:
    static constexpr int kCellWidth = 6;
    static constexpr int kCellHeight = 13;
    static constexpr int kMultiClickMs = 300;

    ~Xterm() { stop(); }

    bool start(QPoint at, const QString &script)
    {
        m_at = at;
        const QString marker = m_dir.filePath(QStringLiteral("ready"));
        m_process.start(QStringLiteral("xterm"),
                        {"-b", "0", "-bw", "0", "-fn", "fixed", "-geometry",
                         QStringLiteral("40x4+%1+%2").arg(at.x()).arg(at.y()), "-e", "sh", "-c",
                         QStringLiteral("%1; touch '%2'; exec sleep 30").arg(script, marker)});
        if (!m_process.waitForStarted(5000))
            return false;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 10000) {
            QProcess search;
            search.start(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--pid", QString::number(m_process.processId())});
            search.waitForFinished(5000);
            const QByteArray id = search.readAllStandardOutput().trimmed();
            if (!id.isEmpty() && QFile::exists(marker)) {
                m_window = id.split('\n').first().toULong();
                QTest::qWait(150); // let xterm draw what the shell printed
                return true;
            }
            QTest::qWait(50);
        }
        return false;
    }

    void stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // Root coordinates of the middle of text cell (column, row).
    QPoint cell(int column, int row = 0) const
    {
        return m_at + QPoint(column * kCellWidth + kCellWidth / 2, row * kCellHeight + kCellHeight / 2);
    }

    // Drags from the left edge of text cell `from` (column, row) to that of
    // `to`: xterm selects from the cell of the press up to, not including,
    // the cell of the release. From a cell to itself, the drag stays in it.
    // With `stall`, xterm is stopped for a moment as the button goes up, so
    // that it takes the selection well after we have seen the release.
    bool drag(QPoint from, QPoint to, bool stall = false)
    {
        // A press soon after the last release would be a double click.
        QTest::qWait(kMultiClickMs);
        const QPoint start = cell(from.x(), from.y()) - QPoint(kCellWidth / 2 - 1, 0);
        const QPoint end = cell(to.x(), to.y()) - QPoint(kCellWidth / 2 - 1, 0) + QPoint(from == to ? 2 : 0, 0);
        if (!xdotool(QStringLiteral("mousemove %1 %2 mousedown 1 mousemove %3 %4 mousemove %5 %6")
                         .arg(start.x()).arg(start.y())
                         .arg((start.x() + end.x()) / 2).arg((start.y() + end.y()) / 2)
                         .arg(end.x()).arg(end.y())))
            return false;
        if (stall) {
            const QString pid = QString::number(m_process.processId());
            if (!run(QStringLiteral("kill"), {"-STOP", pid}))
                return false;
            // Our GUI thread may be waiting by then: another process resumes it.
            QProcess::startDetached(QStringLiteral("sh"), {"-c", QStringLiteral("sleep 0.1; kill -CONT %1").arg(pid)});
        }
        return xdotool(QStringLiteral("mouseup 1"));
    }

    HWND window() const { return reinterpret_cast<HWND>(std::uintptr_t(m_window)); }
    QProcess &process() { return m_process; }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QPoint m_at;
    unsigned long m_window = 0;
};

// Records the WM_HOTKEY messages that reach the application's native event
// filters, as the capture code's filter would see them.
class HotkeyRecorder : public QAbstractNativeEventFilter
{
public:
    HotkeyRecorder() { qApp->installNativeEventFilter(this); }
    ~HotkeyRecorder() override { qApp->removeNativeEventFilter(this); }

    bool nativeEventFilter(const QByteArray &eventType, void *message, long *) override
    {
        if (eventType == "windows_generic_MSG") {
            const MSG *msg = static_cast<const MSG *>(message);
            if (msg->message == WM_HOTKEY)
                messages.append(*msg);
        }
        return false;
    }

    QVector<MSG> messages;
};

// A selection owner that answers in pieces and misbehaves as it does so
// (tests/e2e/incrowner.py), and what it says it did.
class IncrOwner
{
public:
    ~IncrOwner()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }

    bool start(const QString &mode, const QString &selection, int piece = 200000)
    {
        m_process.start(QStringLiteral("/usr/bin/python3"),
                        {QStringLiteral(INCR_OWNER), mode, "--selection", selection, "--piece", QString::number(piece)});
        QByteArray line;
        if (!waitForLine("owner 0x", 10000, &line) || !waitForLine("taken", 10000))
            return false;
        m_window = line.mid(int(qstrlen("owner 0x"))).toULong(nullptr, 16);
        return true;
    }

    // Takes the selection anew.
    bool retake()
    {
        ::kill(pid_t(m_process.processId()), SIGUSR1);
        return waitForLine("taken", 10000);
    }

    // Waits for its next line that starts with `prefix`, and skips the
    // lines before it.
    bool waitForLine(const char *prefix, int timeoutMs, QByteArray *found = nullptr)
    {
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            while (m_process.canReadLine()) {
                const QByteArray line = m_process.readLine().trimmed();
                if (line.startsWith(prefix)) {
                    if (found)
                        *found = line;
                    return true;
                }
            }
            if (timer.elapsed() > timeoutMs || m_process.state() == QProcess::NotRunning)
                return false;
            QTest::qWait(10);
        }
    }

    xcb_window_t window() const { return m_window; }
    HWND hwnd() const { return reinterpret_cast<HWND>(std::uintptr_t(m_window)); }

private:
    QProcess m_process;
    xcb_window_t m_window = 0;
};

} // namespace

class TestX11Desktop : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void mouseHookReportsDrag();
    void mouseHookMovesOnlyInDrags_data();
    void mouseHookMovesOnlyInDrags();
    void mouseHookMapsButtons_data();
    void mouseHookMapsButtons();
    void mouseHookFailsWithoutRecord();

    void windowFromPoint();
    void windowFromPointPrefersClientInFrame();
    void pressOnFrameIsKnown_data();
    void pressOnFrameIsKnown();

    void copyHandsOverDraggedText_data();
    void copyHandsOverDraggedText();
    void copyReadsOwnSelection();
    void silentOwnersHoldNoCapture_data();
    void silentOwnersHoldNoCapture();
    void clipboardComesBackAfterCtrlC_data();
    void clipboardComesBackAfterCtrlC();
    void clipboardOfSilentOwnerIsNotTaken();
    void putBackClipboardAnswersMultiple();
    void spentBudgetBlamesNobodyElse();
    void largeClipboardIsReleased_data();
    void largeClipboardIsReleased();
    void lateAnswerInPiecesIsDrained_data();
    void lateAnswerInPiecesIsDrained();
    void drainHoldsNothingAndEnds_data();
    void drainHoldsNothingAndEnds();
    void clipboardComesBackWholeBesideADrain();
    void brokenTransferIsNotKept_data();
    void brokenTransferIsNotKept();
    void copyMessageTellsWhetherItCopied_data();
    void copyMessageTellsWhetherItCopied();
    void clipboardChangeTellsWhose_data();
    void clipboardChangeTellsWhose();
    void putBackIsNoOnesCopy();

    void keysTypeIntoOrdinaryWindow();
    void keysSpareTerminal();
    void keysTargetCheckedByClass_data();
    void keysTargetCheckedByClass();
    void keyboardHookTellsOwnKeys();
    void keysRecordedOnlyWhileHooked();
    void timersRepeatUntilKilled();

    void hotkeyReachesFilters_data();
    void hotkeyReachesFilters();
    void hotkeyRepeats();
    void hotkeyRefused_data();
    void hotkeyRefused();

    void benchmarkMotionEvent();
    void hookRecordsMotionOnlyWhileHeld_data();
    void hookRecordsMotionOnlyWhileHeld();

private:
    xcb_atom_t atom(const char *name);
    xcb_window_t createWindow(xcb_window_t parent, QRect geometry, bool mapped, uint32_t eventMask = 0);
    xcb_window_t createFrame(QRect geometry, QRect client, xcb_window_t *clientWindow = nullptr);
    void setStringProperty(xcb_window_t window, xcb_atom_t property, const QByteArray &value);
    bool waitForKeyPress(const QVector<xcb_window_t> &windows, int timeoutMs);
    bool clickNow();
    xcb_window_t clipboardOwner(const char *selection = "CLIPBOARD");
    std::unique_ptr<QProcess> serveClipboard(const QString &target, const QByteArray &data,
                                             const char *selection = "CLIPBOARD");
    QMap<QString, QByteArray> readClipboard();
    bool clipboardAnswers(int timeoutMs);

    std::unique_ptr<Desktop> m_desktop;
    xcb_connection_t *m_other = nullptr; // "another program"
    xcb_window_t m_root = 0;
    std::unique_ptr<Xterm> m_textXterm;
};

void TestX11Desktop::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QLoggingCategory::setFilterRules(QStringLiteral("dragdict.desktop.debug=true"));
    s_log = std::make_unique<fakes::MessageLog>();

    m_desktop.reset(platform::createX11Desktop());
    QVERIFY(m_desktop);
    Desktop::install(m_desktop.get());

    m_other = xcb_connect(nullptr, nullptr);
    QVERIFY(!xcb_connection_has_error(m_other));
    m_root = xcb_setup_roots_iterator(xcb_get_setup(m_other)).data->root;
}

void TestX11Desktop::cleanupTestCase()
{
    m_textXterm.reset();
    Desktop::install(nullptr);
    m_desktop.reset();
    xcb_disconnect(m_other);
    s_log.reset();
}

void TestX11Desktop::init()
{
    s_calls.clear();
    s_keys.clear();
    s_log->clear();
}

xcb_atom_t TestX11Desktop::atom(const char *name)
{
    auto *reply = xcb_intern_atom_reply(m_other, xcb_intern_atom(m_other, false, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return result;
}

xcb_window_t TestX11Desktop::createWindow(xcb_window_t parent, QRect geometry, bool mapped, uint32_t eventMask)
{
    const xcb_window_t window = xcb_generate_id(m_other);
    xcb_create_window(m_other, XCB_COPY_FROM_PARENT, window, parent, int16_t(geometry.x()), int16_t(geometry.y()),
                      uint16_t(geometry.width()), uint16_t(geometry.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &eventMask);
    if (mapped)
        xcb_map_window(m_other, window);
    std::free(xcb_get_input_focus_reply(m_other, xcb_get_input_focus(m_other), nullptr));
    return window;
}

// What a window manager builds: a frame at the top, with a decoration 20
// high across its top and the client (which carries WM_STATE) at `client`
// inside it. Returns the frame.
xcb_window_t TestX11Desktop::createFrame(QRect geometry, QRect client, xcb_window_t *clientWindow)
{
    const xcb_window_t frame = createWindow(m_root, geometry, true);
    createWindow(frame, {0, 0, geometry.width(), 20}, true);
    const xcb_window_t inside = createWindow(frame, client, true);
    const uint32_t normalState[] = {1, 0};
    const xcb_atom_t wmState = atom("WM_STATE");
    xcb_change_property(m_other, XCB_PROP_MODE_REPLACE, inside, wmState, wmState, 32, 2, normalState);
    std::free(xcb_get_input_focus_reply(m_other, xcb_get_input_focus(m_other), nullptr));
    if (clientWindow)
        *clientWindow = inside;
    return frame;
}

void TestX11Desktop::setStringProperty(xcb_window_t window, xcb_atom_t property, const QByteArray &value)
{
    xcb_change_property(m_other, XCB_PROP_MODE_REPLACE, window, property, XCB_ATOM_STRING, 8, uint32_t(value.size()),
                        value.constData());
    std::free(xcb_get_input_focus_reply(m_other, xcb_get_input_focus(m_other), nullptr));
}

bool TestX11Desktop::waitForKeyPress(const QVector<xcb_window_t> &windows, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_other)) {
            const bool press = (event->response_type & 0x7f) == XCB_KEY_PRESS
                && windows.contains(reinterpret_cast<xcb_key_press_event_t *>(event)->event);
            std::free(event);
            if (press)
                return true;
        }
        QTest::qWait(10);
    }
    return false;
}

// A left click on the bare root, seen by the mouse hook: what the back end
// takes for the press of the drag that a copy message follows.
bool TestX11Desktop::clickNow()
{
    ScopedHook hook;
    const int before = countCalls(WM_LBUTTONUP);
    if (!hook.handle || !xdotool(QStringLiteral("mousemove 1270 1010 click 1")))
        return false;
    QElapsedTimer timer;
    timer.start();
    while (countCalls(WM_LBUTTONUP) == before && timer.elapsed() < 5000)
        QTest::qWait(5);
    return countCalls(WM_LBUTTONUP) > before;
}

void TestX11Desktop::mouseHookReportsDrag()
{
    {
        ScopedHook hook;
        QVERIFY(hook.handle);
        QVERIFY(xdotool("mousemove 300 310 mousedown 1 mousemove 340 320 mouseup 1"));
        QTRY_COMPARE(countCalls(WM_LBUTTONUP), 1);

        // The drag, in order, with root coordinates.
        const auto at = [](WPARAM message) {
            return std::find_if(s_calls.cbegin(), s_calls.cend(), [message](const HookCall &c) { return c.message == message; });
        };
        const auto down = at(WM_LBUTTONDOWN);
        const auto up = at(WM_LBUTTONUP);
        QVERIFY(down != s_calls.cend());
        QCOMPARE(down->pt.x, 300);
        QCOMPARE(down->pt.y, 310);
        QCOMPARE(up->pt.x, 340);
        QCOMPARE(up->pt.y, 320);
        QVERIFY(down < up);
        const auto moveBetween = std::find_if(down, up, [](const HookCall &c) {
            return c.message == WM_MOUSEMOVE && c.pt.x == 340 && c.pt.y == 320;
        });
        QVERIFY(moveBetween != up);
        QVERIFY(std::any_of(s_calls.cbegin(), down, [](const HookCall &c) {
            return c.message == WM_MOUSEMOVE && c.pt.x == 300 && c.pt.y == 310;
        }));
        for (const HookCall &call : qAsConst(s_calls))
            QCOMPARE(call.nCode, 0);
    }

    // Removed: nothing more arrives.
    s_calls.clear();
    QVERIFY(xdotool("mousemove 500 500 click 1"));
    QTest::qWait(300);
    QCOMPARE(s_calls.size(), 0);
}

void TestX11Desktop::mouseHookMovesOnlyInDrags_data()
{
    QTest::addColumn<QString>("gesture");
    QTest::addColumn<bool>("moveBetween");

    // xdotool sends each gesture at once: the press and release come faster
    // than motion recording can be switched on.
    QTest::newRow("two-pixel drag") << "mousemove 300 300 mousedown 1 mousemove 302 300 mouseup 1" << true;
    QTest::newRow("one-pixel drag down") << "mousemove 300 300 mousedown 1 mousemove 300 301 mouseup 1" << true;
    QTest::newRow("click") << "mousemove 300 300 mousedown 1 mouseup 1" << false;
    QTest::newRow("click after a long way") << "mousemove 20 20 mousemove 900 700 mousedown 1 mouseup 1" << false;
    QTest::newRow("slow click") << "mousemove 300 300 mousedown 1 sleep 0.2 mouseup 1" << false;
    // Only recorded motion shows this one: it ends where it began.
    QTest::newRow("drag back to the start") << "mousemove 300 300 mousedown 1 sleep 0.2 mousemove 330 300 sleep 0.2 "
                                               "mousemove 300 300 sleep 0.2 mouseup 1"
                                            << true;
    QTest::newRow("drag while the right button is down")
        << "mousemove 300 300 mousedown 3 mousedown 1 mousemove 310 300 mouseup 1 mouseup 3" << true;
}

// What the capture code counts on: a move between the press and release of
// every drag, however short or quick, and none in a click.
void TestX11Desktop::mouseHookMovesOnlyInDrags()
{
    QFETCH(QString, gesture);
    QFETCH(bool, moveBetween);

    ScopedHook hook;
    QVERIFY(hook.handle);
    QVERIFY(xdotoolWhileRunning(gesture.split(QLatin1Char(' '))));
    QTRY_COMPARE(countCalls(WM_LBUTTONUP), 1);
    const auto at = [](WPARAM message) {
        return std::find_if(s_calls.cbegin(), s_calls.cend(), [message](const HookCall &c) { return c.message == message; });
    };
    const auto down = at(WM_LBUTTONDOWN);
    const auto up = at(WM_LBUTTONUP);
    QVERIFY(down < up);
    const auto isMove = [](const HookCall &c) { return c.message == WM_MOUSEMOVE; };
    QCOMPARE(std::any_of(down, up, isMove), moveBetween);
    // Where the button went down, the hook had seen the pointer arrive.
    const auto lastMoveBefore = std::find_if(std::make_reverse_iterator(down), s_calls.crend(), isMove);
    QVERIFY(lastMoveBefore != s_calls.crend());
    QCOMPARE(lastMoveBefore->pt.x, down->pt.x);
    QCOMPARE(lastMoveBefore->pt.y, down->pt.y);
    if (moveBetween) {
        const auto lastMoveBetween = std::find_if(std::make_reverse_iterator(up), std::make_reverse_iterator(down), isMove);
        QCOMPARE(lastMoveBetween->pt.x, up->pt.x);
        QCOMPARE(lastMoveBetween->pt.y, up->pt.y);
    }
}

void TestX11Desktop::mouseHookMapsButtons_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<QVector<UINT>>("messages");
    QTest::addColumn<DWORD>("mouseData");

    QTest::newRow("middle") << 2 << QVector<UINT>{WM_MBUTTONDOWN, WM_MBUTTONUP} << DWORD(0);
    QTest::newRow("right") << 3 << QVector<UINT>{WM_RBUTTONDOWN, WM_RBUTTONUP} << DWORD(0);
    QTest::newRow("wheel up") << 4 << QVector<UINT>{WM_MOUSEWHEEL} << (DWORD(120) << 16);
    QTest::newRow("wheel down") << 5 << QVector<UINT>{WM_MOUSEWHEEL} << (DWORD(0xff88) << 16);
    QTest::newRow("wheel left") << 6 << QVector<UINT>{WM_MOUSEHWHEEL} << (DWORD(0xff88) << 16);
    QTest::newRow("wheel right") << 7 << QVector<UINT>{WM_MOUSEHWHEEL} << (DWORD(120) << 16);
    QTest::newRow("back") << 8 << QVector<UINT>{WM_XBUTTONDOWN, WM_XBUTTONUP} << (DWORD(1) << 16);
    QTest::newRow("forward") << 9 << QVector<UINT>{WM_XBUTTONDOWN, WM_XBUTTONUP} << (DWORD(2) << 16);
}

void TestX11Desktop::mouseHookMapsButtons()
{
    QFETCH(int, button);
    QFETCH(QVector<UINT>, messages);
    QFETCH(DWORD, mouseData);

    ScopedHook hook;
    QVERIFY(hook.handle);
    QVERIFY(xdotool(QStringLiteral("mousemove 200 200 click %1 mousemove 201 201 click 1").arg(button)));
    // The left click after it marks the end of what the click brings.
    QTRY_VERIFY(std::any_of(s_calls.cbegin(), s_calls.cend(), [](const HookCall &c) {
        return c.message == WM_LBUTTONUP && c.pt.x == 201;
    }));
    QVector<UINT> seen;
    for (const HookCall &call : qAsConst(s_calls)) {
        if (call.message != WM_MOUSEMOVE && call.pt.x == 200) {
            seen << UINT(call.message);
            QCOMPARE(call.mouseData, mouseData);
            QCOMPARE(call.pt.x, 200);
        }
    }
    QCOMPARE(seen, messages);
}

// Run by its own test, against a server started with -extension RECORD.
void TestX11Desktop::mouseHookFailsWithoutRecord()
{
    auto *reply = xcb_query_extension_reply(m_other, xcb_query_extension(m_other, 6, "RECORD"), nullptr);
    const bool recording = reply && reply->present;
    std::free(reply);
    if (recording)
        QSKIP("the server has RECORD");

    QCOMPARE(SetWindowsHookExW(WH_MOUSE_LL, recordingProc, GetModuleHandleW(nullptr), 0), HHOOK(nullptr));
    QCOMPARE(SetWindowsHookExW(WH_MOUSE_LL, recordingProc, GetModuleHandleW(nullptr), 0), HHOOK(nullptr));
    QCOMPARE(logLines("warning"),
             QStringList{"warning The X server does not record pointer events (no RECORD extension): "
                         "selection capture does not work"});
    QVERIFY(!UnhookWindowsHookEx(nullptr));
}

void TestX11Desktop::windowFromPoint()
{
    Xterm xterm;
    QVERIFY(xterm.start({100, 100}, QStringLiteral("echo hello")));
    QCOMPARE(WindowFromPoint({150, 120}), xterm.window());
    QCOMPARE(WindowFromPoint({100, 100}), xterm.window());
    QCOMPARE(WindowFromPoint({1000, 900}), HWND(nullptr));
    QCOMPARE(WindowFromPoint({5000, 5000}), HWND(nullptr));
}

void TestX11Desktop::windowFromPointPrefersClientInFrame()
{
    xcb_window_t client = XCB_NONE;
    const xcb_window_t frame = createFrame({600, 600, 200, 150}, {0, 20, 200, 130}, &client);

    QCOMPARE(WindowFromPoint({700, 605}), reinterpret_cast<HWND>(std::uintptr_t(client)));
    QCOMPARE(WindowFromPoint({700, 700}), reinterpret_cast<HWND>(std::uintptr_t(client)));
    xcb_destroy_window(m_other, frame);
    xcb_flush(m_other);
}

void TestX11Desktop::pressOnFrameIsKnown_data()
{
    QTest::addColumn<QPoint>("press");
    QTest::addColumn<bool>("onFrame");

    // A frame at (600, 600), 200x150: a title bar 20 high, below it the
    // client with borders of 4 beside and below it.
    QTest::newRow("title bar") << QPoint(700, 610) << true;
    QTest::newRow("border") << QPoint(602, 700) << true;
    QTest::newRow("client") << QPoint(700, 700) << false;
    QTest::newRow("a window without a frame") << QPoint(350, 700) << false;
    QTest::newRow("bare root") << QPoint(1000, 300) << false;
}

// What was under the press, as of the press: the window manager moves the
// frame as soon as the drag begins, here so far that the point of the press
// is in the client by the release.
void TestX11Desktop::pressOnFrameIsKnown()
{
    QFETCH(QPoint, press);
    QFETCH(bool, onFrame);

    const xcb_window_t frame = createFrame({600, 600, 200, 150}, {4, 20, 192, 126});
    const xcb_window_t unframed = createWindow(m_root, {300, 650, 100, 100}, true);
    setStringProperty(unframed, XCB_ATOM_WM_CLASS, QByteArray("unframed\0Unframed\0", 18));

    ScopedHook hook;
    QVERIFY(hook.handle);
    int atRelease = -1;
    s_onCall = [&](const HookCall &call) {
        if (call.message == WM_LBUTTONDOWN) {
            const uint32_t y = 560;
            xcb_configure_window(m_other, frame, XCB_CONFIG_WINDOW_Y, &y);
            std::free(xcb_get_input_focus_reply(m_other, xcb_get_input_focus(m_other), nullptr));
        } else if (call.message == WM_LBUTTONUP) {
            atRelease = platform::pressedOnWindowFrame();
        }
    };
    QVERIFY(xdotool(QStringLiteral("mousemove %1 %2 mousedown 1 mousemove %3 %4 mouseup 1")
                        .arg(press.x()).arg(press.y()).arg(press.x() + 20).arg(press.y() - 40)));
    QTRY_VERIFY(atRelease >= 0);
    QCOMPARE(bool(atRelease), onFrame);

    xcb_destroy_window(m_other, frame);
    xcb_destroy_window(m_other, unframed);
    xcb_flush(m_other);
}

void TestX11Desktop::copyHandsOverDraggedText_data()
{
    QTest::addColumn<QPoint>("from"); // text cells (column, row)
    QTest::addColumn<QPoint>("to");
    QTest::addColumn<bool>("stall");
    QTest::addColumn<int>("change");
    QTest::addColumn<QString>("text");

    using C = platform::ClipboardChange;
    // One xterm for all rows, in order: each drag replaces the selection of
    // the last, or keeps it.
    QTest::newRow("beta") << QPoint(6, 0) << QPoint(10, 0) << false << int(C::Window) << "beta";
    QTest::newRow("gamma") << QPoint(11, 0) << QPoint(16, 0) << false << int(C::Window) << "gamma";
    QTest::newRow("alpha, xterm late") << QPoint(0, 0) << QPoint(5, 0) << true << int(C::Window) << "alpha";
    QTest::newRow("two words, xterm late") << QPoint(6, 0) << QPoint(16, 0) << true << int(C::Window) << "beta gamma";
    QTest::newRow("beta again") << QPoint(6, 0) << QPoint(10, 0) << false << int(C::Window) << "beta";
    // xterm keeps its selection, "beta": nothing to copy, and no Ctrl+C.
    QTest::newRow("past the line's end") << QPoint(20, 0) << QPoint(30, 0) << false << int(C::NothingSelected) << "";
    QTest::newRow("within one cell") << QPoint(2, 0) << QPoint(2, 0) << false << int(C::NothingSelected) << "";
    QTest::newRow("empty lines") << QPoint(0, 1) << QPoint(5, 2) << false << int(C::NothingSelected) << "";
    QTest::newRow("gamma after them") << QPoint(11, 0) << QPoint(16, 0) << false << int(C::Window) << "gamma";
}

// The copy message as the capture sends it, from inside the hook as soon as
// the release shows, before xterm has handled it.
void TestX11Desktop::copyHandsOverDraggedText()
{
    QFETCH(QPoint, from);
    QFETCH(QPoint, to);
    QFETCH(bool, stall);
    QFETCH(int, change);
    QFETCH(QString, text);

    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->setText(QStringLiteral("before"));
    if (!m_textXterm) {
        m_textXterm = std::make_unique<Xterm>();
        QVERIFY(m_textXterm->start({0, 0}, QStringLiteral("echo alpha beta gamma")));
        // Until xterm takes it, PRIMARY holds something else.
        clipboard->setText(QStringLiteral("stale"), QClipboard::Selection);
    }

    ScopedHook hook;
    QVERIFY(hook.handle);
    bool tellsWriter = false;
    int found = -1;
    QString copied;
    QString after;
    s_onCall = [&](const HookCall &call) {
        if (call.message != WM_LBUTTONUP)
            return;
        const HWND window = WindowFromPoint(call.pt);
        const std::unique_ptr<platform::ClipboardSnapshot> saved =
            platform::saveClipboard(platform::ClipboardWriter::CopyMessage);
        tellsWriter = saved->tellsWriter();
        SendMessageW(window, WM_COPY, 0, 0);
        found = int(saved->change(window));
        if (found == int(platform::ClipboardChange::Window)) {
            copied = platform::clipboardText();
            after = platform::clipboardText(); // handed over once
        }
    };
    QVERIFY(m_textXterm->drag(from, to, stall));
    QTRY_VERIFY(found >= 0);
    // The text the copy message found decides: CLIPBOARD's, from before, is
    // not read.
    QVERIFY(tellsWriter);
    QCOMPARE(found, change);
    QCOMPARE(copied, text);
    if (!text.isEmpty())
        QCOMPARE(after, QStringLiteral("before"));
    // Every wait ended with its answer, none for want of time.
    QCOMPARE(logLines(QStringLiteral("warning")), QStringList());
    QVERIFY2(!logLines(QStringLiteral("debug")).join(QLatin1Char('\n')).contains(QStringLiteral("no time left")),
             qPrintable(logLines(QStringLiteral("debug")).join(QLatin1Char('\n'))));
    // The clipboard stays with its owner.
    QVERIFY(clipboard->ownsClipboard());
    QCOMPARE(clipboard->text(), QStringLiteral("before"));
}

void TestX11Desktop::copyReadsOwnSelection()
{
    // Asking our own process through the server would wait on ourselves.
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->setText(QStringLiteral("before"));
    clipboard->setText(QStringLiteral("our own"), QClipboard::Selection);
    QElapsedTimer timer;
    timer.start();
    SendMessageW(reinterpret_cast<HWND>(std::uintptr_t(m_root)), WM_COPY, 0, 0);
    QCOMPARE(platform::clipboardText(), QStringLiteral("our own"));
    QVERIFY(timer.elapsed() < 1000);
    QCOMPARE(clipboard->text(), QStringLiteral("before"));
}

void TestX11Desktop::silentOwnersHoldNoCapture_data()
{
    QTest::addColumn<bool>("primary");
    QTest::addColumn<bool>("clipboard");

    QTest::newRow("PRIMARY") << true << false;
    QTest::newRow("CLIPBOARD") << false << true;
    QTest::newRow("both, one window") << true << true;
}

// Another program takes a selection and never answers a request for it: a
// capture through the copy message still ends within its budget, reads what
// the others hold, and warns once, naming the window, of a PRIMARY it asked
// for. CLIPBOARD it never asks for: nothing there decides anything.
void TestX11Desktop::silentOwnersHoldNoCapture()
{
    QFETCH(bool, primary);
    QFETCH(bool, clipboard);

    QVERIFY(clickNow());
    QClipboard *qtClipboard = QGuiApplication::clipboard();
    qtClipboard->setText(QStringLiteral("before"));
    qtClipboard->setText(QStringLiteral("selected"), QClipboard::Selection);
    const xcb_window_t owner = createWindow(m_root, {0, 0, 1, 1}, false);
    setStringProperty(owner, XCB_ATOM_WM_NAME, "silent owner");
    if (primary)
        xcb_set_selection_owner(m_other, owner, XCB_ATOM_PRIMARY, XCB_CURRENT_TIME);
    if (clipboard)
        xcb_set_selection_owner(m_other, owner, atom("CLIPBOARD"), XCB_CURRENT_TIME);
    std::free(xcb_get_input_focus_reply(m_other, xcb_get_input_focus(m_other), nullptr));
    const HWND target = reinterpret_cast<HWND>(std::uintptr_t(owner));

    // Two captures, each in a turn of the event loop of its own, as the
    // hook's would be.
    for (int capture = 0; capture < 2; ++capture) {
        QTest::qWait(1);
        s_log->clear();
        QElapsedTimer timer;
        timer.start();
        const std::unique_ptr<platform::ClipboardSnapshot> saved =
            platform::saveClipboard(platform::ClipboardWriter::CopyMessage);
        QVERIFY(saved->tellsWriter());
        QCOMPARE(SendMessageW(target, WM_COPY, 0, 0), LRESULT(0));
        const platform::ClipboardChange change = saved->change(target);
        const QString copied = change == platform::ClipboardChange::Window ? platform::clipboardText() : QString();
        const qint64 elapsed = timer.elapsed();
        // Not a figure (bench/stalls has those): this catches a hang.
        QVERIFY2(elapsed < 1000, qPrintable(QStringLiteral("capture took %1 ms").arg(elapsed)));
        QCOMPARE(copied, primary ? QString() : QStringLiteral("selected"));
        const QStringList warnings = logLines(QStringLiteral("warning"));
        QCOMPARE(warnings.size(), primary ? 1 : 0);
        if (primary) {
            QVERIFY2(warnings.first().contains(QStringLiteral("PRIMARY, window 0x%1").arg(owner, 0, 16))
                         && warnings.first().contains(QStringLiteral("silent owner")),
                     qPrintable(warnings.first()));
        }
    }
    // Nobody's clipboard changed hands: Qt keeps its own, the silent owner its.
    QCOMPARE(qtClipboard->ownsClipboard(), !clipboard);

    xcb_destroy_window(m_other, owner);
    xcb_flush(m_other);
}

void TestX11Desktop::clipboardComesBackAfterCtrlC_data()
{
    QTest::addColumn<QString>("target"); // empty: no owner
    QTest::addColumn<QByteArray>("data");

    QByteArray png;
    QBuffer buffer(&png);
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(Qt::red);
    QVERIFY(image.save(&buffer, "PNG"));

    QTest::newRow("text") << "UTF8_STRING" << QByteArray("precious \xe8\xaf\x8d");
    QTest::newRow("image") << "image/png" << png;
    QTest::newRow("empty") << QString() << QByteArray();
}

// What a window's Ctrl+C replaces is put back once the text is read: the
// same targets with the same bytes, or no owner again.
void TestX11Desktop::clipboardComesBackAfterCtrlC()
{
    QFETCH(QString, target);
    QFETCH(QByteArray, data);

    std::unique_ptr<QProcess> user;
    if (target.isEmpty()) {
        xcb_set_selection_owner(m_other, XCB_NONE, atom("CLIPBOARD"), XCB_CURRENT_TIME);
        std::free(xcb_get_input_focus_reply(m_other, xcb_get_input_focus(m_other), nullptr));
    } else {
        user = serveClipboard(target, data);
        QVERIFY(user);
    }
    const QMap<QString, QByteArray> before = readClipboard();
    QCOMPARE(before.keys(), target.isEmpty() ? QStringList() : QStringList{target});
    QCOMPARE(before.value(target), data);

    QTest::qWait(1);
    const std::unique_ptr<platform::ClipboardSnapshot> saved =
        platform::saveClipboard(platform::ClipboardWriter::Keystrokes);
    QVERIFY(saved);
    QVERIFY(logLines(QStringLiteral("warning")).isEmpty());

    const std::unique_ptr<QProcess> window = serveClipboard(QStringLiteral("UTF8_STRING"), "copied");
    QVERIFY(window);
    QCOMPARE(platform::clipboardText(), QStringLiteral("copied"));
    saved->restore();

    QCOMPARE(readClipboard(), before);
    if (target.isEmpty())
        QCOMPARE(clipboardOwner(), xcb_window_t(XCB_NONE));
    // The window's xclip lost the selection to us, and ends.
    QTRY_COMPARE_WITH_TIMEOUT(window->state(), QProcess::NotRunning, 5000);
}

void TestX11Desktop::clipboardOfSilentOwnerIsNotTaken()
{
    const xcb_window_t owner = createWindow(m_root, {0, 0, 1, 1}, false);
    xcb_set_selection_owner(m_other, owner, atom("CLIPBOARD"), XCB_CURRENT_TIME);
    std::free(xcb_get_input_focus_reply(m_other, xcb_get_input_focus(m_other), nullptr));

    QTest::qWait(1);
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!platform::saveClipboard(platform::ClipboardWriter::Keystrokes));
    QVERIFY2(timer.elapsed() < 1000, qPrintable(QStringLiteral("took %1 ms").arg(timer.elapsed())));
    QCOMPARE(logLines(QStringLiteral("warning")).size(), 1);
    QCOMPARE(clipboardOwner(), owner);

    xcb_destroy_window(m_other, owner);
    xcb_flush(m_other);
}

// Once a silent PRIMARY owner has used up a capture's time, the clipboard's
// owner is not asked, not warned about, and not taken for stuck next time.
// A clipboard manager asks for every target at once (MULTIPLE) when we hand
// the clipboard over: each pair is answered, and one we cannot convert gets
// None in place of its property.
void TestX11Desktop::putBackClipboardAnswersMultiple()
{
    const std::unique_ptr<QProcess> user = serveClipboard(QStringLiteral("UTF8_STRING"), "precious");
    QVERIFY(user);
    QTest::qWait(1);
    const std::unique_ptr<platform::ClipboardSnapshot> saved =
        platform::saveClipboard(platform::ClipboardWriter::Keystrokes);
    QVERIFY(saved);
    const std::unique_ptr<QProcess> window = serveClipboard(QStringLiteral("UTF8_STRING"), "copied");
    QVERIFY(window);
    saved->restore();

    const xcb_window_t requestor = createWindow(m_root, {0, 0, 1, 1}, false);
    const xcb_atom_t pairs = atom("TEST_PAIRS");
    const xcb_atom_t text = atom("TEST_TEXT");
    const uint32_t asked[] = {atom("UTF8_STRING"), text, atom("image/png"), atom("TEST_IMAGE")};
    xcb_change_property(m_other, XCB_PROP_MODE_REPLACE, requestor, pairs, atom("ATOM_PAIR"), 32, 4, asked);
    xcb_convert_selection(m_other, requestor, atom("CLIPBOARD"), atom("MULTIPLE"), pairs, XCB_CURRENT_TIME);
    xcb_flush(m_other);

    xcb_atom_t answered = XCB_NONE;
    bool arrived = false;
    QElapsedTimer timer;
    timer.start();
    while (!arrived && timer.elapsed() < 5000) {
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_other)) {
            if ((event->response_type & 0x7f) == XCB_SELECTION_NOTIFY) {
                answered = reinterpret_cast<xcb_selection_notify_event_t *>(event)->property;
                arrived = true;
            }
            std::free(event);
        }
        QTest::qWait(5);
    }
    QVERIFY(arrived);
    QCOMPARE(answered, pairs);

    auto property = [this, requestor](xcb_atom_t name) {
        auto *reply = xcb_get_property_reply(
            m_other, xcb_get_property(m_other, false, requestor, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
        QByteArray value;
        if (reply)
            value = QByteArray(static_cast<const char *>(xcb_get_property_value(reply)),
                               xcb_get_property_value_length(reply));
        std::free(reply);
        return value;
    };
    const uint32_t expected[] = {asked[0], asked[1], asked[2], XCB_NONE};
    QCOMPARE(property(pairs), QByteArray(reinterpret_cast<const char *>(expected), sizeof expected));
    QCOMPARE(property(text), QByteArray("precious"));

    xcb_destroy_window(m_other, requestor);
    xcb_flush(m_other);
}

void TestX11Desktop::spentBudgetBlamesNobodyElse()
{
    const std::unique_ptr<QProcess> user = serveClipboard(QStringLiteral("UTF8_STRING"), "precious");
    QVERIFY(user);
    const xcb_window_t owner = createWindow(m_root, {0, 0, 1, 1}, false);
    xcb_set_selection_owner(m_other, owner, XCB_ATOM_PRIMARY, XCB_CURRENT_TIME);
    std::free(xcb_get_input_focus_reply(m_other, xcb_get_input_focus(m_other), nullptr));

    QTest::qWait(1);
    SendMessageW(reinterpret_cast<HWND>(std::uintptr_t(owner)), WM_COPY, 0, 0);
    QVERIFY(!platform::saveClipboard(platform::ClipboardWriter::Keystrokes));
    QCOMPARE(logLines(QStringLiteral("warning")).size(), 1);
    QVERIFY(logLines(QStringLiteral("warning")).first().contains(QStringLiteral("PRIMARY")));

    QTest::qWait(1);
    s_log->clear();
    QVERIFY(platform::saveClipboard(platform::ClipboardWriter::Keystrokes));
    QVERIFY(logLines(QStringLiteral("warning")).isEmpty());
    QCOMPARE(platform::clipboardText(), QStringLiteral("precious"));

    xcb_destroy_window(m_other, owner);
    xcb_flush(m_other);
}

xcb_window_t TestX11Desktop::clipboardOwner(const char *selection)
{
    auto *reply = xcb_get_selection_owner_reply(m_other, xcb_get_selection_owner(m_other, atom(selection)), nullptr);
    const xcb_window_t owner = reply ? reply->owner : xcb_window_t(XCB_NONE);
    std::free(reply);
    return owner;
}

// xclip in the foreground, owning the selection until another program takes
// it.
std::unique_ptr<QProcess> TestX11Desktop::serveClipboard(const QString &target, const QByteArray &data,
                                                         const char *selection)
{
    const xcb_window_t previous = clipboardOwner(selection);
    auto xclip = std::make_unique<QProcess>();
    xclip->start(QStringLiteral("xclip"), {"-quiet", "-selection", QString::fromLatin1(selection).toLower(), "-t", target});
    if (!xclip->waitForStarted(5000))
        return nullptr;
    xclip->write(data);
    xclip->closeWriteChannel();
    QElapsedTimer timer;
    timer.start();
    while (clipboardOwner(selection) == previous) {
        if (timer.elapsed() > 5000)
            return nullptr;
        QTest::qWait(5);
    }
    return xclip;
}

// Every target of CLIPBOARD and its bytes, as another program reads them.
// The event loop runs meanwhile, for when we are the owner.
QMap<QString, QByteArray> TestX11Desktop::readClipboard()
{
    auto read = [](const QString &target) {
        QProcess xclip;
        xclip.start(QStringLiteral("xclip"), {"-o", "-selection", "clipboard", "-t", target});
        QElapsedTimer timer;
        timer.start();
        while (xclip.state() != QProcess::NotRunning && timer.elapsed() < 5000)
            QTest::qWait(5);
        if (xclip.state() != QProcess::NotRunning) {
            xclip.kill();
            xclip.waitForFinished();
            return QByteArray("(no answer)");
        }
        return xclip.exitCode() == 0 ? xclip.readAllStandardOutput() : QByteArray("(failed)");
    };
    QMap<QString, QByteArray> contents;
    const QByteArray targets = read(QStringLiteral("TARGETS"));
    if (targets.startsWith('('))
        return contents; // no owner
    const QStringList meta{"TARGETS", "TIMESTAMP", "MULTIPLE", "SAVE_TARGETS"};
    for (const QByteArray &name : targets.split('\n')) {
        const QString target = QString::fromLatin1(name.trimmed());
        if (!target.isEmpty() && !meta.contains(target))
            contents.insert(target, read(target));
    }
    return contents;
}

// Whether CLIPBOARD's owner answers another program within the time: an
// owner that serves one transfer at a time (xclip) drops what comes meanwhile.
bool TestX11Desktop::clipboardAnswers(int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        QProcess xclip;
        xclip.start(QStringLiteral("xclip"), {"-o", "-selection", "clipboard", "-t", "TARGETS"});
        QElapsedTimer one;
        one.start();
        while (xclip.state() != QProcess::NotRunning && one.elapsed() < 500)
            QTest::qWait(5);
        if (xclip.state() == QProcess::NotRunning)
            return xclip.exitCode() == 0;
        xclip.kill();
        xclip.waitForFinished();
    }
    return false;
}

// Some bytes of every value, in lines, as a large text would come.
static QByteArray largeText(int megabytes)
{
    QByteArray data(megabytes * 1000 * 1000, 'a');
    for (int i = 0; i < data.size(); ++i)
        data[i] = i % 101 == 100 ? '\n' : char('a' + (i * 7 + i / 101) % 26);
    return data;
}

void TestX11Desktop::largeClipboardIsReleased_data()
{
    QTest::addColumn<bool>("all"); // every target, as before Ctrl+C; else the text

    QTest::newRow("text") << false;
    QTest::newRow("every target") << true;
}

// More than we take, from an owner that sends it in pieces and serves nobody
// else meanwhile (xclip): given up on without leaving the owner waiting, and
// not asked again until the clipboard changes hands.
void TestX11Desktop::largeClipboardIsReleased()
{
    QFETCH(bool, all);

    // Text more than we take; more than a request carries, to keep.
    const QByteArray data = largeText(all ? 20 : 12);
    const std::unique_ptr<QProcess> user = serveClipboard(QStringLiteral("UTF8_STRING"), data);
    QVERIFY(user);
    QTest::qWait(1);
    s_log->clear();
    if (all)
        QVERIFY(!platform::saveClipboard(platform::ClipboardWriter::Keystrokes));
    else
        QCOMPARE(platform::clipboardText(), QString());
    QCOMPARE(logLines(QStringLiteral("warning")).size(), 1);
    QVERIFY2(logLines(QStringLiteral("warning")).first().contains(QStringLiteral("offers more than we take")),
             qPrintable(logLines(QStringLiteral("warning")).first()));

    QVERIFY(clipboardAnswers(5000));
    QCOMPARE(readClipboard().value(QStringLiteral("UTF8_STRING")), data);

    // Remembered: a stopped owner would not answer, and be warned about.
    QVERIFY(run(QStringLiteral("kill"), {"-STOP", QString::number(user->processId())}));
    QTest::qWait(1);
    s_log->clear();
    if (all)
        QVERIFY(!platform::saveClipboard(platform::ClipboardWriter::Keystrokes));
    else
        QCOMPARE(platform::clipboardText(), QString());
    QVERIFY(run(QStringLiteral("kill"), {"-CONT", QString::number(user->processId())}));
    const QStringList warnings = logLines(QStringLiteral("warning"));
    QVERIFY2(!warnings.join(QLatin1Char('\n')).contains(QStringLiteral("did not answer")), qPrintable(warnings.join('\n')));
}

void TestX11Desktop::lateAnswerInPiecesIsDrained_data()
{
    QTest::addColumn<int>("stoppedMs"); // after we gave up

    QTest::newRow("resumed at once") << 0;
    // Longer than a drain may take once the answer has come.
    QTest::newRow("resumed after 6 s") << 6000;
}

// An owner that answers only after we gave up, and in pieces: the pieces are
// taken, so that the owner is free again for others.
void TestX11Desktop::lateAnswerInPiecesIsDrained()
{
    QFETCH(int, stoppedMs);

    const QByteArray data = largeText(12);
    const std::unique_ptr<QProcess> user = serveClipboard(QStringLiteral("UTF8_STRING"), data);
    QVERIFY(user);
    QVERIFY(run(QStringLiteral("kill"), {"-STOP", QString::number(user->processId())}));
    QTest::qWait(1);
    QCOMPARE(platform::clipboardText(), QString());
    QVERIFY(logLines(QStringLiteral("warning")).join(QLatin1Char(' ')).contains(QStringLiteral("did not answer")));

    QTest::qWait(stoppedMs);
    QVERIFY(run(QStringLiteral("kill"), {"-CONT", QString::number(user->processId())}));
    QVERIFY(clipboardAnswers(5000));
    QCOMPARE(readClipboard().value(QStringLiteral("UTF8_STRING")), data);
}

// A capture's read of the selection, as the capture code makes it: the copy
// message for PRIMARY, which hands its text over; saving the clipboard before
// a Ctrl+C for CLIPBOARD. Whether it got what the owner holds.
static bool captureSelection(const QString &selection, HWND window)
{
    QTest::qWait(1); // a turn of the event loop, and a budget, of its own
    if (selection == QLatin1String("CLIPBOARD"))
        return bool(platform::saveClipboard(platform::ClipboardWriter::Keystrokes));
    const std::unique_ptr<platform::ClipboardSnapshot> saved =
        platform::saveClipboard(platform::ClipboardWriter::CopyMessage);
    SendMessageW(window, WM_COPY, 0, 0);
    platform::clipboardText();
    return saved->change(window) == platform::ClipboardChange::Window;
}

void TestX11Desktop::drainHoldsNothingAndEnds_data()
{
    QTest::addColumn<QString>("selection");
    QTest::addColumn<QString>("mode"); // see incrowner.py

    QTest::newRow("PRIMARY, endless pieces") << "PRIMARY" << "endless";
    QTest::newRow("PRIMARY, a piece every 4 s") << "PRIMARY" << "slow";
    QTest::newRow("PRIMARY, quiet after the first piece") << "PRIMARY" << "quiet";
    QTest::newRow("CLIPBOARD, endless pieces") << "CLIPBOARD" << "endless";
}

// An owner that answers in pieces and never ends: what it sends after we
// gave up is drained within bounds (5 s, 256 MiB), the owner is not asked
// again until it takes the selection anew, and meanwhile another program's
// selection is read at once.
void TestX11Desktop::drainHoldsNothingAndEnds()
{
    QFETCH(QString, selection);
    QFETCH(QString, mode);
    constexpr qint64 kDrainBytes = qint64(256) << 20;
    constexpr int kPiece = 200000;
    const QString gaveUp = QStringLiteral("Gave up on the rest of ") + selection;
    auto givenUp = [&gaveUp] {
        return int(logLines(QStringLiteral("debug")).filter(gaveUp).size());
    };

    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    IncrOwner owner;
    QVERIFY(owner.start(mode, selection, kPiece));
    QVERIFY(!captureSelection(selection, owner.hwnd()));
    QVERIFY(owner.waitForLine("request UTF8_STRING", 5000));
    QCOMPARE(logLines(QStringLiteral("warning")).size(), 1);

    // The drain ends; an owner still sending finds its last piece left.
    QTRY_COMPARE_WITH_TIMEOUT(givenUp(), 1, 30000);
    if (mode != QLatin1String("quiet")) {
        QByteArray left;
        QVERIFY(owner.waitForLine("left ", 30000, &left));
        QVERIFY2(left.split(' ').at(1).toLongLong() <= kDrainBytes + kPiece, left.constData());
    }
    QVERIFY(!captureSelection(selection, owner.hwnd()));
    QVERIFY(!owner.waitForLine("request ", 500));

    // Taken anew, it is asked again, and drained again; that holds up
    // nobody else.
    QVERIFY(owner.retake());
    QVERIFY(!captureSelection(selection, owner.hwnd()));
    QVERIFY(owner.waitForLine("request UTF8_STRING", 5000));
    const std::unique_ptr<QProcess> other =
        serveClipboard(QStringLiteral("UTF8_STRING"), "fresh", selection.toLatin1().constData());
    QVERIFY(other);
    s_log->clear();
    QVERIFY(captureSelection(selection, reinterpret_cast<HWND>(std::uintptr_t(m_root))));
    const QStringList debug = logLines(QStringLiteral("debug"));
    QVERIFY2(debug.filter(QStringLiteral("no time left")).isEmpty(), qPrintable(debug.join('\n')));
    QTRY_COMPARE_WITH_TIMEOUT(givenUp(), 1, 30000);
}

// A clipboard saved while another transfer is drained comes back whole: an
// owner that sends in pieces (xclip) writes the next one on any deletion in
// its requestor's window, the drain's too.
void TestX11Desktop::clipboardComesBackWholeBesideADrain()
{
    const QByteArray data = largeText(2);
    const std::unique_ptr<QProcess> user = serveClipboard(QStringLiteral("UTF8_STRING"), data);
    QVERIFY(user);
    IncrOwner primary;
    QVERIFY(primary.start(QStringLiteral("endless"), QStringLiteral("PRIMARY")));
    QVERIFY(!captureSelection(QStringLiteral("PRIMARY"), primary.hwnd()));
    QVERIFY(primary.waitForLine("request ", 5000));

    QTest::qWait(1);
    const std::unique_ptr<platform::ClipboardSnapshot> saved =
        platform::saveClipboard(platform::ClipboardWriter::Keystrokes);
    QVERIFY(saved);
    const std::unique_ptr<QProcess> window = serveClipboard(QStringLiteral("UTF8_STRING"), "copied");
    QVERIFY(window);
    saved->restore();
    QCOMPARE(readClipboard().value(QStringLiteral("UTF8_STRING")), data);
    QTRY_VERIFY_WITH_TIMEOUT(!logLines(QStringLiteral("debug")).filter(QStringLiteral("Gave up on the rest")).isEmpty(),
                             30000);
}

void TestX11Desktop::brokenTransferIsNotKept_data()
{
    QTest::addColumn<QString>("mode"); // see incrowner.py

    QTest::newRow("a piece written over") << "lose";
    QTest::newRow("less than announced") << "short";
}

// A clipboard that did not come whole is not kept, and so not taken from its
// owner by a Ctrl+C: it is put back whole or not at all.
void TestX11Desktop::brokenTransferIsNotKept()
{
    QFETCH(QString, mode);

    IncrOwner owner;
    QVERIFY(owner.start(mode, QStringLiteral("CLIPBOARD"), 1000));
    QTest::qWait(1);
    QVERIFY(!platform::saveClipboard(platform::ClipboardWriter::Keystrokes));
    const QStringList warnings = logLines(QStringLiteral("warning"));
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings.first().contains(QStringLiteral("sent it incomplete")), qPrintable(warnings.first()));
    QCOMPARE(clipboardOwner(), owner.window());
    // What was still to come is taken all the same.
    QVERIFY(owner.waitForLine("finished", 5000));
}

void TestX11Desktop::copyMessageTellsWhetherItCopied_data()
{
    QTest::addColumn<QString>("owner"); // of PRIMARY: "window", "other" or none
    QTest::addColumn<bool>("sincePress"); // it took PRIMARY after the drag's press
    QTest::addColumn<int>("change");

    using C = platform::ClipboardChange;
    QTest::newRow("the window's program took PRIMARY") << "window" << true << int(C::Window);
    // It would have taken PRIMARY anew for a new selection.
    QTest::newRow("the window's program kept PRIMARY") << "window" << false << int(C::NothingSelected);
    // Another program's is no selection of the window's: Ctrl+C may tell.
    QTest::newRow("another program kept PRIMARY") << "other" << false << int(C::Nothing);
    QTest::newRow("nobody owns PRIMARY") << QString() << true << int(C::Nothing);
}

// The copy message leaves CLIPBOARD alone: whether it copied, what it found
// in PRIMARY tells, whatever CLIPBOARD holds.
void TestX11Desktop::copyMessageTellsWhetherItCopied()
{
    QFETCH(QString, owner);
    QFETCH(bool, sincePress);
    QFETCH(int, change);

    // Our own window: its program is the one that takes PRIMARY through Qt.
    QWidget window;
    window.setGeometry(10, 10, 50, 50);
    const HWND target = reinterpret_cast<HWND>(window.winId());
    // Another program's takes it and never answers: it is not even asked.
    const xcb_window_t other = createWindow(m_root, {0, 0, 1, 1}, false);
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->setText(QStringLiteral("word"));
    const auto takePrimary = [&] {
        if (owner == QLatin1String("window")) {
            clipboard->setText(QStringLiteral("word"), QClipboard::Selection);
        } else {
            xcb_set_selection_owner(m_other, owner.isEmpty() ? XCB_NONE : other, XCB_ATOM_PRIMARY, XCB_CURRENT_TIME);
            std::free(xcb_get_input_focus_reply(m_other, xcb_get_input_focus(m_other), nullptr));
        }
    };
    if (!sincePress)
        takePrimary();
    QVERIFY(clickNow());
    if (sincePress)
        takePrimary();

    QTest::qWait(1);
    s_log->clear();
    const std::unique_ptr<platform::ClipboardSnapshot> saved =
        platform::saveClipboard(platform::ClipboardWriter::CopyMessage);
    QVERIFY(saved);
    SendMessageW(target, WM_COPY, 0, 0);
    QCOMPARE(int(saved->change(target)), change);
    if (change == int(platform::ClipboardChange::Window))
        QCOMPARE(platform::clipboardText(), QStringLiteral("word"));
    QCOMPARE(logLines(QStringLiteral("warning")), QStringList());

    xcb_destroy_window(m_other, other);
    xcb_flush(m_other);
}

void TestX11Desktop::clipboardChangeTellsWhose_data()
{
    QTest::addColumn<QStringList>("takers"); // in turn: "window", "other"
    QTest::addColumn<int>("change");

    using C = platform::ClipboardChange;
    QTest::newRow("nobody") << QStringList() << int(C::Nothing);
    QTest::newRow("the window's program") << QStringList{"window"} << int(C::Window);
    QTest::newRow("another program") << QStringList{"other"} << int(C::Other);
    // A clipboard manager takes the copy over.
    QTest::newRow("the window's program, then another") << QStringList{"window", "other"} << int(C::Window);
}

// Before Ctrl+C: whose copy replaced the saved clipboard, the programs that
// took CLIPBOARD since tell, by their windows.
void TestX11Desktop::clipboardChangeTellsWhose()
{
    QFETCH(QStringList, takers);
    QFETCH(int, change);

    const std::unique_ptr<QProcess> user = serveClipboard(QStringLiteral("UTF8_STRING"), "precious");
    QVERIFY(user);
    // The window is the test's second connection's, as is the window its
    // program copies from; the other program has a connection of its own.
    const xcb_window_t target = createWindow(m_root, {0, 0, 1, 1}, false);
    const xcb_window_t copier = createWindow(m_root, {0, 0, 1, 1}, false);
    xcb_connection_t *other = xcb_connect(nullptr, nullptr);
    QVERIFY(!xcb_connection_has_error(other));
    const xcb_window_t otherWindow = xcb_generate_id(other);
    xcb_create_window(other, XCB_COPY_FROM_PARENT, otherWindow, m_root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, 0, nullptr);

    QTest::qWait(1);
    const std::unique_ptr<platform::ClipboardSnapshot> saved =
        platform::saveClipboard(platform::ClipboardWriter::Keystrokes);
    QVERIFY(saved);
    for (const QString &taker : takers) {
        xcb_connection_t *connection = taker == QLatin1String("window") ? m_other : other;
        xcb_set_selection_owner(connection, taker == QLatin1String("window") ? copier : otherWindow,
                                atom("CLIPBOARD"), XCB_CURRENT_TIME);
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    }
    const HWND window = reinterpret_cast<HWND>(std::uintptr_t(target));
    QCOMPARE(int(saved->change(window)), change);

    xcb_disconnect(other);
    xcb_destroy_window(m_other, target);
    xcb_destroy_window(m_other, copier);
    xcb_flush(m_other);
}

// What we put back is no one's copy: only later changes are judged, by whom
// they were made.
void TestX11Desktop::putBackIsNoOnesCopy()
{
    const std::unique_ptr<QProcess> user = serveClipboard(QStringLiteral("UTF8_STRING"), "precious");
    QVERIFY(user);
    const QMap<QString, QByteArray> before = readClipboard();
    const xcb_window_t target = createWindow(m_root, {0, 0, 1, 1}, false);
    const HWND window = reinterpret_cast<HWND>(std::uintptr_t(target));
    const auto take = [this](xcb_connection_t *connection, xcb_window_t owner) {
        xcb_set_selection_owner(connection, owner, atom("CLIPBOARD"), XCB_CURRENT_TIME);
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    };

    QTest::qWait(1);
    const std::unique_ptr<platform::ClipboardSnapshot> saved =
        platform::saveClipboard(platform::ClipboardWriter::Keystrokes);
    QVERIFY(saved);
    take(m_other, createWindow(m_root, {0, 0, 1, 1}, false));
    QCOMPARE(saved->change(window), platform::ClipboardChange::Window);
    saved->restore();
    QCOMPARE(saved->change(window), platform::ClipboardChange::Nothing);
    QCOMPARE(readClipboard(), before);

    // Again: a second copy of the window's is given back too.
    take(m_other, createWindow(m_root, {0, 0, 1, 1}, false));
    QCOMPARE(saved->change(window), platform::ClipboardChange::Window);
    saved->restore();
    QCOMPARE(saved->change(window), platform::ClipboardChange::Nothing);

    xcb_connection_t *other = xcb_connect(nullptr, nullptr);
    QVERIFY(!xcb_connection_has_error(other));
    const xcb_window_t otherWindow = xcb_generate_id(other);
    xcb_create_window(other, XCB_COPY_FROM_PARENT, otherWindow, m_root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    take(other, otherWindow);
    QCOMPARE(saved->change(window), platform::ClipboardChange::Other);
    xcb_disconnect(other);
    xcb_destroy_window(m_other, target);
    xcb_flush(m_other);
}

void TestX11Desktop::keysTypeIntoOrdinaryWindow()
{
    QLineEdit edit;
    edit.setGeometry(600, 100, 200, 30);
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    QVERIFY(SetForegroundWindow(reinterpret_cast<HWND>(edit.winId())));
    QTRY_VERIFY(edit.hasFocus());

    for (BYTE vk : {BYTE('D'), BYTE('O'), BYTE('G'), BYTE('2')}) {
        keybd_event(vk, 0, 0, 0);
        keybd_event(vk, 0, KEYEVENTF_KEYUP, 0);
    }
    QTRY_COMPARE(edit.text(), QStringLiteral("dog2"));

    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    edit.selectAll();
    typeCtrlC();
    QTRY_COMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("dog2"));
    QVERIFY(logLines("debug").isEmpty());
}

void TestX11Desktop::keysSpareTerminal()
{
    Xterm xterm;
    QVERIFY(xterm.start({0, 200}, QStringLiteral("echo hello world")));
    QVERIFY(SetForegroundWindow(xterm.window()));

    typeCtrlC();
    // The sleep in the terminal is still running: xterm would exit with it.
    QVERIFY(!xterm.process().waitForFinished(1000));
    QCOMPARE(logLines("debug").size(), 1);

    // The same keys from another program do interrupt it.
    QVERIFY(xdotool("key ctrl+c"));
    QVERIFY(xterm.process().waitForFinished(5000));
}

void TestX11Desktop::keysTargetCheckedByClass_data()
{
    QTest::addColumn<QByteArray>("instance");
    QTest::addColumn<QByteArray>("windowClass");
    QTest::addColumn<QString>("focus");
    QTest::addColumn<bool>("spared");

    QTest::newRow("xterm") << QByteArray("xterm") << QByteArray("XTerm") << "client" << true;
    QTest::newRow("rxvt-unicode") << QByteArray("urxvt") << QByteArray("URxvt") << "client" << true;
    QTest::newRow("st by class only") << QByteArray("mywork") << QByteArray("st-256color") << "client" << true;
    QTest::newRow("gnome-terminal") << QByteArray("gnome-terminal-server") << QByteArray("Gnome-terminal") << "client" << true;
    QTest::newRow("Eterm by instance only") << QByteArray("eterm") << QByteArray("Other") << "client" << true;
    QTest::newRow("focus on a child") << QByteArray("kitty") << QByteArray("kitty") << "child" << true;
    QTest::newRow("focus on the frame") << QByteArray("konsole") << QByteArray("konsole") << "frame" << true;
    QTest::newRow("editor") << QByteArray("gedit") << QByteArray("Gedit") << "client" << false;
    QTest::newRow("name containing st") << QByteArray("stalonetray") << QByteArray("stalonetray") << "client" << false;
    QTest::newRow("name containing xterm") << QByteArray("xterm-notes") << QByteArray("Notes") << "client" << false;
}

void TestX11Desktop::keysTargetCheckedByClass()
{
    QFETCH(QByteArray, instance);
    QFETCH(QByteArray, windowClass);
    QFETCH(QString, focus);
    QFETCH(bool, spared);

    // frame > client > child, as a window manager and a toolkit build them.
    const xcb_window_t frame = createWindow(m_root, {400, 400, 100, 100}, true, XCB_EVENT_MASK_KEY_PRESS);
    const xcb_window_t client = createWindow(frame, {0, 10, 100, 90}, true, XCB_EVENT_MASK_KEY_PRESS);
    const xcb_window_t child = createWindow(client, {0, 0, 100, 90}, true, XCB_EVENT_MASK_KEY_PRESS);
    setStringProperty(client, XCB_ATOM_WM_CLASS, instance + '\0' + windowClass + '\0');
    const xcb_window_t focused = focus == "frame" ? frame : focus == "child" ? child : client;
    QVERIFY(SetForegroundWindow(reinterpret_cast<HWND>(std::uintptr_t(focused))));

    typeCtrlC();

    if (spared) {
        QVERIFY(!waitForKeyPress({frame, client, child}, 300));
        QCOMPARE(logLines("debug").size(), 1);
    } else {
        QVERIFY(waitForKeyPress({frame, client, child}, 3000));
        QCOMPARE(logLines("debug").size(), 0);
    }
    xcb_destroy_window(m_other, frame);
    xcb_flush(m_other);
}

// The keys we send reach a keyboard hook marked as ours, with what we sent
// them with; another program's, sent through XTEST as ours are, do not.
void TestX11Desktop::keyboardHookTellsOwnKeys()
{
    const xcb_window_t target = createWindow(m_root, {600, 300, 50, 50}, true, XCB_EVENT_MASK_KEY_PRESS);
    QVERIFY(SetForegroundWindow(reinterpret_cast<HWND>(std::uintptr_t(target))));
    const HHOOK hook = SetWindowsHookExW(WH_KEYBOARD_LL, keyRecordingProc, GetModuleHandleW(nullptr), 0);
    QVERIFY(hook);

    keybd_event('X', 0, 0, 0x5a17);
    keybd_event('X', 0, KEYEVENTF_KEYUP, 0x5a17);
    QVERIFY(xdotool("key y keydown alt key z keyup alt"));
    QTRY_COMPARE(s_keys.size(), 8);
    QVERIFY(UnhookWindowsHookEx(hook));
    // Windows' messages for keys with Alt held, and for Alt itself.
    const QList<KeyCall> expected = {
        {WM_KEYDOWN, 'X', LLKHF_INJECTED, 0x5a17}, {WM_KEYUP, 'X', LLKHF_INJECTED, 0x5a17},
        {WM_KEYDOWN, 'Y', 0, 0},                   {WM_KEYUP, 'Y', 0, 0},
        {WM_SYSKEYDOWN, VK_MENU, 0, 0},            {WM_SYSKEYDOWN, 'Z', 0, 0},
        {WM_SYSKEYUP, 'Z', 0, 0},                  {WM_SYSKEYUP, VK_MENU, 0, 0},
    };
    QCOMPARE(s_keys.toList(), expected);
    xcb_destroy_window(m_other, target);
    xcb_flush(m_other);
}

// Keys wake us only while a keyboard hook wants them: the server is not to
// send them otherwise.
void TestX11Desktop::keysRecordedOnlyWhileHooked()
{
    platform::x11::MouseHook hook(QX11Info::display());
    const HHOOK mouse = hook.add(recordingProc);
    QVERIFY(mouse);
    // Events received for the keys, once a click after them (a press and a
    // release received) has come through.
    const auto keysReceived = [&hook](const char *keys) -> qint64 {
        const quint64 before = hook.eventsReceived();
        s_calls.clear();
        if (!xdotool(QStringLiteral("key %1 mousemove 700 700 click 3").arg(QLatin1String(keys)))
            || !QTest::qWaitFor([] { return countCalls(WM_RBUTTONUP) == 1; }, 5000))
            return -1;
        return qint64(hook.eventsReceived() - before) - 2;
    };
    QCOMPARE(keysReceived("a b"), 0);

    const HHOOK keyboard = hook.addKeyboard(keyRecordingProc);
    QVERIFY(keyboard);
    QCOMPARE(keysReceived("a b"), 4);
    QCOMPARE(s_keys.size(), 4);

    QVERIFY(hook.remove(keyboard));
    s_keys.clear();
    QCOMPARE(keysReceived("a b"), 0);
    QCOMPARE(s_keys.size(), 0);
    QVERIFY(hook.remove(mouse));
}

// SetTimer's timers, as the capture code uses them: set again with its id, a
// timer starts over; it repeats until killed, also from inside its own call.
void TestX11Desktop::timersRepeatUntilKilled()
{
    s_ticks = 0;
    const DWORD start = GetTickCount();
    s_timer = SetTimer(nullptr, 0, 20, countingTimer);
    QVERIFY(s_timer);
    QCOMPARE(SetTimer(nullptr, s_timer, 20, countingTimer), s_timer);
    QTRY_COMPARE(s_ticks, 3);
    QVERIFY2(s_lastTick - start >= 40, qPrintable(QString::number(s_lastTick - start)));
    QTest::qWait(100);
    QCOMPARE(s_ticks, 3);
    QVERIFY(!KillTimer(nullptr, s_timer));
}

void TestX11Desktop::hotkeyReachesFilters_data()
{
    QTest::addColumn<QString>("locks");

    QTest::newRow("no lock") << QString();
    QTest::newRow("NumLock") << QStringLiteral("Num_Lock");
    QTest::newRow("CapsLock") << QStringLiteral("Caps_Lock");
    QTest::newRow("NumLock and CapsLock") << QStringLiteral("Num_Lock Caps_Lock");
}

void TestX11Desktop::hotkeyReachesFilters()
{
    QFETCH(QString, locks);

    HotkeyRecorder recorder;
    QVERIFY(RegisterHotKey(nullptr, 0x33, MOD_ALT, 0x32));
    if (!locks.isEmpty())
        QVERIFY(xdotool("key " + locks));
    QVERIFY(xdotool("key alt+2"));
    QTRY_COMPARE(recorder.messages.size(), 1);
    const MSG msg = recorder.messages.first();
    QCOMPARE(msg.hwnd, HWND(nullptr));
    QCOMPARE(msg.message, WM_HOTKEY);
    QCOMPARE(msg.wParam, WPARAM(0x33));
    QCOMPARE(msg.lParam, LPARAM(0x00320001));

    // Other combinations of the key are not the hotkey.
    QVERIFY(xdotool("key ctrl+2 2 alt+3"));
    QVERIFY(UnregisterHotKey(nullptr, 0x33));
    QVERIFY(xdotool("key alt+2"));
    QTest::qWait(300);
    if (!locks.isEmpty())
        QVERIFY(xdotool("key " + locks));
    QCOMPARE(recorder.messages.size(), 1);
    QVERIFY(!UnregisterHotKey(nullptr, 0x33));
}

void TestX11Desktop::hotkeyRepeats()
{
    HotkeyRecorder recorder;
    QVERIFY(RegisterHotKey(nullptr, 0x33, MOD_ALT, 0x32));
    QVERIFY(xdotool("keydown alt+2 sleep 1.2 keyup 2 keyup alt"));
    QTRY_VERIFY(recorder.messages.size() > 1);
    for (const MSG &msg : qAsConst(recorder.messages))
        QCOMPARE(msg.lParam, LPARAM(0x00320001));
    QVERIFY(UnregisterHotKey(nullptr, 0x33));
}

void TestX11Desktop::hotkeyRefused_data()
{
    QTest::addColumn<UINT>("vk");
    QTest::addColumn<bool>("heldElsewhere");
    QTest::addColumn<QString>("warning");

    QTest::newRow("held by another program") << UINT('3') << true << "Hotkey Alt+3 does not work: another program holds it";
    QTest::newRow("no such key") << UINT(0) << false << "Hotkey Alt+virtual key 0x00 does not work: no key of this keyboard produces it";
}

void TestX11Desktop::hotkeyRefused()
{
    QFETCH(UINT, vk);
    QFETCH(bool, heldElsewhere);
    QFETCH(QString, warning);

    // The other program holds only the CapsLock variant, so our other grabs
    // succeed and must be given back.
    constexpr uint16_t alt = XCB_MOD_MASK_1;
    xcb_keycode_t keycode = 0;
    if (heldElsewhere) {
        const xcb_setup_t *setup = xcb_get_setup(m_other);
        auto *mapping = xcb_get_keyboard_mapping_reply(
            m_other, xcb_get_keyboard_mapping(m_other, setup->min_keycode, uint8_t(setup->max_keycode - setup->min_keycode + 1)),
            nullptr);
        QVERIFY(mapping);
        const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(mapping);
        for (int i = 0; i < xcb_get_keyboard_mapping_keysyms_length(mapping); ++i) {
            if (syms[i] == '3') {
                keycode = xcb_keycode_t(setup->min_keycode + i / mapping->keysyms_per_keycode);
                break;
            }
        }
        std::free(mapping);
        QVERIFY(keycode);
        QVERIFY(!xcb_request_check(m_other, xcb_grab_key_checked(m_other, false, m_root, alt | XCB_MOD_MASK_LOCK, keycode,
                                                                  XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)));
    }

    QVERIFY(!RegisterHotKey(nullptr, 7, MOD_ALT, vk));
    QCOMPARE(logLines("warning"), QStringList{"warning " + warning});
    QVERIFY(!UnregisterHotKey(nullptr, 7));

    if (heldElsewhere) {
        // Nothing of ours is left: the other program can take the plain key.
        xcb_ungrab_key(m_other, keycode, m_root, alt | XCB_MOD_MASK_LOCK);
        xcb_generic_error_t *error = xcb_request_check(
            m_other, xcb_grab_key_checked(m_other, false, m_root, alt, keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        QVERIFY(!error);
        xcb_ungrab_key(m_other, keycode, m_root, alt);
        xcb_flush(m_other);
    }
}

// The cost of one pointer motion on our side: decoding the recorded event and
// a hook procedure like the capture code's (a few stores).
namespace {
struct
{
    bool moved = false;
    POINT last{};
} s_benchState;

LRESULT CALLBACK benchProc(int nCode, WPARAM wParam, LPARAM lParam)
{
    if (nCode >= 0 && wParam == WM_MOUSEMOVE) {
        s_benchState.moved = true;
        s_benchState.last = reinterpret_cast<const MSLLHOOKSTRUCT *>(lParam)->pt;
    }
    return CallNextHookEx(nullptr, nCode, wParam, lParam);
}
} // namespace

void TestX11Desktop::benchmarkMotionEvent()
{
    platform::x11::MouseHook hook(QX11Info::display());
    QVERIFY(hook.add(benchProc));
    // Motion is handed on while a button is held: a core ButtonPress of the
    // left button (type 4, detail 1) first.
    unsigned char press[32] = {};
    press[0] = 4;
    press[1] = 1;
    hook.feed(press, sizeof press);
    hook.dispatchPending();
    // A core MotionNotify as RECORD delivers it: type 6, time at 4, root x/y at 20/22.
    unsigned char wire[32] = {};
    wire[0] = 6;
    const int16_t x = 640;
    const int16_t y = 480;
    std::memcpy(wire + 20, &x, 2);
    std::memcpy(wire + 22, &y, 2);
    QBENCHMARK {
        hook.feed(wire, sizeof wire);
        hook.dispatchPending();
    }
    QVERIFY(s_benchState.moved);
    QCOMPARE(s_benchState.last.x, 640);
    QCOMPARE(s_benchState.last.y, 480);
}

void TestX11Desktop::hookRecordsMotionOnlyWhileHeld_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("recorded");

    QTest::newRow("no button") << QString() << false;
    QTest::newRow("left button held") << QStringLiteral("1") << true;
    QTest::newRow("right button held") << QStringLiteral("3") << true;
}

// A pointer moving with no button held must not wake us at all: the server
// is not to send that motion, not merely we to drop it.
void TestX11Desktop::hookRecordsMotionOnlyWhileHeld()
{
    QFETCH(QString, button);
    QFETCH(bool, recorded);

    platform::x11::MouseHook hook(QX11Info::display());
    QVERIFY(hook.add(recordingProc));
    // A drag first: motion recording goes on and off again.
    QVERIFY(xdotoolWhileRunning({"mousemove", "100", "100", "mousedown", "1", "sleep", "0.1", "mousemove", "120", "100",
                                 "sleep", "0.1", "mouseup", "1"}));
    QTRY_COMPARE(countCalls(WM_LBUTTONUP), 1);
    QTest::qWait(100);
    s_calls.clear();

    const int moves = 1000;
    QStringList args;
    if (!button.isEmpty())
        args << "mousedown" << button << "sleep" << "0.1";
    for (int i = 0; i < moves; ++i)
        args << "mousemove" << QString::number(100 + i % 800) << QString::number(100 + (i / 800) % 800) << "sleep" << "0.001";
    if (!button.isEmpty())
        args << "mouseup" << button;
    const auto cpu = [] {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return qint64(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000 + usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
    };
    const quint64 receivedBefore = hook.eventsReceived();
    QElapsedTimer wall;
    const qint64 cpuBefore = cpu();
    wall.start();
    QVERIFY(xdotoolWhileRunning(args));
    QTest::qWait(100);
    const double percent = 100.0 * double(cpu() - cpuBefore) / double(wall.nsecsElapsed() / 1000);
    const quint64 received = hook.eventsReceived() - receivedBefore;
    const int moveCalls = countCalls(WM_MOUSEMOVE);
    qInfo("%d pointer moves: %llu events received, %d hook moves, process CPU %.2f%% of one core", moves, received,
          moveCalls, percent);
    if (recorded) {
        QVERIFY(moveCalls > moves / 2);
        QVERIFY(received > quint64(moves / 2));
        // Far above what it should take; a spinning notifier would show here.
        QVERIFY2(percent < 20, qPrintable(QString::number(percent)));
    } else {
        QCOMPARE(moveCalls, 0);
        QCOMPARE(received, quint64(0));
    }
}

QTEST_MAIN(TestX11Desktop)
#include "tst_x11desktop.moc"
