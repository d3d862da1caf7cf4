// Giving way to the next stream: the old control's stream is stopped off the UI thread.

#include "player/TVlcPlayer.h"

#include "platform/TWindowMessage.h"
#include "player/VlcBinding.h"

#include <QTimer>

#include <chrono>
#include <thread>

namespace {

// Past the library's event messages (1024 + event type).
constexpr int RetiredMessage = 1024 + 0x1000;

// How long the retiring thread waits for the pause to take; a stream that cannot pause is
// stopped as it plays, only more slowly.
constexpr auto PauseWaitLimit = std::chrono::milliseconds(300);
constexpr auto PauseWaitStep = std::chrono::milliseconds(5);

} // namespace

void TVlcPlayer::Retire(bool stayVisible) {
    SiteLinkTimer->stop();
    VolumeTimer->stop();
    {
        std::lock_guard<std::mutex> guard(EventLock);
        // Detaching waits for a callback that is running; none starts afterwards, so the
        // owner hears nothing of this stream's end.
        DetachEvents();
        EventManager = nullptr;
    }
    if (!stayVisible)
        hide();
    if (PlayerHandle == nullptr || RetireThread.joinable()) {
        deleteLater();
        return;
    }
    // With a sound server the stop plays out the audio the library holds: nobody hears it.
    Hush();
    // The thread makes library calls only, which the library allows from any thread, and
    // reads PlayerHandle, which nothing changes before the destructor has joined it; the
    // control is touched again on the UI thread when the message arrives. A message to a
    // control deleted since is dropped with it.
    RetireThread = std::thread([this] {
        HoldStillForStop();
        LibVlc.libvlc_media_player_stop(PlayerHandle);
        WaitWhilePlaying();
        TWindowMessage::Post(this, RetiredMessage);
    });
}

// A stop of a playing stream ends its input first, and the library takes that end as the
// stream's own: it lets the sound server play out the audio it holds (up to the network
// cache, 1.4 s here) before the stop returns, and the old control's threads, decoders and
// picture window stay that long beside the new stream's. Paused, the input reads nothing
// more and the stop throws the held audio away. Retiring thread only.
void TVlcPlayer::HoldStillForStop() {
    LibVlc.libvlc_media_player_set_pause(PlayerHandle, 1);
    const auto deadline = std::chrono::steady_clock::now() + PauseWaitLimit;
    while (LibVlc.libvlc_media_player_get_state(PlayerHandle) == libvlc_Playing &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(PauseWaitStep);
}

bool TVlcPlayer::HandleRetired(TWindowMessage* message) {
    if (message->Msg() != RetiredMessage)
        return false;
    message->Result = 0;
    // Not inside its own event handler.
    deleteLater();
    return true;
}
