#pragma once

#include <QApplication>
#include <QList>
#include <QWidget>

namespace fakes {

// The top-level windows of one kind (popups, indicators), shown or not.
template<typename T>
QList<T *> topLevels()
{
    QList<T *> found;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *window = qobject_cast<T *>(widget))
            found << window;
    }
    return found;
}

// Those on screen.
template<typename T>
QList<T *> shownTopLevels()
{
    QList<T *> shown;
    for (T *window : topLevels<T>()) {
        if (window->isVisible())
            shown << window;
    }
    return shown;
}

} // namespace fakes
