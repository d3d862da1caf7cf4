#pragma once

#include "TBroadcast.h"
#include "TLiveStream.h"
#include "TServiceData.h"

#include <httplib.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// The live streams over plain HTTP: /live/<cid>.ts is a channel's source stream with all
// its audio tracks, /broadcast/<generation>.ts the broadcast on air (video and the chosen
// language's audio only). Each stream's ffmpeg starts with its first client and runs until
// the service stops (a broadcast's until the broadcast changes).
class TStreamServer {
public:
    TStreamServer(const TServiceData& data, TBroadcast& broadcast, std::string contentFolder);
    ~TStreamServer();

    // Main thread, before Start: binds 127.0.0.1:port (0 picks a free one); the port,
    // or -1.
    int Bind(int port);
    // Serves on a thread of its own until Stop or GoAway.
    void Start();
    // Ends every stream and the server, and waits for the serving thread.
    void Stop();

    // The service goes down for a while: every stream ends, the port stops listening and
    // every connection is dropped. ComeBack listens on the same port again; false when the
    // port could not be had. Any thread but the serving one.
    void GoAway();
    bool ComeBack();

    std::string SourceUrl(const std::string& cid) const;
    std::string BroadcastUrl(const TBroadcastState& state) const;
    // Any thread, after the broadcast changed: ends the streams of broadcasts gone off air.
    void BroadcastChanged();

    // Any thread: the running streams (of one channel, or all with an empty cid, the
    // broadcast's among them) stall for ms with their connections open; how many.
    int Stall(const std::string& cid, int ms);
    // Any thread: every stream connection is dropped, as a network that fails would; the
    // streams go on for the clients that come back. How many were dropped.
    int CutConnections();
    // Any thread: a channel's source stream (every channel's with an empty cid) answers
    // this status from now on instead of its stream, as a stream server that refuses it
    // would; 0 serves it again. Clears every refusal with an empty cid and 0.
    void Refuse(const std::string& cid, int status);

    // The content file of a channel: <content>/<cid>.ts, the cid percent-encoded.
    std::string ContentFile(const std::string& cid) const;

private:
    int Refusal(const std::string& cid);
    // Ends every stream; with stopping, for good.
    void EndStreams(bool stopping);
    void ServeStream(const std::shared_ptr<TLiveStream>& stream, const httplib::Request& req,
                     httplib::Response& res);
    std::shared_ptr<TLiveStream> SourceStream(const TServiceChannel& channel, std::string& error);
    std::shared_ptr<TLiveStream> BroadcastStream(const TBroadcastState& state, std::string& error);
    std::shared_ptr<TLiveStream> StartStream(const std::string& name, const std::string& cid,
                                             const std::vector<std::string>& maps,
                                             std::string& error);

    const TServiceData& Data;
    TBroadcast& Broadcast;
    const std::string ContentFolder;
    int Port = 0; // set by Bind before any other thread runs
    httplib::Server Server;
    std::thread ServingThread; // Start, Stop, GoAway and ComeBack run on one thread at a time

    std::mutex Lock;
    // Guarded by Lock.
    bool Stopping = false;
    std::map<std::string, std::shared_ptr<TLiveStream>> Sources;
    std::map<std::string, int> Refusals; // by cid; "" for every channel
    std::map<std::uint64_t, std::shared_ptr<TLiveStream>> Broadcasts;
};
