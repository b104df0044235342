#pragma once

#include "win32.h"

#include <QAbstractNativeEventFilter>
#include <QVector>

struct _XDisplay;

namespace platform::x11 {

// System-wide hotkeys: passive key grabs on the root window of Qt's own X
// connection, so the presses arrive through Qt's event loop. While any hotkey
// is registered this filter turns them into WM_HOTKEY messages for the
// application's native event filters.
class Hotkeys final : public QAbstractNativeEventFilter
{
public:
    // `connection` is the back end's own X connection (not Qt's, which
    // carries the grabs); it outlives us. The keyboard mapping is read
    // through it.
    explicit Hotkeys(_XDisplay *connection);
    ~Hotkeys() override;
    Hotkeys(const Hotkeys &) = delete;
    Hotkeys &operator=(const Hotkeys &) = delete;

    bool add(HWND window, int id, UINT modifiers, UINT vk);
    bool remove(HWND window, int id);

    bool nativeEventFilter(const QByteArray &eventType, void *message, long *result) override;

private:
    struct Hotkey
    {
        HWND window;
        int id;
        UINT modifiers;
        UINT vk;
        quint8 keycode;
        quint16 state;
    };

    void ungrab(const Hotkey &hotkey);
    void setFiltering(bool on);

    _XDisplay *m_connection;
    quint32 m_root;
    QVector<Hotkey> m_hotkeys;
    QVector<quint8> m_pressed;
    bool m_filtering = false;
};

} // namespace platform::x11
