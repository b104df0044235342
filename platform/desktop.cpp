#include "desktop_p.h"

#include <QGuiApplication>

Q_LOGGING_CATEGORY(lcDesktop, "dragdict.desktop")

namespace platform {

namespace {
Desktop *s_installed = nullptr;
Desktop *s_default = nullptr;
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
    if (!s_default) {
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
