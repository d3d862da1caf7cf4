// A switch is silent from the input on (the old channel is not heard once the user has
// left it), and never shows a black frame: the old channel's control stays on screen, silent and
// without events, until the new control covers it; the new control's window keeps what the
// screen shows (the old channel's last picture) until the library draws the new channel's
// first picture into it.

#include "app/TMainForm.h"

#include "player/TVlcPlayer.h"

void TMainForm::HandOverPicture() {
    if (HandingOver == nullptr)
        return;
    // Covered by the new control, the old one goes without the area being drawn again.
    if (HandingOver != VlcPlayer)
        HandingOver->hide();
    HandingOver = nullptr;
}

void TMainForm::KeepPlayingAfterFailedSwitch() {
    if (VlcPlayer != nullptr)
        VlcPlayer->Unhush();
}
