#include "placement.h"

#include "form.h"
#include "overlay.h"

#include <QGuiApplication>
#include <QScreen>

QRect popupGeometry(QPoint cursor, QSize size, const QRect &screen)
{
    const int w = size.width();
    const int h = size.height();

    int x = cursor.x() - w / 2;
    if (x < screen.left())
        x = screen.left();
    // Tested after the left clamp on purpose: a popup wider than the screen
    // keeps its right edge on the screen rather than its left.
    if (x + w > screen.left() + screen.width())
        x = screen.left() + screen.width() - w;

    int y = cursor.y() + 20;
    if (y + h > screen.top() + screen.height())
        y = cursor.y() - h - 10;
    // Too tall for either side: show its top rather than lose it off screen.
    if (y < screen.top())
        y = screen.top();

    return QRect(x, y, w, h);
}

void showNearCursor(Form *popup, QPoint cursor)
{
    makeOverlay(popup);
    popup->showWithTimer();
    // The screen under the cursor, which need not be the primary one.
    QScreen *screen = QGuiApplication::screenAt(cursor);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    popup->setGeometry(popupGeometry(cursor, popup->size(), screen->geometry()));
}
