#include "TControlServer.h"

#include "ServiceText.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

const char* const Json = "application/json";

// Every validation failure answers 400 with {"error":...}, the message escaped by JsonString.
void Fail(httplib::Response& res, const std::string& message) {
    res.status = 400;
    res.set_content("{\"error\":" + JsonString(message) + "}\n", Json);
}

bool IntParam(const httplib::Request& req, const char* name, int low, int high, int& value,
              std::string& error) {
    // An absent parameter is no error and leaves value as the caller set it, so the caller's
    // initial value acts as the default.
    if (!req.has_param(name))
        return true;
    const std::string text = req.get_param_value(name);
    char* end = nullptr;
    const long number = std::strtol(text.c_str(), &end, 10);
    // Rejects an empty value, trailing characters, and anything outside low..high; e.g. count=12x,
    // or count=0 with low 1, both fail. A number too large for long saturates in strtol and fails
    // the range check.
    if (text.empty() || *end != '\0' || number < low || number > high) {
        error = std::string(name) + " must be a number from " + std::to_string(low) + " to " +
                std::to_string(high);
        return false;
    }
    value = static_cast<int>(number);
    return true;
}

// A number the command cannot do without: false, with the reply made, when it is missing or
// out of range.
bool RequiredIntParam(const httplib::Request& req, const char* name, int low, int high, int& value,
                      httplib::Response& res) {
    std::string error;
    // Checked here first because IntParam accepts an absent parameter; missing and invalid get
    // different messages.
    if (!req.has_param(name)) {
        Fail(res, std::string(name) + " is required");
        return false;
    }
    if (!IntParam(req, name, low, high, value, error)) {
        Fail(res, error);
        return false;
    }
    return true;
}

} // namespace

