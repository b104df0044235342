#include "desktop_p.h"

namespace platform {

namespace {

// Stands in where no desktop is reachable (e.g. the offscreen platform):
// the tool still starts, but capture and the hotkey cannot work. One warning
// says so; repeated attempts stay quiet.
class NoDesktop final : public Desktop
{
public:
    explicit NoDesktop(QString why) : m_why(std::move(why)) {}

    HHOOK setMouseHook(HOOKPROC) override
    {
        warnOnce();
        return nullptr;
    }
    bool removeHook(HHOOK) override { return false; }
    HWND windowFromPoint(POINT) override { return nullptr; }
    LRESULT sendMessage(HWND, UINT, WPARAM, LPARAM) override { return 0; }
    bool setForegroundWindow(HWND) override { return false; }
    void keybdEvent(BYTE, BYTE, DWORD, ULONG_PTR) override {}
    bool registerHotKey(HWND, int, UINT, UINT) override
    {
        warnOnce();
        return false;
    }
    bool unregisterHotKey(HWND, int) override { return false; }

private:
    void warnOnce()
    {
        if (m_warned)
            return;
        m_warned = true;
        qCWarning(lcDesktop).noquote()
            << "No desktop to watch:" << m_why
            << "- selection capture and the Alt+2 hotkey do not work";
    }

    QString m_why;
    bool m_warned = false;
};

} // namespace

Desktop *createNoDesktop(const QString &why)
{
    return new NoDesktop(why);
}

} // namespace platform
