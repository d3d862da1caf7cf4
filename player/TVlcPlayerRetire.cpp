// Giving way to the next stream: the old control's stream is stopped off the UI thread.

#include "player/TVlcPlayer.h"

#include "platform/TWindowMessage.h"
#include "player/VlcBinding.h"

#include <QTimer>

namespace {

// Past the library's event messages (1024 + event type).
constexpr int RetiredMessage = 1024 + 0x1000;

} // namespace

void TVlcPlayer::Retire() {
    SiteLinkTimer->stop();
    VolumeTimer->stop();
    {
        std::lock_guard<std::mutex> guard(EventLock);
        // Detaching waits for a callback that is running; none starts afterwards, so the
        // owner hears nothing of this stream's end.
        DetachEvents();
        EventManager = nullptr;
    }
    hide();
    if (PlayerHandle == nullptr || RetireThread.joinable()) {
        deleteLater();
        return;
    }
    // With a sound server the stop plays out the audio the library holds: nobody hears it.
    SilenceForRetire();
    // The thread makes library calls only, which the library allows from any thread, and
    // reads PlayerHandle, which nothing changes before the destructor has joined it; the
    // control is touched again on the UI thread when the message arrives. A message to a
    // control deleted since is dropped with it.
    RetireThread = std::thread([this] {
        LibVlc.libvlc_media_player_stop(PlayerHandle);
        WaitWhilePlaying();
        TWindowMessage::Post(this, RetiredMessage);
    });
}

bool TVlcPlayer::HandleRetired(TWindowMessage* message) {
    if (message->Msg() != RetiredMessage)
        return false;
    message->Result = 0;
    // Not inside its own event handler.
    deleteLater();
    return true;
}
