#include "TStreamServer.h"

#include "ServiceText.h"
#include "SocketCut.h"

#include <cstdio>
#include <sys/stat.h>

namespace {

// How long a connection waits for data before it checks whether its client is still there.
constexpr int PollMs = 500;

} // namespace

TStreamServer::TStreamServer(const TServiceData& data, TBroadcast& broadcast,
                             std::string contentFolder)
    : Data(data), Broadcast(broadcast), ContentFolder(std::move(contentFolder)) {
    // Every client holds a connection (and a pool thread) for as long as it watches.
    Server.new_task_queue = [] {
        // A watching client keeps its pool thread for the whole stream, so 64 clients can watch at
        // once and later connections wait in the pool's queue.
        return new httplib::ThreadPool(64);
    };
    // A client that stops reading for 30 seconds makes the write fail, which ends its provider.
    Server.set_write_timeout(30, 0);
    Server.set_keep_alive_max_count(1000);

    Server.Get(R"(/live/([^/]+)\.ts)", [this](const httplib::Request& req, httplib::Response& res) {
        const TServiceChannel* channel = Data.FindChannel(req.matches[1]);
        if (channel == nullptr) {
            res.status = 404;
            res.set_content("no such channel\n", "text/plain");
            return;
        }
        // Checked before any ffmpeg is started, so a refused channel never spawns a child.
        if (const int refusal = Refusal(channel->Id); refusal != 0) {
            res.status = refusal;
            res.set_content("refused\n", "text/plain");
            return;
        }
        std::string error;
        const std::shared_ptr<TLiveStream> stream = SourceStream(*channel, error);
        if (!stream) {
            res.status = 503;
            res.set_content(error + "\n", "text/plain");
            return;
        }
        ServeStream(stream, req, res);
    });
    Server.Get(R"(/broadcast/(\d+)\.ts)",
               [this](const httplib::Request& req, httplib::Response& res) {
                   const TBroadcastState state = Broadcast.Get();
                   // The generation is compared as text, so "/broadcast/007.ts" does not match
                   // generation 7.
                   if (!state.Running || std::to_string(state.Generation) != req.matches[1].str()) {
                       res.status = 404;
                       res.set_content("this broadcast is not on air\n", "text/plain");
                       return;
                   }
                   std::string error;
                   const std::shared_ptr<TLiveStream> stream = BroadcastStream(state, error);
                   if (!stream) {
                       res.status = 503;
                       res.set_content(error + "\n", "text/plain");
                       return;
                   }
                   ServeStream(stream, req, res);
               });
}

TStreamServer::~TStreamServer() {
    Stop();
}

int TStreamServer::Bind(int port) {
    if (port == 0)
        Port = Server.bind_to_any_port("127.0.0.1");
    else
        Port = Server.bind_to_port("127.0.0.1", port) ? port : -1;
    return Port;
}

void TStreamServer::Start() {
    // listen_after_bind blocks until Server.stop, so ServingThread ends only through Stop or
    // GoAway.
    ServingThread = std::thread([this] { Server.listen_after_bind(); });
}

void TStreamServer::EndStreams(bool stopping) {
    std::map<std::string, std::shared_ptr<TLiveStream>> sources;
    std::map<std::uint64_t, std::shared_ptr<TLiveStream>> broadcasts;
    {
        std::lock_guard<std::mutex> guard(Lock);
        // Stopping only ever turns on, so a GoAway after Stop does not let new streams be kept
        // again.
        Stopping = Stopping || stopping;
        sources.swap(Sources);
        broadcasts.swap(Broadcasts);
    }
    // Ended outside Lock: End kills the child and joins its reader, which would otherwise hold up
    // every request waiting for Lock.
    for (auto& [cid, stream] : sources)
        stream->End();
    for (auto& [generation, stream] : broadcasts)
        stream->End();
}

void TStreamServer::Stop() {
    // Ending the streams first makes each provider's Next return false, so its pool thread
    // finishes its response and the server can stop.
    EndStreams(true);
    Server.stop();
    if (ServingThread.joinable())
        ServingThread.join();
}

void TStreamServer::GoAway() {
    EndStreams(false);
    Server.stop();
    // Server.stop only closes the listener; the connections already open on Port are cut here so
    // their clients see the service go.
    DropConnections(Port);
    if (ServingThread.joinable())
        ServingThread.join();
}

