/*
 * Makes the program run on X11 whatever platform the environment names. CheckX11Display and
 * PreferX11Platform run before the application object exists, and CheckVideoPlatform runs after
 * it. Both checks print the same NoDisplayText to standard error, but only the last shows a
 * message box, because a box needs the application object.
 */
#include "app/VideoPlatform.h"

#include "platform/MessageBox.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QString>

#include <cstdio>
#include <xcb/xcb.h>

namespace {

QString NoDisplayText() {
    return QStringLiteral("Kavrien Player shows its video in an X11 window, and no X11 display "
                          "could be opened (DISPLAY is \"%1\"). On a Wayland desktop, XWayland "
                          "provides one: start the program where XWayland runs.")
        .arg(qEnvironmentVariable("DISPLAY"));
}

} // namespace

bool CheckX11Display() {
    // xcb_connect returns a connection object even when it fails, so it is tested with
    // xcb_connection_has_error and always disconnected.
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool opened = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    if (!opened)
        std::fprintf(stderr, "kavrien-player: %s\n", NoDisplayText().toLocal8Bit().constData());
    return opened;
}

void PreferX11Platform() {
    const QByteArray asked = qgetenv("QT_QPA_PLATFORM");
    // For example, QT_QPA_PLATFORM=wayland becomes "xcb;wayland", while an unset value or "xcb"
    // becomes plain "xcb".
    if (asked.isEmpty() || asked == "xcb")
        qputenv("QT_QPA_PLATFORM", "xcb");
    else
        // Qt tries the platforms of the list in turn.
        qputenv("QT_QPA_PLATFORM", "xcb;" + asked);
}

bool CheckVideoPlatform() {
    // With a list such as "xcb;wayland", Qt may have fallen through to the next platform.
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        return true;
    const QString text = NoDisplayText();
    std::fprintf(stderr, "kavrien-player: %s\n", text.toLocal8Bit().constData());
    ShowMessageBox(nullptr, QStringLiteral("Error"), text, TMessageIcon::Stop);
    return false;
}
