#include "desktop_p.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTimer>

#include <map>
#include <memory>

Q_LOGGING_CATEGORY(lcDesktop, "dragdict.desktop")

namespace platform {

namespace {
Desktop *s_installed = nullptr;
Desktop *s_default = nullptr;
// Once the application has gone, no back end is made again.
bool s_applicationGone = false;

// Qt runs its post routines first thing in the application's destructor,
// while its connection to the display and its event dispatcher still exist:
// the back end ungrabs its keys and removes its event filter through them.
void releaseDefault()
{
    delete s_default;
    s_applicationGone = true;
}
} // namespace

struct Desktop::Timers
{
    std::map<UINT_PTR, std::unique_ptr<QTimer>> running;
    UINT_PTR lastId = 0;
};

Desktop::Desktop() = default;

Desktop::~Desktop()
{
    if (s_installed == this)
        s_installed = nullptr;
    if (s_default == this)
        s_default = nullptr;
}

Desktop *Desktop::current()
{
    if (s_installed)
        return s_installed;
    if (!s_default && s_applicationGone) {
        // A caller that outlives the application finds no desktop: its
        // calls fail.
        static const std::unique_ptr<Desktop> none(createNoDesktop(QStringLiteral("the application has ended")));
        return none.get();
    }
    if (!s_default) {
        qAddPostRoutine(releaseDefault);
        const QString name = QGuiApplication::platformName();
        if (name == QLatin1String("xcb"))
            s_default = createX11Desktop();
        if (!s_default)
            s_default = createNoDesktop(name == QLatin1String("xcb")
                                            ? QStringLiteral("cannot open a connection to the X server")
                                            : QStringLiteral("Qt platform \"%1\" has no desktop back end").arg(name));
    }
    return s_default;
}

void Desktop::install(Desktop *desktop)
{
    s_installed = desktop;
}

UINT_PTR Desktop::setTimer(UINT_PTR id, UINT elapseMs, TIMERPROC proc)
{
    if (!m_timers)
        m_timers = std::make_unique<Timers>();
    auto running = m_timers->running.find(id);
    if (running == m_timers->running.end()) {
        id = ++m_timers->lastId;
        running = m_timers->running.emplace(id, std::make_unique<QTimer>()).first;
    }
    QTimer *timer = running->second.get();
    timer->disconnect();
    QObject::connect(timer, &QTimer::timeout, timer, [this, id, proc] { proc(nullptr, WM_TIMER, id, tickCount()); });
    timer->start(int(elapseMs));
    return id;
}

bool Desktop::killTimer(UINT_PTR id)
{
    if (!m_timers)
        return false;
    const auto running = m_timers->running.find(id);
    if (running == m_timers->running.end())
        return false;
    // Often from inside the timer's own call.
    running->second->stop();
    running->second.release()->deleteLater();
    m_timers->running.erase(running);
    return true;
}

DWORD Desktop::tickCount()
{
    QElapsedTimer now;
    now.start();
    return DWORD(now.msecsSinceReference());
}

} // namespace platform