bool TStreamServer::ComeBack() {
    // While ServingThread is still joinable the server is serving, and ComeBack refuses; after
    // GoAway joined it, the same port is bound again.
    if (ServingThread.joinable() || !Server.bind_to_port("127.0.0.1", Port))
        return false;
    Start();
    return true;
}

int TStreamServer::Stall(const std::string& cid, int ms) {
    std::vector<std::shared_ptr<TLiveStream>> streams;
    // With an empty cid or the broadcast's own channel, every stream in Broadcasts stalls as well.
    const bool broadcastToo = cid.empty() || Broadcast.Get().Cid == cid;
    {
        std::lock_guard<std::mutex> guard(Lock);
        for (const auto& [id, stream] : Sources) {
            if (cid.empty() || id == cid)
                streams.push_back(stream);
        }
        for (const auto& [generation, stream] : Broadcasts) {
            if (broadcastToo)
                streams.push_back(stream);
        }
    }
    // Stalled outside Lock; each stream takes only its own lock.
    for (const auto& stream : streams)
        stream->Stall(ms);
    return static_cast<int>(streams.size());
}

void TStreamServer::Refuse(const std::string& cid, int status) {
    std::lock_guard<std::mutex> guard(Lock);
    // Refuse("", 0) clears every refusal, Refuse("a", 0) removes only a's entry and leaves a
    // refusal for every channel in force, Refuse("", 503) refuses every channel without its own
    // entry.
    if (cid.empty() && status == 0)
        Refusals.clear();
    else if (status == 0)
        Refusals.erase(cid);
    else
        Refusals[cid] = status;
}

int TStreamServer::Refusal(const std::string& cid) {
    std::lock_guard<std::mutex> guard(Lock);
    // A channel's own entry wins over the one for every channel: with {"": 503, "a": 404}, channel
    // a gets 404 and channel b 503.
    for (const std::string& key : {cid, std::string()}) {
        const auto found = Refusals.find(key);
        if (found != Refusals.end())
            return found->second;
    }
    return 0;
}

int TStreamServer::CutConnections() {
    return DropConnections(Port);
}

std::string TStreamServer::SourceUrl(const std::string& cid) const {
    return "http://127.0.0.1:" + std::to_string(Port) + "/live/" + PathEncode(cid) + ".ts";
}

std::string TStreamServer::BroadcastUrl(const TBroadcastState& state) const {
    return "http://127.0.0.1:" + std::to_string(Port) + "/broadcast/" +
           std::to_string(state.Generation) + ".ts";
}

std::string TStreamServer::ContentFile(const std::string& cid) const {
    return ContentFolder + "/" + PathEncode(cid) + ".ts";
}

