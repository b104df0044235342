#pragma once

class QWidget;

// Makes `window` a window shown over the user's work, as the popups and the
// on/off indicator are: frameless and above other windows, out of taskbars
// and window switchers, and never taking the keyboard from the window the
// user types in, neither when it shows nor when it is clicked.
void makeOverlay(QWidget *window);
