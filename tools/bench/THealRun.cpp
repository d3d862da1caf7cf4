#include "tools/bench/THealRun.h"

#include "app/TMainForm.h"
#include "player/TVlcPlayer.h"
#include "tools/desktop/EventWait.h"
#include "tools/desktop/TDemoService.h"

#include <QPointer>

#include <chrono>

namespace {

// How long a channel plays before its stream is broken.
constexpr int SteadyMs = 2000;

double MsBetween(TFrameWatcher::TClock::time_point from, TFrameWatcher::TClock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

} // namespace

THealRun::THealRun(TClientZapRun& client, TDemoService& service)
    : client(client), service(service) {}

QString THealRun::Name(TWay way) {
    switch (way) {
    case TWay::Stall:
        return QStringLiteral("feed stalls, connection open");
    case TWay::Cut:
        return QStringLiteral("stream connection cut");
    case TWay::Away:
        return QStringLiteral("service away");
    }
    return QString();
}

THealRun::TTimes THealRun::Measure(TWay way, int row, int picture, int timeoutMs) {
    TTimes times;
    const TZapTimes started = client.Switch(row, picture, timeoutMs);
    if (!started.Error.isEmpty()) {
        times.Error = QStringLiteral("the channel did not play: ") + started.Error;
        return times;
    }
    RunEventsFor(SteadyMs);
    TMainForm* form = client.Form();
    // Null once freed: the new control may be given the freed one's address.
    const QPointer<TVlcPlayer> broken = form->VlcPlayer;

    const auto breakAt = TFrameWatcher::TClock::now();
    std::optional<QByteArray> done;
    TFrameWatcher::TClock::time_point availableAt = breakAt;
    switch (way) {
    case TWay::Stall:
        done = service.Control("/stream/stall", {"ms", QByteArray::number(StallMs)});
        availableAt = breakAt + std::chrono::milliseconds(StallMs);
        break;
    case TWay::Cut:
        done = service.Control("/stream/cut");
        break;
    case TWay::Away:
        done = service.Control("/away", {"ms", QByteArray::number(AwayMs)});
        availableAt = breakAt + std::chrono::milliseconds(AwayMs);
        break;
    }
    if (!done) {
        times.Error = QStringLiteral("the service did not take the break");
        return times;
    }
    if (!RunEventsUntil([form] { return form->Recovering; }, timeoutMs)) {
        times.Error = QStringLiteral("no notice within %1 ms").arg(timeoutMs);
        return times;
    }
    times.DetectMs = MsBetween(breakAt, TFrameWatcher::TClock::now());

    // The picture comes back in a new player control: its first frame shown is the
    // picture's return (until then the broken one's last frame stands, or black). The
    // library counts the frames it shows; the count is looked at every few milliseconds.
    if (!RunEventsUntil([form, &broken] { return broken.isNull() && form->VlcPlayer != nullptr; },
                        timeoutMs)) {
        times.Error = QStringLiteral("no new player within %1 ms").arg(timeoutMs);
        return times;
    }
    TFrameWatcher::TClock::time_point seenAt;
    const bool seen = RunEventsUntil(
        [&] {
            if (form->VlcPlayer == nullptr || form->VlcPlayer->GetProgress().DisplayedPictures <= 0)
                return false;
            seenAt = TFrameWatcher::TClock::now();
            return true;
        },
        timeoutMs + StallMs);
    if (!seen) {
        times.Error = QStringLiteral("the picture did not come back");
        return times;
    }
    times.BackMs = MsBetween(availableAt, seenAt);
    // The client says it is over once its own watch sees the picture move.
    RunEventsUntil([form] { return !form->Recovering; }, timeoutMs);
    return times;
}
