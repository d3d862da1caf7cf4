/*
 * Drives the real client window through sign-in and timed channel switches for a benchmark. SignIn
 * builds the login dialog, the bench login and the main form, then waits until the channel list is
 * in and the start-up requests have ended; only after that are the event filters installed. Each
 * Switch or WatchBroadcast goes through Measure, which resets the per-switch state and arms the
 * frame watcher. It then triggers the click and pumps events until the picture moves or the client
 * shows a message. Meanwhile eventFilter and the hooked player's library callback note when each
 * step happened, and Close tears the client down.
 */
#include "tools/bench/TClientZapRun.h"

#include "app/ApplicationTitle.h"
#include "app/TMainForm.h"
#include "dialogs/TLoginDlg.h"
#include "platform/MessageBox.h"
#include "platform/TWindowMessage.h"
#include "player/TVlcLibrary.h"
#include "player/TVlcPlayer.h"
#include "player/VlcEnums.h"
#include "service/TRequestWorker.h"
#include "tools/bench/TBenchLogin.h"
#include "tools/bench/TLibraryEventTimes.h"
#include "tools/desktop/EventWait.h"
#include "widgets/TUnfocusedTrackBar.h"

#include <QChildEvent>
#include <QImage>
#include <QListWidget>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <QTimer>

#include <cstdio>

