// TVlcPlayer: the library's events, from the library's threads to the UI thread.

#include "player/TVlcPlayer.h"
#include "player/TVlcVideoWindow.h"

#include "player/VlcBinding.h"

#include "platform/TWindowMessage.h"

#include <QCoreApplication>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Messages carry MessageBase plus the event type, so type 256 arrives as message 1280 and
// HandleEventMessage subtracts it again.
constexpr int MessageBase = 1024;

// The event types the control handles, in the order they are attached.
constexpr int HandledTypes[] = {256, 257, 258, 259, 260, 261, 262, 263, 264, 265, 266, 267, 268,
                                269, 270, 271, 272, 273, 274, 275, 279, 280, 281, 282, 283};

// Ties the literal ranges in HandledTypes and IsHandledType to the header's enumeration, so a
// header that renumbers these events fails to compile instead of filtering the wrong types.
static_assert(libvlc_MediaPlayerMediaChanged == 256 && libvlc_MediaPlayerScrambledChanged == 275 &&
              libvlc_MediaPlayerCorked == 279 && libvlc_MediaPlayerAudioVolume == 283);

// Same two ranges as HandledTypes, 256–275 and 279–283; it filters callbacks and recognises posted
// messages, so both lists must change together.
bool IsHandledType(int type) {
    return (type >= 256 && type <= 275) || (type >= 279 && type <= 283);
}

// Payloads retained or copied in EventCallback and not yet released; shared by every control, and
// atomic because library threads increment it while the UI thread decrements.
std::atomic<int> HeldPayloadCount{0};

// A fraction as it travels: times 1000, rounded to the nearest integer.
std::intptr_t FractionParam(double value) {
    // Kept to 32 bits so the value means the same for any intptr_t width; a position of 0.4567
    // travels as 457 and comes back as 0.457.
    return static_cast<std::int32_t>(std::lround(value * 1000.0));
}

float FractionOf(std::intptr_t param) {
    // Only the low 32 bits count before dividing, matching FractionParam.
    return static_cast<float>(static_cast<std::int32_t>(param) / 1000.0);
}

// A 64-bit value travels split: the high half in WParam, the low half in LParam.
void SplitParams(std::int64_t value, std::intptr_t& wParam, std::intptr_t& lParam) {
    // The high half is signed so a negative value keeps its sign: -1 travels as wParam -1 and
    // lParam 0xFFFFFFFF.
    wParam = static_cast<std::int32_t>(static_cast<std::uint64_t>(value) >> 32);
    lParam = static_cast<std::uint32_t>(static_cast<std::uint64_t>(value) & 0xFFFFFFFFu);
}

// Signed high half times 2^32 plus the unsigned low half: wParam 1, lParam 5 gives 4294967301;
// wParam -1, lParam 0xFFFFFFFF gives -1.
std::int64_t JoinParams(std::intptr_t wParam, std::intptr_t lParam) {
    return static_cast<std::int64_t>(static_cast<std::int32_t>(wParam)) * 4294967296LL +
           static_cast<std::int64_t>(static_cast<std::uint32_t>(lParam));
}

// Frees a payload the way EventCallback made it: a retained media item through the library, a
// strdup copy with free. Null is ignored and leaves the count alone.
void ReleasePayload(int type, void* payload) {
    if (payload == nullptr)
        return;
    if (type == libvlc_MediaPlayerMediaChanged) {
        if (LibVlc.libvlc_media_release != nullptr)
            LibVlc.libvlc_media_release(static_cast<libvlc_media_t*>(payload));
    } else {
        std::free(payload);
    }
    --HeldPayloadCount;
}

} // namespace

// Counts the payloads held by every control, not only this one.
int TVlcPlayer::HeldEventPayloads() {
    return HeldPayloadCount.load();
}

void TVlcPlayer::SetOnMediaPlayerEvent(TRawEvent handler) {
    // PayloadLock also guards the copy EventCallback takes on library threads.
    std::lock_guard<std::mutex> guard(PayloadLock);
    OnMediaPlayerEvent = std::move(handler);
}

std::string TVlcPlayer::LastError() {
    // Returns a copy, since the error handler in HandleEventMessage overwrites the text under the
    // same lock.
    std::lock_guard<std::mutex> guard(LastErrorLock);
    return FLastError;
}

