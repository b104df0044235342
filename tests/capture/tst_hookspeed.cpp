/*
 * Checks that SelectedText::mouseHookProc handles a stream of ordinary mouse messages (moves,
 * wheel, right and middle clicks, and a left click without a drag) with no heap allocation, no
 * logged message and no desktop call. malloc, calloc and realloc are replaced for the whole
 * process by wrappers that count calls while s_counting is set. allocationCounterWorks first shows
 * that the counter sees an allocation, so the zero in the second test means something.
 */
#include <QtTest>

#include <atomic>
#include <cstdlib>

#include "fakedesktop.h"
#include "messagelog.h"
#include "selectedtext.h"

using fakes::FakeDesktop;

// Counts heap allocations of the whole process (Qt's included) while asked
// to, by standing in for glibc's malloc family.
extern "C" {
// The wrappers forward to these glibc entry points, so replacing malloc does not call itself.
void *__libc_malloc(std::size_t size);
void *__libc_calloc(std::size_t count, std::size_t size);
void *__libc_realloc(void *ptr, std::size_t size);
}

namespace {
std::atomic<bool> s_counting{false};
std::atomic<long> s_allocations{0};

void count()
{
    if (s_counting.load(std::memory_order_relaxed))
        s_allocations.fetch_add(1, std::memory_order_relaxed);
}

constexpr int streamLength = 10000;
} // namespace

extern "C" void *malloc(std::size_t size)
{
    count();
    return __libc_malloc(size);
}

extern "C" void *calloc(std::size_t n, std::size_t size)
{
    count();
    return __libc_calloc(n, size);
}

extern "C" void *realloc(void *ptr, std::size_t size)
{
    count();
    return __libc_realloc(ptr, size);
}

class TestHookSpeed : public QObject
{
    Q_OBJECT

private slots:
    void allocationCounterWorks();
    void cheapEventsCostNothing();
};

void TestHookSpeed::allocationCounterWorks()
{
    s_allocations = 0;
    s_counting = true;
    QString text(100, QLatin1Char('x'));
    s_counting = false;
    QVERIFY(!text.isEmpty());
    QVERIFY(s_allocations > 0);
}

void TestHookSpeed::cheapEventsCostNothing()
{
    FakeDesktop desktop;
    SelectedText st;
    MSLLHOOKSTRUCT data{};
    const LPARAM lParam = reinterpret_cast<LPARAM>(&data);
    const UINT cheap[] = {WM_MOUSEMOVE, WM_RBUTTONDOWN, WM_RBUTTONUP, WM_MOUSEWHEEL,
                          WM_MBUTTONDOWN, WM_MBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP}; // a click, no drag

    // Built before counting starts, so its own setup allocations are not counted.
    const fakes::MessageLog log;
    s_allocations = 0;
    s_counting = true;
    for (int i = 0; i < streamLength; ++i) {
        // One struct is reused and only its point changes, so 10000 rounds of 8 messages reach the
        // hook through a single lParam.
        data.pt = {i % 1280, i % 1024};
        for (UINT message : cheap)
            SelectedText::mouseHookProc(0, message, lParam);
    }
    s_counting = false;

    QCOMPARE(s_allocations.load(), 0L);
    QVERIFY(log.messages().isEmpty());
    QVERIFY(desktop.calls.isEmpty()); // no capture, hence no clipboard read
}

QTEST_MAIN(TestHookSpeed)
#include "tst_hookspeed.moc"
