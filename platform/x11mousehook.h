#pragma once

#include "win32.h"

#include <QTimer>
#include <QVector>

#include <memory>
#include <vector>

class QSocketNotifier;
struct _XDisplay;

namespace platform::x11 {

// The low-level mouse hooks of the X11 back end: the pointer events of the
// whole desktop, recorded through the RECORD extension and handed to each
// hook procedure on the GUI thread.
class MouseHook
{
public:
    // `control` is the back end's own connection (not Qt's); it outlives us.
    explicit MouseHook(_XDisplay *control);
    ~MouseHook();
    MouseHook(const MouseHook &) = delete;
    MouseHook &operator=(const MouseHook &) = delete;

    HHOOK add(HOOKPROC proc);
    bool remove(HHOOK hook);

    // Server time of the last left-button press seen, if any was.
    bool lastLeftPress(DWORD *time) const;

    // Decodes one recorded core event (X wire format) into the queue, and
    // hands the queue to the hook procedures. The recording path uses both;
    // they are public so the per-event cost can be measured without a server.
    void feed(const unsigned char *wire, int length);
    void dispatchPending();

private:
    struct Event
    {
        UINT message;
        POINT pt;
        DWORD mouseData;
        DWORD time;
    };
    struct Hook
    {
        HHOOK handle;
        HOOKPROC proc;
    };

    bool startRecording();
    void stopRecording();
    void readRecorded();

    _XDisplay *m_control;
    _XDisplay *m_data = nullptr;
    unsigned long m_context = 0;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QTimer m_batch;
    quint64 m_received = 0;

    QVector<Hook> m_hooks;
    std::uintptr_t m_lastHandle = 0;

    std::vector<Event> m_pending;
    std::size_t m_next = 0;
    bool m_dispatching = false;

    DWORD m_lastLeftPress = 0;
    bool m_sawLeftPress = false;
};

} // namespace platform::x11