const char* TControlServer::Help() {
    return R"(Control interface (plain HTTP on 127.0.0.1; parameters in the query string or as
an application/x-www-form-urlencoded body, and a POST needs a body or Content-Length: 0,
e.g. curl -d cid=12 -d lang=de http://127.0.0.1:C/broadcast; replies are JSON):
  POST /script          script the next reply(ies) of an API command:
                          command=<value of cmd, e.g. test, link; * for any>  (required)
                          reply=<body>        answer 200 with this body instead
                          status=<code>       answer with this HTTP status (standard reason
                                              phrase); with reply= as its body
                          redirect=<url>      answer with a redirect (status= or 302)
                          delay_ms=<ms>       wait before answering (at most 30000)
                          hang=1              wait until POST /release (at most 30 s)
                          drop_after_acting=1 carry the command out, then drop the
                                              connection without answering
                          count=<n>           answer this many requests (default 1)
                        with only delay_ms/hang the command's own reply follows the wait.
                        Scripted replies are used in the order given, ahead of the
                        credentials check; the request is logged on arrival either way.
  POST /script/clear    drop every scripted reply not used yet
  POST /release         let every hanging request go on       -> {"released":n}
  GET  /hanging         requests hanging now                  -> {"hanging":n}
  POST /broadcast       cid=<id>&lang=<code>: broadcast as another administrator would
                                                              -> broadcast state
  POST /broadcast/end   end the broadcast                     -> broadcast state
  GET  /broadcast       {"running":b,"generation":n,"cid":s,"lang":s,"url":s}
  GET  /log[?clear=1]   API requests in arrival order (clear=1 empties the log too):
                        [{"seq":n,"time_ms":n,"version":s,"query":s,
                          "params":[[name,value],...],"user":s,"auth":"none|bad|ok",
                          "cookie":s,"set_cookie":s,"headers":[[name,value],...]}]
                        query is exactly as it arrived; params decoded; header names
                        in lower case; strings carry bytes >= 0x80 as \u0080..\u00ff.
  POST /log/clear       empty the log
  POST /drop            count=<n> (default 1): the next n API requests that arrive on a
                        connection that already carried a request are met by dropping the
                        connection unanswered, as when a server's keep-alive timer fires
                        just as a request arrives; they are logged with "dropped":true
                                                              -> {"ok":true}
  POST /away            ms=<n> (1 to 600000): the service goes down and comes back: the API
                        and stream ports stop listening, every stream ends and every
                        connection is dropped; after n ms both listen again on the same
                        ports. State (broadcast, sessions, log, script) is kept. With
                        what=streams only the stream port goes. Answers at once; 409 while
                        an away period runs                   -> {"away_ms":n}
  GET  /away            {"away":b}
  POST /stream/stall    ms=<n> (1 to 60000) [cid=<id>]: the running streams (of that
                        channel, the broadcast's among them; all without cid) send nothing
                        for n ms, their connections open, then go on from a key frame
                                                              -> {"stalled":n}
  POST /stream/cut      drop every stream connection; the streams go on for clients that
                        come back                             -> {"dropped":n}
  POST /stream/refuse   status=<400 to 599, or 0> [cid=<id>]: the channel's source stream
                        (every channel's without cid) answers that status instead, as a
                        stream server that refuses it; 0 serves it again (without cid:
                        every refusal ends)                   -> {"ok":true}
)";
}

TControlServer::TControlServer(const TServiceData& data, TBroadcast& broadcast, TApiServer& api,
                               TStreamServer& streams, TRequestLog& log, TReplyScript& script)
    : Data(data), Broadcast(broadcast), Api(api), Streams(streams), Log(log), Script(script) {
    Server.Get("/", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(Help(), "text/plain");
    });
    Server.Post("/script", [this](const httplib::Request& req, httplib::Response& res) {
        TScriptedReply reply;
        std::string error;
        // get_param_value gives an empty string for a missing parameter, so both an absent command
        // and command= fail here.
        reply.Command = req.get_param_value("command");
        if (reply.Command.empty())
            return Fail(res, "command is required");
        // Fields not given keep TScriptedReply's defaults; delay_ms may be 0 and is capped at
        // TReplyScript::MaxWaitMs.
        if (!IntParam(req, "count", 1, 1000000, reply.Count, error) ||
            !IntParam(req, "status", 100, 599, reply.Status, error) ||
            !IntParam(req, "delay_ms", 0, TReplyScript::MaxWaitMs, reply.DelayMs, error))
            return Fail(res, error);
        // Only the exact value 1 turns on hang and drop_after_acting; any other value, or none,
        // leaves them off.
        reply.Hang = req.get_param_value("hang") == "1";
        reply.DropAfterActing = req.get_param_value("drop_after_acting") == "1";
        // Presence, not content, decides: reply= with an empty value scripts an empty body, while
        // no reply at all lets Handle use its default text.
        reply.HasBody = req.has_param("reply");
        reply.Body = req.get_param_value("reply");
        reply.Redirect = req.get_param_value("redirect");
        Script.Add(reply);
        res.set_content("{\"ok\":true}\n", Json);
    });
    Server.Post("/script/clear", [this](const httplib::Request&, httplib::Response& res) {
        Script.Clear();
        res.set_content("{\"ok\":true}\n", Json);
    });
    Server.Post("/release", [this](const httplib::Request&, httplib::Response& res) {
        res.set_content("{\"released\":" + std::to_string(Script.ReleaseHangs()) + "}\n", Json);
    });
    Server.Get("/hanging", [this](const httplib::Request&, httplib::Response& res) {
        res.set_content("{\"hanging\":" + std::to_string(Script.Hanging()) + "}\n", Json);
    });
    Server.Post("/broadcast", [this](const httplib::Request& req, httplib::Response& res) {
        const std::string cid = req.get_param_value("cid");
        const std::string lang = req.get_param_value("lang");
        // The same channel and language checks as the API's startbdc, but without credentials; a
        // failure answers 400 and starts nothing.
        const TServiceChannel* channel = Data.FindChannel(cid);
        if (channel == nullptr)
            return Fail(res, "no channel " + cid);
        if (TServiceData::LanguageIndex(*channel, lang) < 0)
            return Fail(res, "channel " + cid + " has no language " + lang);
        res.set_content(BroadcastJson(Broadcast.Start(cid, lang)), Json);
    });
    Server.Post("/broadcast/end", [this](const httplib::Request&, httplib::Response& res) {
        Broadcast.Stop();
        res.set_content(BroadcastJson(Broadcast.Get()), Json);
    });
    Server.Get("/broadcast", [this](const httplib::Request&, httplib::Response& res) {
        res.set_content(BroadcastJson(Broadcast.Get()), Json);
    });
    Server.Get("/log", [this](const httplib::Request& req, httplib::Response& res) {
        res.set_content(Log.Json(req.get_param_value("clear") == "1"), Json);
    });
    Server.Post("/log/clear", [this](const httplib::Request&, httplib::Response& res) {
        Log.Clear();
        res.set_content("{\"ok\":true}\n", Json);
    });
    Server.Post("/drop", [this](const httplib::Request& req, httplib::Response& res) {
        int count = 1;
        std::string error;
        // count may be 0 here, unlike in /script, which sets the pending drops to zero and so
        // cancels them.
        if (!IntParam(req, "count", 0, 1000000, count, error))
            return Fail(res, error);
        Api.DropKeptAlive(count);
        res.set_content("{\"ok\":true}\n", Json);
    });
    Server.Post("/away", [this](const httplib::Request& req, httplib::Response& res) {
        int awayMs = 0;
        if (!RequiredIntParam(req, "ms", 1, 600000, awayMs, res))
            return;
        // what defaults to all; only all or streams is accepted, and only all also sends the API
        // server away.
        const std::string what = req.has_param("what") ? req.get_param_value("what") : "all";
        if (what != "all" && what != "streams")
            return Fail(res, "what must be all or streams");
        // StartAway has already taken the ports down when it returns true, so this answer arrives
        // with the service away.
        if (!StartAway(awayMs, what == "all")) {
            res.status = 409;
            res.set_content("{\"error\":\"the service is away already\"}\n", Json);
            return;
        }
        res.set_content("{\"away_ms\":" + std::to_string(awayMs) + "}\n", Json);
    });
    Server.Get("/away", [this](const httplib::Request&, httplib::Response& res) {
        std::lock_guard<std::mutex> guard(AwayLock);
        res.set_content(std::string("{\"away\":") + (Away ? "true" : "false") + "}\n", Json);
    });
    Server.Post("/stream/stall", [this](const httplib::Request& req, httplib::Response& res) {
        int ms = 0;
        if (!RequiredIntParam(req, "ms", 1, 60000, ms, res))
            return;
        // A cid left out reaches Stall as an empty string.
        const int stalled = Streams.Stall(req.get_param_value("cid"), ms);
        res.set_content("{\"stalled\":" + std::to_string(stalled) + "}\n", Json);
    });
    Server.Post("/stream/refuse", [this](const httplib::Request& req, httplib::Response& res) {
        int status = 0;
        if (!RequiredIntParam(req, "status", 0, 599, status, res))
            return;
        // The range check allows 0 to 599; this narrows it to 0 or 400 to 599, e.g. status=302
        // fails here with its own message.
        if (status != 0 && status < 400)
            return Fail(res, "status must be 0 or 400 to 599");
        Streams.Refuse(req.get_param_value("cid"), status);
        res.set_content("{\"ok\":true}\n", Json);
    });
    Server.Post("/stream/cut", [this](const httplib::Request&, httplib::Response& res) {
        res.set_content("{\"dropped\":" + std::to_string(Streams.CutConnections()) + "}\n", Json);
    });
}

