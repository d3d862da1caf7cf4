/*
 * Plays a stream straight through the media library with no client around it, so its timings can
 * be set beside the client's. ShowWindow puts a black native window over the client's video area
 * and points the watcher there. Switch arms the watcher, runs Play, and waits on the UI event loop
 * until the watcher reports the picture moving; it then gathers the watcher's trail, the library's
 * event times and, when explaining, the library's log into one TZapTimes. Capture uses the same
 * Play path with fixed options and no sound to learn a reference picture. Release and Teardown
 * free the media player before the instance, and Play reuses both only when keepInstance is set.
 */
#include "tools/bench/TDirectZapRun.h"

#include "player/VlcBinding.h"
#include "tools/bench/TLibraryEventTimes.h"
#include "tools/desktop/EventWait.h"

#include <QGuiApplication>
#include <QPalette>
#include <QWidget>
#include <QWindow>

#include <cmath>

namespace {

// How long ShowWindow runs the event loop waiting for the window to be exposed before it reports
// failure.
constexpr int ExposeTimeoutMs = 10000;
// A channel's picture is learned over a few seconds: long enough for every moving part of
// it (the demo pictures' sweeping line and growing square go round in about two seconds) to
// have moved, so that what moves weighs little. Learned over a shorter time, a frame from
// another point of the motion lies farther from its channel than the channels lie from one
// another, and the picture is not recognised until the motion comes round again.
constexpr int CaptureMs = 4000;
// How far from black a captured picture must be to be one.
constexpr double MinPictureDistance = 20;

// The events TLibraryEventTimes notes.
constexpr libvlc_event_type_t NotedEvents[] = {libvlc_MediaPlayerMediaChanged,
                                               libvlc_MediaPlayerPlaying, libvlc_MediaPlayerVout};

// Fractional milliseconds, negative when to lies before from; two points 1.5 ms apart give 1.5.
double MsBetween(TFrameWatcher::TClock::time_point from, TFrameWatcher::TClock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

} // namespace

TDirectZapRun::TDirectZapRun(TFrameWatcher& watcher) : watcher(watcher) {}

TDirectZapRun::~TDirectZapRun() {
    Release();
}

bool TDirectZapRun::ShowWindow(const QRect& region) {
    // The window is made once and then kept; later calls only move it and show it again.
    if (window == nullptr) {
        // Above everything and placed exactly, also under a window manager; never takes the
        // focus from the client's window.
        window = std::make_unique<QWidget>(nullptr, Qt::Window | Qt::FramelessWindowHint |
                                                        Qt::X11BypassWindowManagerHint |
                                                        Qt::WindowDoesNotAcceptFocus);
        window->setWindowTitle(QStringLiteral("kavrien-zap-bench: direct play"));
        window->setAttribute(Qt::WA_NativeWindow);
        window->setAttribute(Qt::WA_ShowWithoutActivating);
        QPalette palette = window->palette();
        palette.setColor(QPalette::Window, Qt::black);
        window->setPalette(palette);
        window->setAutoFillBackground(true);
    }
    // region is in device pixels, but widget geometry is in device-independent ones, so each side
    // is divided by the ratio: with ratio 2, a region at x 200 and 1280 wide becomes x 100 and 640
    // wide.
    const qreal ratio = qGuiApp->devicePixelRatio();
    window->setGeometry(QRect(qRound(region.x() / ratio), qRound(region.y() / ratio),
                              qRound(region.width() / ratio), qRound(region.height() / ratio)));
    window->show();
    window->raise();
    // The library draws into this native X window, so it must be mapped and exposed before
    // anything plays in it or the watcher looks at the area.
    if (!RunEventsUntil(
            [this] {
                return window->windowHandle() != nullptr && window->windowHandle()->isExposed();
            },
            ExposeTimeoutMs)) {
        error = QStringLiteral("the direct play's window was not shown");
        return false;
    }
    // Runs events for 100 ms more, so the black background's pending paints are handled before the
    // watcher is pointed at the region.
    RunEventsFor(100);
    watcher.SetRegion(region);
    return true;
}

void TDirectZapRun::HideWindow() {
    if (window != nullptr)
        window->hide();
    // Runs events so the hide is processed before the caller goes on.
    RunEventsFor(100);
}

void TDirectZapRun::EventCallback(const libvlc_event_t* event, void* data) {
    // data is the TLibraryEventTimes given at attach; the events shared_ptr keeps it alive while
    // it is attached.
    static_cast<TLibraryEventTimes*>(data)->Note(event);
}

void TDirectZapRun::Release() {
    // The player is stopped and released before the instance it came from. Both pointers are
    // cleared, so a second call, such as the destructor's after Teardown, does nothing.
    if (player != nullptr) {
        LibVlc.libvlc_media_player_stop(player);
        // Detaching waits for a callback that runs; none starts afterwards.
        for (libvlc_event_type_t type : NotedEvents)
            LibVlc.libvlc_event_detach(eventManager, type, &TDirectZapRun::EventCallback,
                                       events.get());
        LibVlc.libvlc_media_player_release(player);
        player = nullptr;
        eventManager = nullptr;
    }
    if (instance != nullptr) {
        LibVlc.libvlc_release(instance);
        instance = nullptr;
    }
}

void TDirectZapRun::Explain(std::FILE* file) {
    explaining = true;
    transcript = file;
}

// Times only Release, so the figure covers stopping and freeing both the player and the instance;
// when nothing is held it measures little more than two null checks.
double TDirectZapRun::Teardown() {
    const auto before = TFrameWatcher::TClock::now();
    Release();
    return MsBetween(before, TFrameWatcher::TClock::now());
}

void TDirectZapRun::Play(const TClientZapRun::TPlayed& played, bool keepInstance, TZapTimes& times,
                         TFrameWatcher::TClock::time_point start) {
    // There are two paths. With keepInstance and an existing player, only the old hooks come off
    // and the player is stopped before a new item is set. Otherwise everything is released and a
    // fresh instance and player are made. A failed library call returns early: a null player is
    // checked by the callers, while a failed media item leaves a player with nothing new set.
    if (player != nullptr && keepInstance) {
        // Detached before events is replaced, so no callback writes into the old record after it
        // is dropped.
        for (libvlc_event_type_t type : NotedEvents)
            LibVlc.libvlc_event_detach(eventManager, type, &TDirectZapRun::EventCallback,
                                       events.get());
    } else {
        Release();
    }
    // A fresh record for each switch, so the media-changed, playing and video-output times belong
    // to this switch alone.
    events = std::make_shared<TLibraryEventTimes>();
    if (instance == nullptr) {
        std::vector<const char*> argv;
        for (const std::string& argument : played.Arguments)
            argv.push_back(argument.c_str());
        instance = LibVlc.libvlc_new(int(argv.size()), argv.data());
        // Counted from the switch's start, so it includes releasing the previous player and
        // instance.
        times.InstanceMs = MsBetween(start, TFrameWatcher::TClock::now());
        if (instance == nullptr)
            return;
        // As the player control sets up its media player.
        player = LibVlc.libvlc_media_player_new(instance);
        if (player == nullptr)
            return;
        LibVlc.libvlc_video_set_mouse_input(player, 1);
        LibVlc.libvlc_video_set_key_input(player, 1);
        // The title display is set only when the loaded library's version reaches the one given.
        // TitleShow then centres the title; otherwise the title is disabled.
        if (LibVlcVersion >= 0x20100)
            LibVlc.libvlc_media_player_set_video_title_display(
                player, played.TitleShow ? libvlc_position_center : libvlc_position_disable, 2000);
        eventManager = LibVlc.libvlc_media_player_event_manager(player);
    } else {
        // With a kept instance, the running stream is stopped before the new item replaces it.
        LibVlc.libvlc_media_player_stop(player);
    }
    for (libvlc_event_type_t type : NotedEvents)
        LibVlc.libvlc_event_attach(eventManager, type, &TDirectZapRun::EventCallback, events.get());
    LibVlc.libvlc_audio_set_volume(player, played.Volume);
    libvlc_media_t* media = LibVlc.libvlc_media_new_location(instance, played.Url.constData());
    if (media == nullptr)
        return;
    for (const std::string& option : played.MediaOptions)
        LibVlc.libvlc_media_add_option(media, option.c_str());
    // Attached before set_media, so the library's messages while opening the stream are included;
    // the label carries the switch's number.
    if (explaining)
        log = TLibraryLog::Attach(instance, start, transcript,
                                  QStringLiteral("direct %1").arg(switchNumber));
    LibVlc.libvlc_media_player_set_media(player, media);
    // The player took its own reference in set_media, so this one can go.
    LibVlc.libvlc_media_release(media);
    // Needs ShowWindow to have run first; window is null until then.
    LibVlc.libvlc_media_player_set_xwindow(player, std::uint32_t(window->winId()));
    LibVlc.libvlc_media_player_play(player);
}

TZapTimes TDirectZapRun::Switch(const TClientZapRun::TPlayed& played, int picture,
                                bool keepInstance, int timeoutMs) {
    TZapTimes times;
    LibVlcLoadDefault();
    // An unusable library ends the switch with an error before the watcher is armed.
    if (!LibVlcError.empty()) {
        times.Error = QStringLiteral("the media library cannot be used: ") +
                      QString::fromStdString(LibVlcError);
        return times;
    }
    // Armed before any library call, so the old picture going is seen from the start.
    // previousPicture tells the watcher which picture is leaving; it is -1 on the first switch.
    watcher.Arm(picture, previousPicture);
    previousPicture = picture;
    const auto start = TFrameWatcher::TClock::now();
    // Cleared so that a switch that does not explain cannot read an earlier switch's log.
    log = nullptr;
    ++switchNumber;
    Play(played, keepInstance, times, start);
    if (player == nullptr) {
        // Disarming lets the watcher's thread go back to sleep.
        watcher.Disarm();
        times.Error = QStringLiteral("no media player");
        return times;
    }
    TFrameWatcher::TClock::time_point seenAt;
    TFrameWatcher::TClock::time_point notBefore;
    // Waits until the watcher has seen the picture and seen it change often enough to count as
    // moving, or until timeoutMs passes.
    const bool moving = RunEventsUntil([&] { return watcher.Trail().Moving; }, timeoutMs);
    const bool seen = watcher.Seen(&seenAt, &notBefore);
    watcher.Disarm();
    StoreTrail(watcher.Trail(), start, times);
    times.MediaMs = events->MediaSetMs(start);
    times.VoutMs = events->VoutMs(start);
    if (log != nullptr) {
        times.Library = log->Account();
        times.Explained = true;
    }
    // There are three outcomes. Seen and moving gives figures only; seen but not moving gives
    // figures and an error; not seen gives an error and no frame figures.
    if (seen) {
        times.FrameMs = MsBetween(start, seenAt);
        times.FrameNotBeforeMs = MsBetween(start, notBefore);
    } else {
        times.Error = QStringLiteral("no picture within %1 ms").arg(timeoutMs);
    }
    if (seen && !moving)
        times.Error = QStringLiteral("the picture did not move within %1 ms").arg(timeoutMs);
    return times;
}

TFrameWatcher::TPicture TDirectZapRun::Capture(const QString& name, const QByteArray& url,
                                               int settleMs, int timeoutMs) {
    LibVlcLoadDefault();
    if (!LibVlcError.empty()) {
        error = QStringLiteral("the media library cannot be used: ") +
                QString::fromStdString(LibVlcError);
        return {};
    }
    TClientZapRun::TPlayed played;
    played.Url = url;
    // Fixed start options instead of the client's, and volume 0 so capturing stays silent; Play's
    // timings go into ignored.
    played.Arguments = {LibVlcFolder,   "--ignore-config", "--no-one-instance",
                        "--intf=dummy", "--quiet",         "--verbose=0"};
    played.Volume = 0;
    TZapTimes ignored;
    Play(played, false, ignored, TFrameWatcher::TClock::now());
    if (player == nullptr) {
        error = QStringLiteral("no media player");
        return {};
    }
    // Waits for the video-output event before any look, since the area stays black until then.
    if (!RunEventsUntil([this] { return events->HasVout(); }, timeoutMs)) {
        error = QStringLiteral("%1 made no video output within %2 ms")
                    .arg(QString::fromLatin1(url))
                    .arg(timeoutMs);
        return {};
    }
    // The picture follows the output after the library's buffering; look until it shows.
    const TFrameWatcher::TPicture black = TFrameWatcher::Black();
    RunEventsFor(settleMs);
    TFrameWatcher::TPicture picture = watcher.Capture(name, CaptureMs);
    // Retries every 500 ms while the capture is near black, for as long as waitedMs is below
    // timeoutMs. With timeoutMs 3000 that allows six retries after the first capture, and each
    // retry also samples for CaptureMs.
    for (int waitedMs = 0;
         TFrameWatcher::Distance(picture.Features, black.Features) < MinPictureDistance &&
         waitedMs < timeoutMs;
         waitedMs += 500) {
        RunEventsFor(500);
        picture = watcher.Capture(name, CaptureMs);
    }
    // Still near black after the retries, so no picture is returned.
    if (TFrameWatcher::Distance(picture.Features, black.Features) < MinPictureDistance) {
        error = QStringLiteral("%1 shows no picture").arg(QString::fromLatin1(url));
        return {};
    }
    return picture;
}
