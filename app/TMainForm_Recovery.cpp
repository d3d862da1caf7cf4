// Streams that heal themselves: a watched stream that fails, ends or stands still is asked
// for again (a source stream with cmd=link, the broadcast through its status) and played,
// trying again with growing pauses for as long as the user keeps it. The window says so in
// a band over the picture until the picture moves again.

#include "app/TMainForm.h"

#include "player/TPlaybackWatchdog.h"
#include "player/TVlcPlayer.h"
#include "service/ReplyOps.h"
#include "service/TRequestWorker.h"
#include "widgets/TStreamNotice.h"
#include "widgets/TTrayIconComponent.h"

#include <QLabel>
#include <QTimer>

namespace {

QString FaultText(TPlaybackWatchdog::TFault fault) {
    switch (fault) {
    case TPlaybackWatchdog::TFault::Error:
        return QStringLiteral("the stream failed");
    case TPlaybackWatchdog::TFault::Ended:
        return QStringLiteral("the stream ended");
    case TPlaybackWatchdog::TFault::Stalled:
        return QStringLiteral("the picture stopped");
    case TPlaybackWatchdog::TFault::NotStarted:
        return QStringLiteral("the stream does not start");
    }
    return QString();
}

// How long the notice of an ended broadcast stays.
constexpr int EndedNoticeMs = 10000;
// How often a try that waits for a dialog looks again.
constexpr int DialogWaitMs = 500;

} // namespace

void TMainForm::RecoveryCreationStep() {
    Watchdog = new TPlaybackWatchdog(this);
    Watchdog->OnFault = [this](TPlaybackWatchdog::TFault fault) {
        AskWhyTheStreamFailed(static_cast<int>(fault));
    };
    Watchdog->OnPictureMoving = [this] {
        PictureIsBack();
    };
    StreamNotice = new TStreamNotice(ClientArea);
    RecoveryTimer = new QTimer(this);
    RecoveryTimer->setSingleShot(true);
    connect(RecoveryTimer, &QTimer::timeout, this, [this] { TryToRecover(); });
}

void TMainForm::PlaceStreamNotice() {
    if (StreamNotice != nullptr && !StreamNotice->isHidden())
        StreamNotice->Place(BlackBox->geometry());
}

void TMainForm::KeepWatching(const QString& title, const QByteArray& url, bool source, int track) {
    const bool retitled = Watched.Active && Watched.Title != title;
    Watched.Active = true;
    Watched.Source = source;
    Watched.Cid = LastCid;
    Watched.Title = title;
    Watched.Url = url;
    Watched.Track = track;
    // A new picture window lies above the band: it goes on top again.
    PlaceStreamNotice();
    if (!Recovering) {
        StreamNotice->Clear();
        PictureBackClock.invalidate(); // a stream of the user's own choice starts afresh
        ProbeGeneration = 0;
    } else if (retitled)
        // The recovery took the user to another channel (the broadcast changed meanwhile):
        // the band speaks of the one that is starting now.
        StreamNotice->ShowText(
            Offline ? OfflineText()
                    : QStringLiteral("%1: %2.\nReconnecting…").arg(Watched.Title, RecoveryWhat),
            BlackBox->geometry());
    Watchdog->Watch(VlcPlayer);
}

void TMainForm::EndRecovery() {
    ++RecoveryGeneration;
    Watched.Active = false;
    Recovering = false;
    RecoveryTries = 0;
    RecoveryStatusAsked = false;
    ProbeGeneration = 0;
    PictureBackClock.invalidate();
    RecoveryTimer->stop();
    Watchdog->Stop();
    StreamNotice->Clear();
    MediaControlsChanged();
}

void TMainForm::WatchdogFault(int fault) {
    if (!Watched.Active)
        return;
    if (!Recovering) {
        Recovering = true;
        RecoveryWhat = FaultText(static_cast<TPlaybackWatchdog::TFault>(fault));
        MediaControlsChanged();
        // A picture that came back only for a moment (a source that replays its last
        // seconds, a server that drops each connection) is no recovery: the pauses go on
        // growing rather than starting again at once.
        const bool relapse =
            PictureBackClock.isValid() && PictureBackClock.elapsed() < SteadyPlayMs;
        PictureBackClock.invalidate();
        if (!relapse || RecoveryTries < 1) {
            RecoveryTries = 0;
            TryToRecover();
            return;
        }
    }
    // The try did not bring the picture back: the next one after a pause.
    const int backoff =
        RecoveryBackoffMs[std::min<int>(RecoveryTries - 1, std::size(RecoveryBackoffMs) - 1)];
    // While the service cannot be reached, that is what the user needs to know.
    StreamNotice->ShowText(Offline ? OfflineText()
                                   : QStringLiteral("%1: %2.\nReconnecting in %3 s…")
                                         .arg(Watched.Title, RecoveryWhat)
                                         .arg(backoff / 1000),
                           BlackBox->geometry());
    RecoveryTimer->start(backoff);
}

