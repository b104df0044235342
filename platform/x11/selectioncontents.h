#pragma once

// Include after any Qt header (see errortrap.h).

#include <QByteArray>
#include <QVector>

#include <X11/Xlib.h>

namespace platform::x11 {

// One target of a selection as its owner converted it, in Xlib's client
// layout (format 32 items are longs).
struct TargetData
{
    Atom target = None;
    Atom type = None;
    int format = 8;
    QByteArray data;
};

// A selection's contents in every target its owner offered; no targets and
// no owner is an empty selection.
struct SelectionContents
{
    bool owned = false;
    QVector<TargetData> targets;
};

} // namespace platform::x11
