#pragma once

#include <QPoint>
#include <QRect>

#include "form.h"

// Far from every popup the tests place, inside the offscreen screen.
inline const QPoint away(790, 590);

// Fills, shows and places a popup the way the main window does.
inline Form *showPopup(const Words &words, const QPoint &topLeft)
{
    Form *popup = Form::newPopup();
    popup->setWords(words);
    popup->setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    popup->showWithTimer();
    popup->setGeometry(QRect(topLeft, popup->size()));
    return popup;
}