void TStreamServer::BroadcastChanged() {
    const TBroadcastState state = Broadcast.Get();
    std::vector<std::shared_ptr<TLiveStream>> gone;
    {
        std::lock_guard<std::mutex> guard(Lock);
        for (auto it = Broadcasts.begin(); it != Broadcasts.end();) {
            // Every broadcast stream but the one of the running generation goes; with none
            // running, all of them.
            if (!state.Running || it->first != state.Generation) {
                gone.push_back(it->second);
                it = Broadcasts.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const auto& stream : gone)
        stream->End();
}

void TStreamServer::ServeStream(const std::shared_ptr<TLiveStream>& stream,
                                const httplib::Request& req, httplib::Response& res) {
    // Joining before the provider exists lets a late joiner receive the last key frame group with
    // its first read.
    const std::shared_ptr<TLiveStream::TClient> client = stream->Join();
    res.set_header("Cache-Control", "no-cache");
    // A live stream has no byte ranges. Players ask for "bytes=0-"; left alone, the server
    // would answer 206 without a Content-Range, which a careful HTTP/1.1 client refuses.
    res.status = 200;
    // A pool thread of this server, for as long as the client watches.
    auto provider = [stream, client](std::size_t, httplib::DataSink& sink) {
        std::string data;
        // Next is false once the stream ended or the client fell too far behind; done ends the
        // response.
        if (!stream->Next(*client, data, PollMs)) {
            sink.done();
            return true;
        }
        // Nothing came within PollMs: going on only while the client's connection can still be
        // written notices a vanished client within about half a second.
        if (data.empty())
            return sink.is_writable();
        return sink.write(data.data(), data.size());
    };
    // Runs when the response is over, however it ended, so the stream stops buffering for this
    // client.
    auto leave = [stream, client](bool) {
        stream->Leave(client);
    };
    // An HTTP/1.0 client knows no chunked framing: it would take the chunk sizes for stream
    // bytes. It gets the stream up to the connection's end instead.
    if (req.version == "HTTP/1.0")
        res.set_content_provider("video/mp2t", std::move(provider), std::move(leave));
    else
        res.set_chunked_content_provider("video/mp2t", std::move(provider), std::move(leave));
}

std::shared_ptr<TLiveStream> TStreamServer::SourceStream(const TServiceChannel& channel,
                                                         std::string& error) {
    {
        std::lock_guard<std::mutex> guard(Lock);
        auto it = Sources.find(channel.Id);
        // An ended stream is not reused; a new one replaces it below.
        if (it != Sources.end() && !it->second->Ended())
            return it->second;
    }
    // ffmpeg is started without Lock held, so other requests are not held up; the maps are checked
    // again once it is running.
    auto stream = StartStream("live/" + channel.Id, channel.Id, {"0:v:0", "0:a"}, error);
    if (!stream)
        return nullptr;
    std::lock_guard<std::mutex> guard(Lock);
    // Returning here drops the only reference to the new stream, whose destructor ends its child.
    if (Stopping) {
        error = "the service is stopping";
        return nullptr;
    }
    // Two first clients at once: the one that came second uses the first one's stream.
    auto it = Sources.find(channel.Id);
    if (it != Sources.end() && !it->second->Ended())
        return it->second;
    // Replacing an ended entry does not harm its old clients: each provider holds its own
    // reference to the stream.
    Sources[channel.Id] = stream;
    return stream;
}

std::shared_ptr<TLiveStream> TStreamServer::BroadcastStream(const TBroadcastState& state,
                                                            std::string& error) {
    {
        std::lock_guard<std::mutex> guard(Lock);
        auto it = Broadcasts.find(state.Generation);
        if (it != Broadcasts.end() && !it->second->Ended())
            return it->second;
    }
    const TServiceChannel* channel = Data.FindChannel(state.Cid);
    // The broadcast's language picks one audio track by index, mapped as "0:a:<track>"; the source
    // stream maps all audio with "0:a".
    const int track = channel ? TServiceData::LanguageIndex(*channel, state.Lang) : -1;
    if (track < 0) {
        error = "the broadcast's channel or language is unknown";
        return nullptr;
    }
    auto stream = StartStream("broadcast/" + std::to_string(state.Generation), state.Cid,
                              {"0:v:0", "0:a:" + std::to_string(track)}, error);
    if (!stream)
        return nullptr;
    std::lock_guard<std::mutex> guard(Lock);
    if (Stopping) {
        error = "the service is stopping";
        return nullptr;
    }
    // The broadcast may have changed while ffmpeg started.
    const TBroadcastState now = Broadcast.Get();
    if (!now.Running || now.Generation != state.Generation) {
        error = "this broadcast is not on air";
        return nullptr;
    }
    auto it = Broadcasts.find(state.Generation);
    if (it != Broadcasts.end() && !it->second->Ended())
        return it->second;
    Broadcasts[state.Generation] = stream;
    return stream;
}

std::shared_ptr<TLiveStream> TStreamServer::StartStream(const std::string& name,
                                                        const std::string& cid,
                                                        const std::vector<std::string>& maps,
                                                        std::string& error) {
    const std::string file = ContentFile(cid);
    struct stat info {};
    // Checked first so a missing file gives a clear error rather than an ffmpeg that exits at
    // once.
    if (stat(file.c_str(), &info) != 0) {
        error = file + " is missing (scripts/make-demo-content makes it)";
        std::fprintf(stderr, "kavrien-service: %s\n", error.c_str());
        return nullptr;
    }
    // -re reads the input at its real-time rate and -stream_loop -1 loops it without end, which
    // makes the stream endless.
    std::vector<std::string> args = {"ffmpeg", "-nostdin",     "-hide_banner", "-loglevel", "error",
                                     "-re",    "-stream_loop", "-1",           "-i",        file};
    for (const std::string& map : maps) {
        args.push_back("-map");
        args.push_back(map);
    }
    // Stream copy only: the content is made for looping (whole key frame intervals).
    for (const char* arg : {"-c", "copy", "-f", "mpegts", "-flush_packets", "1", "pipe:1"})
        args.emplace_back(arg);
    // The name, "live/<cid>" or "broadcast/<generation>", is what the stream's log messages show.
    auto stream = std::make_shared<TLiveStream>(name, args);
    if (!stream->Start(error)) {
        std::fprintf(stderr, "kavrien-service: %s: %s\n", name.c_str(), error.c_str());
        return nullptr;
    }
    return stream;
}