void TVlcPlayer::AttachEvents() {
    // Detaching first keeps repeated calls from attaching the callback twice; without a player or
    // an event manager nothing is attached.
    DetachEvents();
    if (PlayerHandle == nullptr)
        return;
    EventManager = LibVlc.libvlc_media_player_event_manager(PlayerHandle);
    if (EventManager == nullptr)
        return;
    // Every handled type is attached with this control as data, which EventCallback casts back.
    for (int type : HandledTypes)
        LibVlc.libvlc_event_attach(EventManager, type, &TVlcPlayer::EventCallback, this);
}

// The library holds its event manager's lock while a callback runs, so once this returns no
// callback of this control is running or will start.
void TVlcPlayer::DetachEvents() {
    if (EventManager == nullptr)
        return;
    // Detaches in reverse order of attachment; EventManager itself stays set, and Retire clears
    // it.
    for (int i = static_cast<int>(std::size(HandledTypes)) - 1; i >= 0; --i)
        LibVlc.libvlc_event_detach(EventManager, HandledTypes[i], &TVlcPlayer::EventCallback, this);
}

// Library thread (or the UI thread inside a library call such as set_media). Only copies
// what the message needs and posts it: the control's fields are not touched except under
// PayloadLock, and the only library call is the retain of the new item, which keeps it alive
// until its handler has run.
void TVlcPlayer::EventCallback(const libvlc_event_t* event, void* data) {
    // data is the control passed to libvlc_event_attach in AttachEvents.
    auto* control = static_cast<TVlcPlayer*>(data);
    if (control == nullptr || event == nullptr)
        return;
    // The raw handler is copied under the lock and called outside it, so it can replace itself
    // through SetOnMediaPlayerEvent without deadlock; it sees every event, handled or not, on the
    // calling thread.
    TRawEvent raw;
    {
        std::lock_guard<std::mutex> guard(control->PayloadLock);
        raw = control->OnMediaPlayerEvent;
    }
    if (raw)
        raw(event, control);

    const int type = event->type;
    // Types outside HandledTypes reach only the raw handler.
    if (!IsHandledType(type))
        return;
    // Numbers travel in wParam and lParam; anything that must outlive the event struct becomes a
    // payload whose address goes in lParam.
    std::intptr_t wParam = 0;
    std::intptr_t lParam = 0;
    void* payload = nullptr;
    switch (type) {
    case libvlc_MediaPlayerMediaChanged:
        // Without a new item or a retain entry no payload is sent, and the handler later reports
        // an empty MRL.
        if (event->u.media_player_media_changed.new_media != nullptr &&
            LibVlc.libvlc_media_retain != nullptr) {
            payload = event->u.media_player_media_changed.new_media;
            LibVlc.libvlc_media_retain(static_cast<libvlc_media_t*>(payload));
        }
        break;
    case libvlc_MediaPlayerTimeChanged:
        // Time and length are 64-bit, so they are split across both parameters.
        SplitParams(event->u.media_player_time_changed.new_time, wParam, lParam);
        break;
    case libvlc_MediaPlayerPositionChanged:
        wParam = FractionParam(event->u.media_player_position_changed.new_position);
        break;
    case libvlc_MediaPlayerSeekableChanged:
        wParam = event->u.media_player_seekable_changed.new_seekable;
        break;
    case libvlc_MediaPlayerPausableChanged:
        wParam = event->u.media_player_pausable_changed.new_pausable;
        break;
    case libvlc_MediaPlayerTitleChanged:
        wParam = event->u.media_player_title_changed.new_title;
        break;
    case libvlc_MediaPlayerSnapshotTaken:
        // The event's string is copied; a null name, or a failed copy, sends no payload and the
        // handler reports an empty name.
        if (event->u.media_player_snapshot_taken.psz_filename != nullptr)
            payload = strdup(event->u.media_player_snapshot_taken.psz_filename);
        break;
    case libvlc_MediaPlayerLengthChanged:
        SplitParams(event->u.media_player_length_changed.new_length, wParam, lParam);
        break;
    case libvlc_MediaPlayerVout:
        wParam = event->u.media_player_vout.new_count;
        break;
    case libvlc_MediaPlayerScrambledChanged:
        wParam = event->u.media_player_scrambled_changed.new_scrambled;
        break;
    case libvlc_MediaPlayerAudioVolume:
        wParam = FractionParam(event->u.media_player_audio_volume.volume);
        break;
    default:
        break;
    }
    // Counted and recorded before the post, so ReleaseHeldPayloads can free it if the message is
    // never handled.
    if (payload != nullptr) {
        lParam = reinterpret_cast<std::intptr_t>(payload);
        ++HeldPayloadCount;
        std::lock_guard<std::mutex> guard(control->PayloadLock);
        control->HeldPayloads.emplace_back(type, payload);
    }
    // Posted, never sent: the library's thread must not wait for the UI thread, which may
    // itself be waiting in a library call.
    TWindowMessage::Post(control, MessageBase + type, wParam, lParam);
}

