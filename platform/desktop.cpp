#include "desktop_p.h"

#include <QGuiApplication>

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

} // namespace platform
