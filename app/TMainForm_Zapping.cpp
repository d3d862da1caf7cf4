// Switching fast: a held Next key, a wheel of presses from the desktop's media controls.
// Only where the user stops is asked for and played: while a stream's request is out, a
// newer watch action waits for it and replaces any that waited before it, and a reply for
// a channel the user has already left is not played. Steps go from the channel last asked
// for, not from the last one that answered.

#include "app/TMainForm.h"

#include "player/TVlcPlayer.h"
#include "service/TRequestWorker.h"

#include <QTimer>

namespace {

// Presses closer than this are one run of zapping (a held key repeats every 16-40 ms): the
// run's stream is asked for once it pauses this long.
constexpr int ZapPauseMs = 200;

} // namespace

void TMainForm::SendWatchRequest(const QByteArray& query) {
    ++WatchActions;
    const bool zapping = LastWatchAction.isValid() && LastWatchAction.elapsed() < ZapPauseMs;
    LastWatchAction.start();
    if (query.startsWith("cmd=link&") && VlcPlayer != nullptr)
        VlcPlayer->Hush();
    if (query.startsWith("cmd=link&") && (zapping || !StartRequestActions.empty())) {
        DeferredWatchQuery = query;
        if (ZapTimer == nullptr) {
            ZapTimer = new QTimer(this);
            ZapTimer->setSingleShot(true);
            connect(ZapTimer, &QTimer::timeout, this, [this] { SendDeferredWatchRequest(); });
        }
        ZapTimer->start(ZapPauseMs);
        return;
    }
    // A broadcast command goes out at once: it must not be dropped, and it may not wait. It
    // takes the place of a channel asked for before it, whose stream will not come: the one
    // that plays is heard again until the command's reply, if it brings a stream, replaces it.
    DeferredWatchQuery.clear();
    if (!query.startsWith("cmd=link&"))
        KeepPlayingAfterFailedSwitch();
    StartRequestActions.push_back(WatchActions);
    SendRequest(query, WM_REQ_START);
}

bool TMainForm::TakeStaleStartReply() {
    if (DeliveringKnownReply || StartRequestActions.empty())
        return false;
    const std::uint64_t action = StartRequestActions.front();
    StartRequestActions.pop_front();
    // The one the user stopped on goes out once the zapping pauses; this reply may be for
    // one left behind.
    SendDeferredWatchRequest();
    // A stream for a channel left behind is not played. A broadcast command's reply still
    // tells what the service now broadcasts.
    return action != WatchActions && Requests->RequestQuery.startsWith("cmd=link&");
}

void TMainForm::SendDeferredWatchRequest() {
    if (DeferredWatchQuery.isEmpty() || !StartRequestActions.empty() ||
        (ZapTimer != nullptr && ZapTimer->isActive()))
        return;
    const QByteArray query = DeferredWatchQuery;
    DeferredWatchQuery.clear();
    StartRequestActions.push_back(WatchActions);
    SendRequest(query, WM_REQ_START);
}

QByteArray TMainForm::StepOrigin() const {
    if ((!StartRequestActions.empty() || !DeferredWatchQuery.isEmpty()) && !PendingCid.isEmpty())
        return PendingCid;
    return LastCid;
}
