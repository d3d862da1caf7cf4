#pragma once

// The media library draws the picture into an X11 window of the main window and into
// nothing else, so the program runs on X11 (on a Wayland desktop: XWayland), whatever
// platform the user's environment names.

// Before the application object exists: false, with the reason on standard error, when no
// X11 display can be opened. Qt would otherwise abort on its own (exit 134, telling the
// user to reinstall), or start on a platform that shows no picture.
bool CheckX11Display();

// Before the application object exists: X11 first, the platform the environment named (if
// any) only when no X11 display can be had.
void PreferX11Platform();

// After the application object exists: true on X11. Otherwise shows why the picture cannot
// be shown (also on standard error) and returns false; the program then ends.
bool CheckVideoPlatform();
