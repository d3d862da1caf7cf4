#pragma once

#include "tools/bench/TClientZapRun.h"
#include "tools/bench/TFrameWatcher.h"

#include <QString>

#include <vector>

class TDemoService;

// How the client heals a stream that breaks: plays a channel, breaks its stream through the
// stand-in service in one of three ways, and times the client's notice of it and the first
// frame the library shows after the stream is there again. UI thread.
class THealRun {
public:
    enum class TWay { Stall, Cut, Away };

    struct TTimes {
        double DetectMs = 0; // from the break to the client's notice
        double BackMs = 0;   // from the stream being there again to its first frame
        QString Error;
    };

    THealRun(TClientZapRun& client, TDemoService& service);

    // Watches the channel's row (picture: the frame watcher's reference for it, to see it
    // start), lets it play, breaks it and waits for it to come back.
    TTimes Measure(TWay way, int row, int picture, int timeoutMs);

    static QString Name(TWay way);

    // How long a stalled stream stays stalled, and the service away.
    int StallMs = 8000;
    int AwayMs = 3000;

private:
    TClientZapRun& client;
    TDemoService& service;
};
