#pragma once

#include "ServiceText.h"
#include "TBroadcast.h"
#include "TReplyScript.h"
#include "TRequestLog.h"
#include "TServiceData.h"
#include "TStreamServer.h"

#include <httplib.h>

#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>

// The service API over HTTPS: GET /admin/api.php?cmd=... with HTTP Basic authentication.
// Handlers run on the server's pool threads; the state they share has its own locks.
class TApiServer {
public:
    TApiServer(const TServiceData& data, TBroadcast& broadcast, TStreamServer& streams,
               TRequestLog& log, TReplyScript& script, const std::string& certFile,
               const std::string& keyFile, std::chrono::steady_clock::time_point started);

    bool IsValid() { return Server.is_valid(); }
    // Main thread, before Start: binds 127.0.0.1:port (0 picks a free one); the port, or -1.
    int Bind(int port);
    // Serves on a thread of its own until Stop or GoAway.
    void Start();
    // Ends serving and waits for the serving thread.
    void Stop();

    // The service goes down for a while: the port stops listening and every connection is
    // dropped, so clients meet refused connections. ComeBack listens on the same port again;
    // false when the port could not be had. Any thread but the serving one.
    void GoAway();
    bool ComeBack();

    // The next count requests that arrive on a connection that already carried a request
    // are met by dropping the connection unanswered: what a client sees when a server's
    // keep-alive timer fires just as its next request arrives.
    void DropKeptAlive(int count);

    // The reply to a command of an authenticated user (user null: wrong credentials).
    std::string Answer(const TQueryItems& items, const TServiceUser* user);

private:
    void Handle(const httplib::Request& req, httplib::Response& res);
    // The session of the request's cookie, or a new one put in newSession.
    bool KnownSession(const std::string& cookieHeader, std::string& newSession);
    // Whether the request is one to drop (DropKeptAlive); notes its connection either way.
    bool TakeDrop(const httplib::Request& req);

    const TServiceData& Data;
    TBroadcast& Broadcast;
    TStreamServer& Streams;
    TRequestLog& Log;
    TReplyScript& Script;
    const std::chrono::steady_clock::time_point Started;
    httplib::SSLServer Server;
    int Port = -1;             // set by Bind
    std::thread ServingThread; // Start, GoAway and ComeBack run on one thread at a time

    std::mutex SessionLock;
    std::set<std::string> Sessions; // guarded by SessionLock

    std::mutex DropLock;
    int DropsLeft = 0;         // guarded by DropLock
    std::set<int> ServedPeers; // guarded by DropLock: peer ports of connections with a request
};