bool TVlcPlayer::event(QEvent* event) {
    TWindowMessage* message = TWindowMessage::From(event);
    // The retire message is checked first, then library event messages; anything else goes to
    // QWidget.
    if (message != nullptr && HandleRetired(message))
        return true;
    if (message != nullptr && IsHandledType(message->Msg() - MessageBase)) {
        HandleEventMessage(message);
        message->Result = 0;
        return true;
    }
    return QWidget::event(event);
}

// Returns a payload only if it is still listed, removing it; an address already released by
// ReleaseHeldPayloads, or unknown, gives null, so nothing is freed twice.
void* TVlcPlayer::TakePayload(std::intptr_t address) {
    void* payload = reinterpret_cast<void*>(address);
    if (payload == nullptr)
        return nullptr;
    std::lock_guard<std::mutex> guard(PayloadLock);
    for (auto it = HeldPayloads.begin(); it != HeldPayloads.end(); ++it) {
        if (it->second == payload) {
            HeldPayloads.erase(it);
            return payload;
        }
    }
    return nullptr;
}

// After DetachEvents no callback adds to the list; the messages that carry what is left are
// removed from the queue first, so that no handler can take a payload released here.
void TVlcPlayer::ReleaseHeldPayloads() {
    // Drops this control's queued messages first, so the list below holds the only way to reach
    // their payloads.
    QCoreApplication::removePostedEvents(this);
    std::vector<std::pair<int, void*>> held;
    {
        std::lock_guard<std::mutex> guard(PayloadLock);
        // Swapped out under the lock and released outside it, so library release calls never run
        // with PayloadLock held.
        held.swap(HeldPayloads);
    }
    for (const auto& [type, payload] : held)
        ReleasePayload(type, payload);
}

