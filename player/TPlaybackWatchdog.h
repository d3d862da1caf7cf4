#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>

class QTimer;
class TVlcPlayer;

// Watches the live stream that a player control plays and tells when it has stopped for
// good: the library's error, the end of a stream that should never end, a picture that no
// longer moves while the library says it plays, or a stream that does not start playing in
// time. It looks at the control's state and progress every PollMs, on the UI thread;
// a stop made by the program (state "stopped") is no fault, and ends the watch.
class TPlaybackWatchdog : public QObject {
public:
    enum class TFault { Error, Ended, Stalled, NotStarted };

    explicit TPlaybackWatchdog(QObject* parent = nullptr);

    // Starts watching the stream that the control has just been told to play; whatever was
    // watched before is forgotten.
    void Watch(TVlcPlayer* player);
    void Stop();
    bool IsWatching() const;

    // At most once per Watch: the stream has stopped for good.
    std::function<void(TFault fault)> OnFault;
    // At most once per Watch: the picture moves (new frames, or the stream's time goes on).
    std::function<void()> OnPictureMoving;

    static constexpr int PollMs = 250;
    // A picture that stands this long while the library says it plays has stalled. Frames
    // stop about a second after their data does, the library's network buffer being that
    // long, so a stall is told some four seconds after the data stopped.
    int StallMs = 3000;
    // A stream that is not playing this long after it was started does not start.
    int StartTimeoutMs = 12000;

private:
    void Poll();

    QPointer<TVlcPlayer> Player;
    QTimer* Timer = nullptr;
    QElapsedTimer SinceWatch;
    QElapsedTimer SinceProgress; // valid once the stream plays
    int LastDecoded = -1;
    int LastDisplayed = -1;
    std::int64_t LastTimeMs = -1;
    bool Moving = false;
};
