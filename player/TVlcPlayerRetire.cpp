// Giving way to the next stream: the old control's stream is stopped off the UI thread.

#include "player/TVlcPlayer.h"

#include "platform/TWindowMessage.h"
#include "player/VlcBinding.h"

#include <QTimer>

#include <chrono>

namespace {

// Past the library's event messages (1024 + event type).
constexpr int RetiredMessage = 1024 + 0x1000;
constexpr int RetireStepMs = 10;
// As for a stop on the UI thread: only keeps a stuck library from holding the control for good.
constexpr int RetireWaitLimitMs = 5000;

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
    LibVlc.libvlc_audio_set_mute(PlayerHandle, 1);
    libvlc_media_player_t* player = PlayerHandle;
    // The thread makes library calls only, which the library allows from any thread; the
    // control is touched again on the UI thread when the message arrives. The destructor
    // joins the thread before the control goes, and a message to a control deleted since is
    // dropped with it.
    RetireThread = std::thread([this, player] {
        LibVlc.libvlc_media_player_stop(player);
        for (int waitedMs = 0;
             waitedMs < RetireWaitLimitMs && LibVlc.libvlc_media_player_is_playing(player) != 0;
             waitedMs += RetireStepMs)
            std::this_thread::sleep_for(std::chrono::milliseconds(RetireStepMs));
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