void TVlcPlayer::HandleEventMessage(TWindowMessage* message) {
    const int type = message->Msg() - MessageBase;
    const std::intptr_t wParam = message->WParam;
    const std::intptr_t lParam = message->LParam;
    auto notify = [this](const TNotifyEvent& handler) {
        if (handler)
            handler(this);
    };
    switch (type) {
    case libvlc_MediaPlayerMediaChanged: {
        // Taken even without a handler, so the retained item is released either way.
        void* item = TakePayload(lParam);
        if (OnMediaPlayerMediaChanged) {
            std::string mrl;
            if (item != nullptr) {
                // The MRL is read while the item is still retained and freed with LibVlcFree; the
                // item is released before the handler runs, which gets only the text.
                char* text = LibVlc.libvlc_media_get_mrl(static_cast<libvlc_media_t*>(item));
                mrl = text != nullptr ? text : "";
                LibVlcFree(text);
            }
            ReleasePayload(type, item);
            OnMediaPlayerMediaChanged(this, mrl);
        } else {
            ReleasePayload(type, item);
        }
        break;
    }
    case libvlc_MediaPlayerNothingSpecial:
        notify(OnMediaPlayerNothingSpecial);
        break;
    case libvlc_MediaPlayerOpening:
        notify(OnMediaPlayerOpening);
        break;
    case libvlc_MediaPlayerBuffering:
        notify(OnMediaPlayerBuffering);
        break;
    case libvlc_MediaPlayerPlaying:
        notify(OnMediaPlayerPlaying);
        break;
    case libvlc_MediaPlayerPaused:
        notify(OnMediaPlayerPaused);
        break;
    case libvlc_MediaPlayerStopped:
        notify(OnMediaPlayerStopped);
        break;
    case libvlc_MediaPlayerForward:
        notify(OnMediaPlayerForward);
        break;
    case libvlc_MediaPlayerBackward:
        notify(OnMediaPlayerBackward);
        break;
    case libvlc_MediaPlayerEndReached:
        // No picture is coming: what the screen held must not stand for this stream's.
        VideoWindow->ReleaseScreen(true);
        notify(OnMediaPlayerEndReached);
        break;
    case libvlc_MediaPlayerEncounteredError: {
        {
            // EventLock is taken before LastErrorLock, so the error text is read and stored as one
            // step.
            std::lock_guard<std::mutex> guard(EventLock);
            const char* text = LibVlc.libvlc_errmsg != nullptr ? LibVlc.libvlc_errmsg() : nullptr;
            std::lock_guard<std::mutex> errorGuard(LastErrorLock);
            FLastError = text != nullptr ? text : "";
        }
        // As at end of stream, no picture will follow, so the held screen is cleared.
        VideoWindow->ReleaseScreen(true);
        notify(OnMediaPlayerEncounteredError);
        break;
    }
    case libvlc_MediaPlayerTimeChanged:
        // Reassembles the 64-bit time split in EventCallback.
        if (OnMediaPlayerTimeChanged)
            OnMediaPlayerTimeChanged(this, JoinParams(wParam, lParam));
        break;
    case libvlc_MediaPlayerPositionChanged:
        if (OnMediaPlayerPositionChanged)
            OnMediaPlayerPositionChanged(this, FractionOf(wParam));
        break;
    case libvlc_MediaPlayerSeekableChanged:
        if (OnMediaPlayerSeekableChanged)
            OnMediaPlayerSeekableChanged(this, wParam != 0);
        break;
    case libvlc_MediaPlayerPausableChanged:
        if (OnMediaPlayerPausableChanged)
            OnMediaPlayerPausableChanged(this, wParam != 0);
        break;
    case libvlc_MediaPlayerTitleChanged:
        if (OnMediaPlayerTitleChanged)
            OnMediaPlayerTitleChanged(this, static_cast<std::int32_t>(wParam));
        break;
    case libvlc_MediaPlayerSnapshotTaken: {
        // Copied into a std::string and freed before the handler runs; a payload already released
        // gives empty text.
        void* fileName = TakePayload(lParam);
        const std::string text = fileName != nullptr ? static_cast<const char*>(fileName) : "";
        ReleasePayload(type, fileName);
        if (OnMediaPlayerSnapshotTaken)
            OnMediaPlayerSnapshotTaken(this, text);
        break;
    }
    case libvlc_MediaPlayerLengthChanged:
        if (OnMediaPlayerLengthChanged)
            OnMediaPlayerLengthChanged(this, JoinParams(wParam, lParam));
        break;
    case libvlc_MediaPlayerVout:
        // The library draws from now on.
        if (wParam > 0)
            VideoWindow->ReleaseScreen(false);
        if (OnMediaPlayerVideoOutChanged)
            OnMediaPlayerVideoOutChanged(this, static_cast<std::int32_t>(wParam));
        break;
    case libvlc_MediaPlayerScrambledChanged:
        if (OnMediaPlayerScrambledChanged)
            OnMediaPlayerScrambledChanged(this, static_cast<std::int32_t>(wParam));
        break;
    case libvlc_MediaPlayerCorked:
        notify(OnMediaPlayerCorked);
        break;
    case libvlc_MediaPlayerUncorked:
        notify(OnMediaPlayerUnCorked);
        break;
    case libvlc_MediaPlayerMuted:
        notify(OnMediaPlayerMuted);
        break;
    case libvlc_MediaPlayerUnmuted:
        notify(OnMediaPlayerUnMuted);
        break;
    case libvlc_MediaPlayerAudioVolume:
        if (OnMediaPlayerAudioVolume)
            OnMediaPlayerAudioVolume(this, FractionOf(wParam));
        break;
    default:
        break;
    }
}
