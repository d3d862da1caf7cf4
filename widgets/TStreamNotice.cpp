#include "widgets/TStreamNotice.h"

#include "widgets/DesignControls.h"

#include <QTimer>

namespace {

constexpr int BandHeight = 48;
constexpr int Margin = 12;

} // namespace

TStreamNotice::TStreamNotice(QWidget* parent) : QLabel(parent) {
    // Native only once it is first shown: made native while the window is still being
    // built, it would make every widget beside and above it native too.
    setAttribute(Qt::WA_DontCreateNativeAncestors);
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, QColor(32, 32, 32));
    colours.setColor(QPalette::WindowText, Qt::white);
    setPalette(colours);
    setFont(SansSerifFont(15, true));
    setAlignment(Qt::AlignCenter);
    setWordWrap(true);
    setContentsMargins(Margin, 0, Margin, 0);
    HideTimer = new QTimer(this);
    HideTimer->setSingleShot(true);
    connect(HideTimer, &QTimer::timeout, this, [this] { Clear(); });
    hide();
}

void TStreamNotice::ShowText(const QString& text, const QRect& area, int hideAfterMs) {
    if (!testAttribute(Qt::WA_NativeWindow))
        setAttribute(Qt::WA_NativeWindow);
    setText(text);
    Place(area);
    show();
    raise();
    if (hideAfterMs > 0)
        HideTimer->start(hideAfterMs);
    else
        HideTimer->stop();
}

void TStreamNotice::Place(const QRect& area) {
    setGeometry(area.left(), area.top(), area.width(), std::min(BandHeight, area.height()));
    if (!isHidden())
        raise();
}

void TStreamNotice::Clear() {
    HideTimer->stop();
    hide();
}
