/*
 * Sets or repaints the background of a widget's native X11 window over Qt's own X server
 * connection. Both functions return early off X11 or when the widget has no native window.
 */
#include "platform/X11WindowBackground.h"

#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

namespace {

xcb_connection_t* Connection() {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->connection() : nullptr;
}

} // namespace

void SetX11WindowBackground(QWidget* widget, bool keepScreen) {
    xcb_connection_t* connection = Connection();
    if (connection == nullptr || widget == nullptr || widget->internalWinId() == 0)
        return;
    const auto window = static_cast<xcb_window_t>(widget->internalWinId());
    if (keepScreen) {
        // With no background pixmap, the server leaves exposed areas untouched instead of filling
        // them.
        const std::uint32_t none = XCB_BACK_PIXMAP_NONE;
        xcb_change_window_attributes(connection, window, XCB_CW_BACK_PIXMAP, &none);
    } else {
        // Every true-colour visual has black at pixel value 0.
        const std::uint32_t black = 0;
        xcb_change_window_attributes(connection, window, XCB_CW_BACK_PIXEL, &black);
    }
    // Sends the request now instead of leaving it in the client's buffer.
    xcb_flush(connection);
}

void ClearX11Window(QWidget* widget) {
    xcb_connection_t* connection = Connection();
    if (connection == nullptr || widget == nullptr || widget->internalWinId() == 0)
        return;
    // A width and height of 0 reach the window's far edges, so this clears it all; exposures 0
    // sends no Expose events.
    xcb_clear_area(connection, 0, static_cast<xcb_window_t>(widget->internalWinId()), 0, 0, 0, 0);
    xcb_flush(connection);
}
