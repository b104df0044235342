#pragma once

// The clipboard as the capture code uses it. A capture borrows the clipboard
// to get a window's selection out of it; these calls let it read the text
// and give the user's contents back afterwards, on every platform.

#include <QString>

#include <memory>

#include "win32.h"

namespace platform {

// Who is about to write the clipboard during a capture.
enum class ClipboardWriter {
    CopyMessage, // the window, on WM_COPY
    Keystrokes,  // the window, on a synthetic Ctrl+C
};

// What a platform can tell of the clipboard's text after a window was asked
// to copy its selection.
enum class ClipboardChange {
    Unknown, // it cannot tell: the text, compared with the one from before, decides
    Nothing, // the window copied nothing (or not yet)
    Window,  // the window's program copied: a fresh selection, whatever its text
    Other,   // another program wrote the clipboard: the user's own copy
    // The window's program publishes its selection, and this drag selected
    // nothing in it (or only blanks): nothing to look up, and no Ctrl+C.
    NothingSelected,
};

// What the clipboard held before a capture let a window write to it.
class ClipboardSnapshot
{
public:
    virtual ~ClipboardSnapshot();
    // Puts the saved contents back in every format they had; an empty
    // clipboard is emptied again. Does nothing when nothing changed.
    // Putting them back is no one's copy: change() looks past it.
    virtual void restore() = 0;
    // What became of the clipboard since the snapshot (or since it was last
    // put back), when `window` was asked to copy. Where the copy writes the
    // system clipboard and its writer is not known, Unknown.
    virtual ClipboardChange change(HWND window);
    // Whether change() tells who wrote the clipboard. Where it does not, only
    // the text, compared with the one from before the copy, shows a copy.
    virtual bool tellsWriter() const { return false; }
};

// The clipboard's text, or an empty text when it holds none. On X11 the copy
// message does not publish the window's selection: it hands it to the next
// call of this function instead.
QString clipboardText();

// Saves what the clipboard holds before `writer` may write to it. Null when
// its owner did not hand it over in time (the reason is logged); the caller
// must then let nothing write the clipboard, or the user's data is lost.
std::unique_ptr<ClipboardSnapshot> saveClipboard(ClipboardWriter writer);

// Qt's own clipboard, for platforms where the window writes the system
// clipboard itself (Windows) and for back ends without one of their own.
QString qtClipboardText();
std::unique_ptr<ClipboardSnapshot> saveQtClipboard();

} // namespace platform
