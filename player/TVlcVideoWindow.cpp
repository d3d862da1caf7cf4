#include "player/TVlcVideoWindow.h"

#include "platform/X11WindowBackground.h"

#include <QTimer>

namespace {

// A stream that shows no picture this long is not going to take over smoothly: the screen
// is not held longer, so that an old picture never stands there as if it were the new one.
constexpr int HoldLimitMs = 8000;

} // namespace

TVlcVideoWindow::TVlcVideoWindow(QWidget* parent) : QWidget(parent) {
    // A window of its own for the library to draw into; the windows around it stay Qt's.
    setAttribute(Qt::WA_DontCreateNativeAncestors);
    setAttribute(Qt::WA_NativeWindow);
    // Nothing of Qt's ever lands on the picture: no background, and no painting through the
    // main window's backing store, whose flush would put black (or whatever it held) over
    // the library's picture. Its children (the mouse overlay) draw nothing either.
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
    setUpdatesEnabled(false);
    HoldLimit = new QTimer(this);
    HoldLimit->setSingleShot(true);
    HoldLimit->setInterval(HoldLimitMs);
    connect(HoldLimit, &QTimer::timeout, this, [this] { ReleaseScreen(true); });
}

void TVlcVideoWindow::paintEvent(QPaintEvent*) {}

void TVlcVideoWindow::HoldScreen() {
    // The window must exist before it is first mapped: its background counts from then.
    winId();
    SetX11WindowBackground(this, true);
    Holding = true;
    HoldLimit->start();
}

void TVlcVideoWindow::ReleaseScreen(bool clear) {
    HoldLimit->stop();
    if (internalWinId() == 0)
        return;
    if (Holding || clear)
        SetX11WindowBackground(this, false);
    if (clear && Holding)
        ClearX11Window(this);
    Holding = false;
}