TControlServer::~TControlServer() {
    // Ends any away period early and joins its thread, so that thread no longer touches this
    // object's members once the destructor finishes.
    EndAway();
}

bool TControlServer::StartAway(int awayMs, bool api) {
    std::lock_guard<std::mutex> guard(AwayLock);
    // Only one away period at a time; the flag is cleared by the period's own thread after the
    // ports come back.
    if (Away)
        return false;
    // The previous period's thread has finished its work; only its end is left.
    if (AwayThread.joinable())
        AwayThread.join();
    Away = true;
    // Reset because an earlier EndAway may have left it true.
    AwayEnding = false;
    // Down before the control request is answered, so that the caller's next request
    // meets the service away.
    Streams.GoAway();
    if (api)
        Api.GoAway();
    // The thread sleeps on AwayChanged for awayMs or until EndAway sets AwayEnding, then comes
    // back while holding AwayLock, so a new StartAway waits until the ports listen again. E.g.
    // ms=5000 brings them back after 5 s unless EndAway cuts it short.
    AwayThread = std::thread([this, awayMs, api] {
        std::unique_lock<std::mutex> lock(AwayLock);
        AwayChanged.wait_for(lock, std::chrono::milliseconds(awayMs),
                             [this] { return AwayEnding; });
        // The API comes back only if it went away. A failed ComeBack is only reported on stderr,
        // and Away still clears so a new period can start.
        if (!Streams.ComeBack() || (api && !Api.ComeBack()))
            std::fprintf(stderr, "kavrien-service: cannot listen again on the same ports\n");
        Away = false;
    });
    return true;
}

void TControlServer::EndAway() {
    std::thread ending;
    {
        std::lock_guard<std::mutex> guard(AwayLock);
        AwayEnding = true;
        // The thread is taken out under the lock but joined outside it, because the thread needs
        // AwayLock to wake and finish; joining while holding it would wait forever.
        ending.swap(AwayThread);
    }
    AwayChanged.notify_all();
    if (ending.joinable())
        ending.join();
}

int TControlServer::Bind(int port) {
    if (port == 0)
        return Server.bind_to_any_port("127.0.0.1");
    // Returns the bound port, or -1 when the given port could not be had.
    return Server.bind_to_port("127.0.0.1", port) ? port : -1;
}

// Blocks the calling thread, serving until Stop.
void TControlServer::Listen() {
    Server.listen_after_bind();
}

void TControlServer::Stop() {
    Server.stop();
}

std::string TControlServer::BroadcastJson(const TBroadcastState& state) const {
    return std::string("{\"running\":") + (state.Running ? "true" : "false") +
           ",\"generation\":" + std::to_string(state.Generation) +
           ",\"cid\":" + JsonString(state.Cid) + ",\"lang\":" + JsonString(state.Lang) +
           ",\"url\":" + JsonString(state.Running ? Streams.BroadcastUrl(state) : "") + "}\n";
}
