#pragma once

#include <QPoint>
#include <QRect>

#include "form.h"
#include "placement.h"

// Far from every popup the tests place, inside the offscreen screen.
inline const QPoint away(790, 590);

// Fills a popup and shows it next to `cursor`, the way the main window does.
inline Form *showPopup(const Words &words, const QPoint &cursor)
{
    Form *popup = Form::newPopup();
    popup->setWords(words);
    showNearCursor(popup, cursor);
    return popup;
}
