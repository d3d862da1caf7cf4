#include "player/TPlaybackWatchdog.h"

#include "player/TVlcPlayer.h"

#include <vlc/vlc.h>

#include <QTimer>

TPlaybackWatchdog::TPlaybackWatchdog(QObject* parent) : QObject(parent) {
    Timer = new QTimer(this);
    Timer->setInterval(PollMs);
    connect(Timer, &QTimer::timeout, this, [this] { Poll(); });
}

void TPlaybackWatchdog::Watch(TVlcPlayer* player) {
    Player = player;
    SinceWatch.start();
    SinceProgress.invalidate();
    LastDecoded = LastDisplayed = -1;
    LastTimeMs = -1;
    Moving = false;
    if (player != nullptr)
        Timer->start();
    else
        Timer->stop();
}

void TPlaybackWatchdog::Stop() {
    Watch(nullptr);
}

bool TPlaybackWatchdog::IsWatching() const {
    return Timer->isActive();
}

void TPlaybackWatchdog::Poll() {
    if (Player.isNull()) {
        Stop();
        return;
    }
    const auto fault = [this](TFault what) {
        Stop();
        if (OnFault)
            OnFault(what);
    };
    switch (Player->GetState()) {
    case libvlc_Error:
        return fault(TFault::Error);
    case libvlc_Ended:
        return fault(TFault::Ended);
    case libvlc_Stopped:
        return Stop(); // the program stopped it: nothing to watch
    case libvlc_Playing:
        break;
    default:
        // Opening, buffering, or nothing yet.
        if (!SinceProgress.isValid() && SinceWatch.elapsed() > StartTimeoutMs)
            fault(TFault::NotStarted);
        return;
    }

    const TVlcPlayer::TProgress progress = Player->GetProgress();
    const bool advanced = (progress.HasStats && (progress.DecodedPictures > LastDecoded ||
                                                 progress.DisplayedPictures > LastDisplayed)) ||
                          progress.TimeMs > LastTimeMs;
    const bool first = !SinceProgress.isValid();
    if (first || advanced) {
        // The first look only sets the marks; moving means moving since then.
        if (!first && !Moving) {
            Moving = true;
            if (OnPictureMoving)
                OnPictureMoving();
            if (Player.isNull())
                return;
        }
        SinceProgress.start();
        LastDecoded = progress.DecodedPictures;
        LastDisplayed = progress.DisplayedPictures;
        LastTimeMs = progress.TimeMs;
        return;
    }
    // Before its first movement a stream may take its time (the library fills its buffer);
    // afterwards a picture that stands has stalled.
    if (Moving ? SinceProgress.elapsed() > StallMs : SinceWatch.elapsed() > StartTimeoutMs)
        fault(Moving ? TFault::Stalled : TFault::NotStarted);
}
