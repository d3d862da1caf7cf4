#pragma once

#include "TApiServer.h"
#include "TBroadcast.h"
#include "TReplyScript.h"
#include "TRequestLog.h"
#include "TServiceData.h"
#include "TStreamServer.h"

#include <httplib.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

// The control interface for tests and the demo, plain HTTP on 127.0.0.1. Handlers run on
// the server's pool threads.
class TControlServer {
public:
    TControlServer(const TServiceData& data, TBroadcast& broadcast, TApiServer& api,
                   TStreamServer& streams, TRequestLog& log, TReplyScript& script);
    ~TControlServer(); // EndAway()

    // Main thread, before Listen: binds 127.0.0.1:port (0 picks a free one); the port, or -1.
    int Bind(int port);
    // Its own thread: serves until Stop.
    void Listen();
    void Stop();
    // Ends an away period now (the service comes back) and waits for it. Any thread.
    void EndAway();

    // The description of the routes, also part of --help.
    static const char* Help();

private:
    std::string BroadcastJson(const TBroadcastState& state) const;
    // Starts an away period of awayMs on a thread of its own, of the stream port and, with
    // api, the API port; false while one runs.
    bool StartAway(int awayMs, bool api);

    const TServiceData& Data;
    TBroadcast& Broadcast;
    TApiServer& Api;
    TStreamServer& Streams;
    TRequestLog& Log;
    TReplyScript& Script;
    httplib::Server Server;

    std::mutex AwayLock;
    std::condition_variable AwayChanged;
    bool Away = false;       // guarded by AwayLock: an away period runs
    bool AwayEnding = false; // guarded by AwayLock: end it now
    std::thread AwayThread;  // guarded by AwayLock
};
