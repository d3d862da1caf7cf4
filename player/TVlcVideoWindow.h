#pragma once

#include <QWidget>

class QTimer;

// The native window the library draws the picture into. Qt never paints it: exposed parts
// are filled by the X server with black. A new window first holds the screen: until the
// library has a picture for it, it shows what stood there before (the picture of the
// stream it takes over from, or the empty video area), never a black frame.
class TVlcVideoWindow : public QWidget {
public:
    explicit TVlcVideoWindow(QWidget* parent);

    // Keeps what the screen shows there until the library draws or ReleaseScreen.
    void HoldScreen();
    // Black from now on; clear: at once (the library will not draw, and what the screen
    // held would stand there frozen).
    void ReleaseScreen(bool clear);
    bool HoldsScreen() const { return Holding; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool Holding = false;
    QTimer* HoldLimit = nullptr;
};
