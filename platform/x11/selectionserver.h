#pragma once

// Include after any Qt header (see errortrap.h).

#include <QMap>

#include "selectioncontents.h"

namespace platform::x11 {

// Owns a selection and serves it from saved contents: how a clipboard that a
// window's Ctrl+C replaced is put back.
class SelectionServer
{
public:
    // `window` is ours; it owns what we serve, and outlives us.
    SelectionServer(Display *display, Window window);

    // Makes us the owner of the selection, serving `contents`; contents
    // without an owner leave the selection without one.
    void own(Atom selection, const SelectionContents &contents);
    // What we serve for the selection, or null.
    const SelectionContents *contents(Atom selection) const;

    // A request for one of our selections, and the loss of one.
    void serve(const XSelectionRequestEvent &request);
    void cleared(Atom selection) { m_served.remove(selection); }

private:
    struct Served
    {
        SelectionContents contents;
        Time since = 0;
    };

    bool convert(Window requestor, Atom target, Atom property, const Served &served);
    bool convertMultiple(Window requestor, Atom property, const Served &served);

    Display *m_display;
    Window m_window;
    Atom m_targets;
    Atom m_timestamp;
    Atom m_multiple;
    Atom m_atomPair;
    QMap<Atom, Served> m_served;
};

} // namespace platform::x11
