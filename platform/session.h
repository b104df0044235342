#pragma once

// The process's life on the desktop: how it starts as the one dragdict there,
// and how it ends when asked to.

#include <QString>

namespace platform {

// Makes this process the one dragdict of its desktop; call it before anything
// watches the desktop (the mouse hook, the hotkey). False when another one
// runs there already, and `where` then names the desktop (the X display).
// Where the desktop cannot tell, as without X, there is nothing to claim.
bool claimDesktop(QString *where);

// Makes SIGTERM, SIGINT and SIGHUP end the application's event loop instead
// of the process, so that what is handed over on the way out (the clipboard
// we serve, the grabs) is handed over. A signal that was ignored when the
// process started stays ignored; a second one ends the process at once.
// Needs the application object. Nothing to do on Windows.
void quitOnTerminationSignals();

} // namespace platform
