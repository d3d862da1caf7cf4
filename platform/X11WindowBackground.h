#pragma once

class QWidget;

// What the X server shows in the exposed parts of a native widget's window before anyone
// draws there: black, or nothing at all, so that the screen keeps what it held (the
// picture of a window that stood there before). Does nothing off X11 or for a widget
// without a native window.
void SetX11WindowBackground(QWidget* widget, bool keepScreen);
// Fills the whole window with its background now.
void ClearX11Window(QWidget* widget);
