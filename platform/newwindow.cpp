#include "newwindow.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>

namespace platform {

std::optional<QPoint> newWindowPosition(QSize size)
{
#ifdef Q_OS_WIN
    Q_UNUSED(size)
    return std::nullopt;
#else
    // On X11 Qt takes the available area from the _NET_WORKAREA that a
    // window manager publishes, and follows its changes.
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return std::nullopt;
    QRect placed(QPoint(), size);
    placed.moveCenter(screen->availableGeometry().center());
    return placed.topLeft();
#endif
}

} // namespace platform