void TMainForm::PictureIsBack() {
    if (!Recovering)
        return;
    Recovering = false;
    // The tries are counted afresh only once the picture has played steadily.
    PictureBackClock.start();
    StreamNotice->Clear();
    MediaControlsChanged();
}

void TMainForm::TryToRecover() {
    // Nothing is asked for a stream that cannot play now: the window is in the tray or on its
    // way out.
    if (!Watched.Active || !Recovering || ExitInProgress || TrayIcon->IconVisible())
        return;
    // A dialog has the requests paused: the try waits for it to close.
    if (DialogsOpen > 0) {
        RecoveryTimer->start(DialogWaitMs);
        return;
    }
    // Offline, the status poll finds out when the service is back, and this try follows it
    // then: asking for the stream meanwhile would only fail.
    if (Offline) {
        StreamNotice->ShowText(OfflineText(), BlackBox->geometry());
        RecoveryTimer->start(RecoveryBackoffMs[std::size(RecoveryBackoffMs) - 1]);
        return;
    }
    ++RecoveryTries;
    StreamNotice->ShowText(
        QStringLiteral("%1: %2.\nReconnecting…").arg(Watched.Title, RecoveryWhat),
        BlackBox->geometry());
    if (Watched.Source) {
        RelinkGeneration = RecoveryGeneration;
        SendRequest("cmd=link&cid=" + Watched.Cid + "&us=0", WM_REQ_RELINK);
        return;
    }
    // The broadcast may have changed or ended meanwhile: its status says which. A status
    // request already out serves as well.
    RecoveryStatusAsked = true;
    RequestStatus(false, false);
}

void TMainForm::WMReqRelink() {
    const bool unreachable = CheckRequestFailed();
    if (RelinkGeneration != RecoveryGeneration || !Recovering || !Watched.Active)
        return; // the user moved on meanwhile
    if (unreachable) {
        // The next try after a pause, as for a stream that did not start.
        WatchdogFault(static_cast<int>(TPlaybackWatchdog::TFault::NotStarted));
        return;
    }
    const QByteArray reply = Requests->LastReply;
    if (!ErrorFromReply(reply).isEmpty() || !IsStreamUrl(reply)) {
        // The service has no stream for it now; asked again after a pause.
        WatchdogFault(static_cast<int>(TPlaybackWatchdog::TFault::NotStarted));
        return;
    }
    if (ExitInProgress || TrayIcon->IconVisible())
        return;
    Replay(Watched.Title, reply, true, Watched.Track);
}

void TMainForm::RecoverBroadcastFromStatus(bool wasRecovering, bool wasWatched) {
    if (wasRecovering)
        RecoveryStatusAsked = false;
    if (BroadcastUrl.isEmpty()) {
        // Ended: whoever it stopped for is told so (administrators keep what still plays).
        if (wasRecovering || (wasWatched && !IsAdmin)) {
            StopPlayerBtnClick();
            StreamNotice->ShowText(QStringLiteral("The broadcast has ended."), BlackBox->geometry(),
                                   EndedNoticeMs);
        }
        return;
    }
    if (!wasRecovering)
        return;
    // The status reply may have taken the user along already (a changed broadcast is
    // followed through one more status request, which plays it).
    if (!Recovering || !Watched.Active || !StatusIdle || ExitInProgress || TrayIcon->IconVisible())
        return;
    SetLastCid(BroadcastCid);
    PlayingSource = false;
    Replay(BroadcastStateLbl->text(), BroadcastUrl, false, -1);
}

void TMainForm::Replay(const QString& title, const QByteArray& url, bool source, int track) {
    // A try is no new start: a window that the user took out of full screen stays out.
    const bool initFullScreen = InitFullScreen;
    InitFullScreen = false;
    PlayStream(title, url, source, track);
    InitFullScreen = initFullScreen;
}
