// The mouse hook procedure on a stream of pointer motion: what each motion
// event costs the GUI thread. Run it on the offscreen platform:
//   QT_QPA_PLATFORM=offscreen build/bench/micro/bench_hookproc
#include <QtTest>

#include "selectedtext.h"

class BenchHookProc : public QObject
{
    Q_OBJECT

private slots:
    void mouseMoveStream();
};

void BenchHookProc::mouseMoveStream()
{
    constexpr int streamLength = 10000;
    SelectedText st;
    MSLLHOOKSTRUCT data{};
    const LPARAM lParam = reinterpret_cast<LPARAM>(&data);
    QBENCHMARK {
        for (int i = 0; i < streamLength; ++i) {
            data.pt = {i % 1280, i % 1024};
            SelectedText::mouseHookProc(0, WM_MOUSEMOVE, lParam);
        }
    }
    QVERIFY(st.moved);
}

QTEST_MAIN(BenchHookProc)
#include "hookproc.moc"
