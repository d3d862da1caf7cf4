#pragma once

#include <QLabel>
#include <QRect>

class QTimer;

// A band of text across the top of the video area that tells what happens to the stream
// (it stopped, it is being reconnected, the broadcast has ended). The picture is a native
// window of the media library's, so the band is a native window too, raised above it: a
// plain widget would be painted under the picture.
class TStreamNotice : public QLabel {
public:
    explicit TStreamNotice(QWidget* parent);

    // Shows the text over the area (in the parent's coordinates), above everything in it;
    // with hideAfterMs > 0 it goes by itself after that long.
    void ShowText(const QString& text, const QRect& area, int hideAfterMs = 0);
    // Places it over the area again (the area moved or a new picture window came).
    void Place(const QRect& area);
    void Clear();

private:
    QTimer* HideTimer = nullptr;
};