namespace {

// Used for two waits in SignIn, one after the other, so signing in can take up to twice this.
constexpr int ChannelListTimeoutMs = 20000;
constexpr int StopTimeoutMs = 10000;
// Screenshots are at least this far apart; with shotsMs 1000 that is at most 26 pictures per
// switch.
constexpr int ShotPeriodMs = 40;
constexpr int ProbePeriodMs = 2;

// Fractional milliseconds; negative when to lies before from.
double MsBetween(TFrameWatcher::TClock::time_point from, TFrameWatcher::TClock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

} // namespace

// Gone and Moving times are written only when the trail marks them, so otherwise those fields keep
// their TZapTimes defaults; the black counts and Meanwhile are copied always.
void StoreTrail(const TFrameWatcher::TTrail& trail, TFrameWatcher::TClock::time_point start,
                TZapTimes& times) {
    if (trail.Gone)
        times.GoneMs = MsBetween(start, trail.GoneAt);
    if (trail.Moving)
        times.MovingMs = MsBetween(start, trail.MovingAt);
    times.BlackMs = trail.BlackMs;
    times.BlackFetches = trail.BlackFetches;
    times.Meanwhile = trail.Meanwhile;
}

namespace {

// Logical widget geometry scaled to device pixels: with ratio 1.5, origin (100,50) and 640x360 it
// gives (150,75) and 960x540.
QRect ScreenRect(const QWidget* widget) {
    const qreal ratio = widget->devicePixelRatioF();
    const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
    return QRect(QPoint(qRound(origin.x() * ratio), qRound(origin.y() * ratio)),
                 QSize(qRound(widget->width() * ratio), qRound(widget->height() * ratio)));
}

} // namespace

TClientZapRun::TClientZapRun(TFrameWatcher& watcher) : watcher(watcher) {
    // A modal box would stop the run under a server nobody looks at.
    SetMessageBoxHandler([this](const TMessageBoxCall& call) {
        // Carriage returns become spaces so each message stays on one line, both in the switch's
        // error text and on stderr.
        messages.append(call.Title + QStringLiteral(": ") +
                        QString(call.Text).replace(QLatin1Char('\r'), QLatin1Char(' ')));
        // At once: the client may end the process right after its message.
        std::fprintf(stderr, "kavrien-zap-bench: the client showed \"%s\"\n",
                     messages.last().toLocal8Bit().constData());
    });
}

// Close runs while the handler still records into messages; the handler is cleared only
// afterwards.
TClientZapRun::~TClientZapRun() {
    Close();
    SetMessageBoxHandler({});
}

void TClientZapRun::Close() {
    // Cleared first, so eventFilter ignores events sent while the form is destroyed. The form goes
    // before the login and the dialog that were handed to it.
    measuring = false;
    form.reset();
    login.reset();
    dialog.reset();
}

bool TClientZapRun::SignIn(const QByteArray& apiUrl, const QString& caFile, const QString& userName,
                           const QString& password) {
    // Set before any client object is made below.
    qputenv("KAVRIEN_API_URL", apiUrl);
    qputenv("KAVRIEN_CA_FILE", caFile.toLocal8Bit());
    SetApplicationTitle(TMainForm::DesignCaption);
    dialog = std::make_unique<TLoginDlg>();
    login = std::make_unique<TBenchLogin>(dialog.get(), userName, password);
    // Signs in inside its construction; a failed sign-in ends the process.
    form = std::make_unique<TMainForm>(dialog.get());
    // Centres the window on the screen's free area before it is shown.
    if (QScreen* screen = form->screen())
        form->move(screen->availableGeometry().center() - form->rect().center());
    form->show();
    form->activateWindow();
    if (!RunEventsUntil([this] { return form->ChannelList->count() > 0; }, ChannelListTimeoutMs)) {
        error = QStringLiteral("the channel list did not arrive");
        return false;
    }
    // Start-up requests that are still running would otherwise fall into the first measured
    // switch.
    if (!form->Requests->WaitForRequestsInFlight(ChannelListTimeoutMs)) {
        error = QStringLiteral("a request of the start did not end");
        return false;
    }
    // From here eventFilter sees the window's messages and the video area's child events; it
    // passes them on untouched unless measuring is set.
    form->installEventFilter(this);
    form->ClientArea->installEventFilter(this);
    return true;
}

const QList<QByteArray>& TClientZapRun::ChannelIds() const {
    return form->ChannelIds;
}

QRect TClientZapRun::VideoRegion() const {
    return ScreenRect(form->BlackBox);
}

bool TClientZapRun::eventFilter(QObject* watched, QEvent* event) {
    if (!measuring)
        return QObject::eventFilter(watched, event);
    const auto now = TFrameWatcher::TClock::now();
    if (watched == form.get()) {
        // Sent by the request worker; the window's handler runs right after this filter.
        if (TWindowMessage* message = TWindowMessage::From(event);
            message != nullptr && message->Msg() == WM_REQ_START && !haveReply) {
            // Only the first start message of a switch counts; the reply is copied at that moment,
            // before the window's handler runs.
            replyAt = now;
            haveReply = true;
            reply = form->Requests->LastReply;
        }
    } else if (watched == form->ClientArea) {
        // Only these three event types carry a QChildEvent, so the static_cast is limited to them.
        const QObject* child = event->type() == QEvent::ChildAdded ||
                                       event->type() == QEvent::ChildPolished ||
                                       event->type() == QEvent::ChildRemoved
                                   ? static_cast<QChildEvent*>(event)->child()
                                   : nullptr;
        // The new control is announced while it is being built (it may get the freed
        // control's address), and polished before it plays: the hook goes in then.
        if (event->type() == QEvent::ChildRemoved && child == oldPlayer && oldPlayer != nullptr) {
            oldPlayer = nullptr;
            freedAt = now;
            haveFreed = true;
        } else if (event->type() == QEvent::ChildAdded && haveReply && newChild == nullptr &&
                   child != oldPlayer) {
            // Requires a reply first, so children added before the switch's request answered are
            // not taken for the new player.
            newChild = const_cast<QObject*>(child);
            createdAt = now;
            haveCreated = true;
        } else if (event->type() == QEvent::ChildPolished && child == newChild && hooked.isNull()) {
            // The child may be of another type; only a TVlcPlayer is hooked, and only once per
            // switch.
            if (auto* player = dynamic_cast<TVlcPlayer*>(newChild))
                Hook(player);
        }
    }
    return QObject::eventFilter(watched, event);
}

// Only stores the settings; Measure shoots while a switch runs when the folder is not empty.
void TClientZapRun::TakeScreenshots(const QString& folder, int ms) {
    shotFolder = folder;
    shotsMs = ms;
}

void TClientZapRun::Explain(std::FILE* file) {
    explaining = true;
    transcript = file;
}

void TClientZapRun::Hook(TVlcPlayer* player) {
    hooked = player;
    // The callback holds its own share of this switch's event times. After Measure replaces
    // events, an old control's callback still writes here, which is what previousEvents reads.
    std::shared_ptr<TLibraryEventTimes> times = events;
    QPointer<TVlcPlayer> control = player;
    // Library threads: only notes times. The item is set on the UI thread, before the
    // stream is opened: the log goes in then, to hear the connection too.
    player->SetOnMediaPlayerEvent([this, times, control](const libvlc_event_t* event, void*) {
        times->Note(event);
        // The log is attached once per switch, on the UI thread, when the media item changes.
        if (explaining && event->type == libvlc_MediaPlayerMediaChanged &&
            QThread::currentThread() == thread() && !control.isNull() && log == nullptr)
            log = TLibraryLog::Attach(control->GetLibrary()->GetHandle(), start, transcript,
                                      QStringLiteral("client %1").arg(switchNumber));
    });
}

TZapTimes TClientZapRun::Switch(int row, int picture, int timeoutMs) {
    return Measure(row, picture, timeoutMs);
}

// Row -1 finds no channel id, so the channel is taken from the form's broadcast instead.
TZapTimes TClientZapRun::WatchBroadcast(int picture, int timeoutMs) {
    TZapTimes times = Measure(-1, picture, timeoutMs);
    times.Cid = form->BroadcastCid;
    return times;
}

// row -1: the broadcast's name is clicked.
TZapTimes TClientZapRun::Measure(int row, int picture, int timeoutMs) {
    TZapTimes times;
    // QList::value gives an empty id for row -1.
    times.Cid = form->ChannelIds.value(row);
    // The old control keeps its hook until it is freed: it notes when its stream stops.
    previousEvents = !hooked.isNull() && hooked == form->VlcPlayer ? events : nullptr;
    events = std::make_shared<TLibraryEventTimes>();
    oldPlayer = form->VlcPlayer;
    newChild = nullptr;
    hooked = nullptr;
    hookedLate = false;
    log = nullptr;
    ++switchNumber;
    haveReply = false;
    haveCreated = false;
    haveFreed = false;
    messages.clear();
    // The player control takes the whole video area.
    watcher.SetRegion(VideoRegion());

    // The row is selected before timing starts, so the selection change itself is not measured.
    if (row >= 0)
        form->ChannelList->setCurrentRow(row);
    watcher.Arm(picture, previousPicture);
    // The window's event loop answers a timer of ProbePeriodMs: the longest gap between two
    // of its ticks, less the period, is the longest the window did not answer.
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(ProbePeriodMs);
    auto lastTick = TFrameWatcher::TClock::now();
    double longestGapMs = 0;
    connect(&probe, &QTimer::timeout, [&] {
        const auto now = TFrameWatcher::TClock::now();
        longestGapMs = std::max(longestGapMs, MsBetween(lastTick, now));
        lastTick = now;
    });
    probe.start();
    measuring = true;
    // lastTick is reset to start so that the setup above does not count as a stall.
    start = TFrameWatcher::TClock::now();
    lastTick = start;
    if (row >= 0)
        form->ChannelListDblClick();
    else
        form->BroadcastStateLblClick();
    TFrameWatcher::TClock::time_point seenAt;
    TFrameWatcher::TClock::time_point notBefore;
    // Kept in memory while the switch runs; written afterwards.
    std::vector<std::pair<int, QImage>> shots;
    const QRect shotArea = VideoRegion();
    // At 30 ms after a shot at 0 ms nothing is taken; at 45 ms a shot is. Shots stop after
    // shotsMs.
    auto shoot = [&] {
        if (shotFolder.isEmpty())
            return;
        const int at = int(MsBetween(start, TFrameWatcher::TClock::now()));
        if (at > shotsMs || (!shots.empty() && at - shots.back().first < ShotPeriodMs))
            return;
        if (QScreen* screen = form->screen())
            shots.emplace_back(at, screen
                                       ->grabWindow(0, shotArea.x(), shotArea.y(), shotArea.width(),
                                                    shotArea.height())
                                       .toImage());
    };
    // Returns false on timeout; a message from the client also ends the wait early.
    const bool seen = RunEventsUntil(
        [&] {
            shoot();
            // A control that was never polished (it is, at the latest when it is shown) is
            // hooked late: its first events may be missed.
            if (hooked.isNull() && haveCreated && form->VlcPlayer == newChild) {
                hookedLate = true;
                Hook(form->VlcPlayer);
            }
            return watcher.Trail().Moving || !messages.isEmpty();
        },
        timeoutMs);
    probe.stop();
    // A longest gap of 52 ms gives a 50 ms stall; gaps below the period clamp to 0.
    times.StallMs = std::max(0.0, longestGapMs - ProbePeriodMs);
    const TFrameWatcher::TTrail trail = watcher.Trail();
    const bool pictureSeen = watcher.Seen(&seenAt, &notBefore);
    // Measuring is switched off before the watcher is disarmed, so later child events no longer
    // change this switch's state.
    measuring = false;
    watcher.Disarm();
    if (!shotFolder.isEmpty()) {
        // Keeps shooting after the picture moved until shotsMs has passed, with a second more as
        // the limit.
        RunEventsUntil(
            [&] {
                shoot();
                return MsBetween(start, TFrameWatcher::TClock::now()) > shotsMs;
            },
            shotsMs + 1000);
        // Switch 3 at 120 ms is saved as switch-03-0120.png.
        for (const auto& [at, image] : shots)
            image.save(QStringLiteral("%1/switch-%2-%3ms.png")
                           .arg(shotFolder)
                           .arg(switchNumber, 2, 10, QLatin1Char('0'))
                           .arg(at, 4, 10, QLatin1Char('0')));
    }

    if (haveReply)
        times.ReplyMs = MsBetween(start, replyAt);
    if (haveCreated)
        times.PlayerMs = MsBetween(start, createdAt);
    if (haveFreed)
        times.FreedMs = MsBetween(start, freedAt);
    if (previousEvents != nullptr)
        times.StoppedMs = previousEvents->StoppedMs(start);
    times.MediaMs = events->MediaSetMs(start);
    times.VoutMs = events->VoutMs(start);
    if (log != nullptr) {
        times.Library = log->Account();
        times.Explained = true;
    }
    // Frame times are recorded only when no message was shown.
    if (pictureSeen && messages.isEmpty()) {
        times.FrameMs = MsBetween(start, seenAt);
        times.FrameNotBeforeMs = MsBetween(start, notBefore);
    }
    StoreTrail(trail, start, times);
    // The next Arm compares against this switch's picture.
    previousPicture = picture;
    // Only the first matching case is kept: a message outranks a missing picture, which outranks a
    // still picture, then player changes.
    if (!messages.isEmpty())
        times.Error = QStringLiteral("message: ") + messages.join(QStringLiteral("; "));
    else if (!pictureSeen)
        times.Error = QStringLiteral("no picture within %1 ms").arg(timeoutMs);
    else if (!seen)
        times.Error = QStringLiteral("the picture did not move within %1 ms").arg(timeoutMs);
    else if ((hooked.isNull() || form->VlcPlayer != hooked) && row >= 0)
        times.Error = QStringLiteral("the player control changed while measuring");
    else if (hooked.isNull() || form->VlcPlayer != hooked)
        // The broadcast's known link plays without a reply: the control is not followed,
        // what the screen shows is.
        times.Remark = QStringLiteral("player not followed: library steps missing");
    else if (hookedLate)
        times.Remark = QStringLiteral("player hooked late: library steps may be missing");

    // Reset on every switch; the player's settings are filled in only when a control was hooked.
    played = TPlayed();
    played.Url = reply;
    if (!hooked.isNull()) {
        played.Arguments = hooked->GetLibrary()->BuildArguments();
        // What the control gives every item it plays.
        played.MediaOptions = {
            hooked->DeinterlaceFilter() == deON ? "deinterlace=1" : "deinterlace=0",
            std::string("deinterlace-mode=") + DeinterlaceModeNames[hooked->DeinterlaceMode()]};
        played.TitleShow = hooked->TitleShow();
    }
    // 100 when the window has no volume bar.
    played.Volume = form->VolumeBar != nullptr ? form->VolumeBar->value() : 100;
    return times;
}

void TClientZapRun::StopPlayback() {
    form->StopPlayerBtnClick();
    // Waits up to StopTimeoutMs for the player to go or stop playing.
    RunEventsUntil([this] { return form->VlcPlayer == nullptr || !form->VlcPlayer->IsPlaying(); },
                   StopTimeoutMs);
}
