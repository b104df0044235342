#pragma once

#include <QCursor>
#include <QPoint>
#include <QRect>
#include <QSize>

class Form;

// Where a popup of `size` goes for the cursor at `cursor` on the screen whose
// whole geometry is `screen`: centred on the cursor and kept within the
// screen's width, its top 20 pixels below the cursor, or its last row 11
// pixels above the cursor when it does not fit below; its top edge never
// leaves the screen.
QRect popupGeometry(QPoint cursor, QSize size, const QRect &screen);

// Shows a filled popup over the user's windows (overlay.h), and then places it
// next to `cursor` on the screen under it: the popup takes its size from its
// layout only once shown.
void showNearCursor(Form *popup, QPoint cursor = QCursor::pos());
