#include "tests/support/TStandInService.h"

#include "tests/support/TestEnvironment.h"
#include "tests/support/WaitUntil.h"
#include "tools/service/TServiceProcess.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <httplib.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The service binary and the generated demo content come from the build tree. The demo data comes
// from the source tree.
QString ServiceProgram() {
    return TestEnvironment::BuildDir() + QStringLiteral("/tools/service/kavrien-service");
}
QString DemoData() {
    return TestEnvironment::SourceDir() + QStringLiteral("/tools/demo-data");
}
QString DemoContent() {
    return TestEnvironment::BuildDir() + QStringLiteral("/demo-content");
}

// JSON strings carry the service's bytes as characters U+0000..U+00FF.
QByteArray Bytes(const QJsonValue& value) {
    return value.toString().toLatin1();
}

// Missing fields, or a reply that is not a JSON object, give the defaults: not running, generation
// 0, empty strings. The generation is read as a JSON double, which is exact up to 2^53.
TStandInService::TBroadcastState ParseBroadcast(const QByteArray& json) {
    const QJsonObject o = QJsonDocument::fromJson(json).object();
    TStandInService::TBroadcastState state;
    state.Running = o.value(QLatin1String("running")).toBool();
    state.Generation = static_cast<quint64>(o.value(QLatin1String("generation")).toDouble());
    state.Cid = Bytes(o.value(QLatin1String("cid")));
    state.Lang = Bytes(o.value(QLatin1String("lang")));
    state.Url = Bytes(o.value(QLatin1String("url")));
    return state;
}

} // namespace

// Owns the service process and a copy of its endpoints, taken once after a successful start.
// QTemporaryDir replaces the XXXXXX in the folder name with a unique suffix.
struct TStandInService::TProcess {
    TServiceProcess Service;
    QTemporaryDir Folder{QDir::tempPath() + QStringLiteral("/kavrien-service-XXXXXX")};
    QByteArray ApiUrl;
    QString CaFile;
    int ApiPort = 0;
    int ControlPort = 0;
    int StreamPort = 0;

    bool Start();
    void Stop();
    // A control call; the reply body, or nothing after a failure (reported to the test).
    std::optional<QByteArray> Call(const char* method, const std::string& path,
                                   const httplib::Params& params = {});
};

// Missing demo content is only reported, and the start goes on, so API tests still run. A missing
// folder or a failed service start returns false, and the ports stay 0.
bool TStandInService::TProcess::Start() {
    if (!QFile::exists(DemoContent() + QStringLiteral("/11.ts")))
        ADD_FAILURE() << "The demo content is missing in " << DemoContent().toStdString()
                      << " (build the target kavrien_demo_content); streams will fail";
    if (!Folder.isValid()) {
        ADD_FAILURE() << "No temporary folder for the stand-in service";
        return false;
    }
    if (!Service.Start(ServiceProgram(), DemoData(), DemoContent(),
                       Folder.path() + QStringLiteral("/tls"))) {
        ADD_FAILURE() << Service.Error().toStdString();
        return false;
    }
    const TServiceProcess::TEndpoints& at = Service.Endpoints();
    ApiUrl = at.ApiBaseUrl;
    ApiPort = at.ApiPort;
    ControlPort = at.ControlPort;
    StreamPort = at.StreamPort;
    CaFile = at.CaFile;
    return true;
}

void TStandInService::TProcess::Stop() {
    if (!Service.Stop())
        ADD_FAILURE() << Service.Error().toStdString();
}

// Every call opens a new client, so nothing is kept alive between control calls. The connect
// timeout is 5 s and the read timeout 10 s. Any method other than "GET" is sent as a POST, with
// params as a form body, while a GET carries them in the query string. A non-200 answer is
// reported together with its body.
std::optional<QByteArray> TStandInService::TProcess::Call(const char* method,
                                                          const std::string& path,
                                                          const httplib::Params& params) {
    if (!Service.IsRunning()) {
        ADD_FAILURE() << "The stand-in service is not running (" << method << " " << path << ")";
        return std::nullopt;
    }
    httplib::Client client("127.0.0.1", ControlPort);
    client.set_connection_timeout(5, 0);
    client.set_read_timeout(10, 0);
    httplib::Result result = std::strcmp(method, "GET") == 0
                                 ? client.Get(path, params, httplib::Headers())
                                 : client.Post(path, params);
    if (!result) {
        ADD_FAILURE() << "Control call " << method << " " << path
                      << " failed: " << httplib::to_string(result.error());
        return std::nullopt;
    }
    if (result->status != 200) {
        ADD_FAILURE() << "Control call " << method << " " << path << " answered " << result->status
                      << ": " << result->body;
        return std::nullopt;
    }
    return QByteArray::fromStdString(result->body);
}

// Lines are trimmed, and empty lines and lines starting with '#' are skipped. A line with other
// than exactly three ';' fields is skipped without a report. For example, "1;One;en,de" gives Id
// "1", Name "One" and Languages "en,de".
QList<TStandInService::TChannel> TStandInService::DemoChannels() {
    QList<TChannel> channels;
    QFile file(DemoData() + QStringLiteral("/channels.txt"));
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "Cannot read " << file.fileName().toStdString();
        return channels;
    }
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QList<QByteArray> parts = line.split(';');
        if (parts.size() == 3)
            channels.append({parts[0], parts[1], parts[2]});
    }
    return channels;
}

// Each channel adds "id;name;languages;", so two channels give "1;A;en;2;B;de;" and no channels
// give an empty reply.
QByteArray TStandInService::DemoChannelListReply() {
    QByteArray reply;
    for (const TChannel& channel : DemoChannels())
        reply += channel.Id + ';' + channel.Name + ';' + channel.Languages + ';';
    return reply;
}

// A failed start is only reported, and the object still exists with IsRunning false. Every later
// control call then fails the test.
TStandInService::TStandInService() : Process(std::make_unique<TProcess>()) {
    Process->Start();
}

TStandInService::~TStandInService() {
    Process->Stop();
}

bool TStandInService::IsRunning() const {
    return Process->Service.IsRunning();
}
QByteArray TStandInService::ApiBaseUrl() const {
    return Process->ApiUrl;
}
QString TStandInService::CaFile() const {
    return Process->CaFile;
}
int TStandInService::ApiPort() const {
    return Process->ApiPort;
}
int TStandInService::StreamPort() const {
    return Process->StreamPort;
}

// Holds only these two variables. TProgramUnderTest inserts them over the system environment.
QProcessEnvironment TStandInService::ClientEnvironment() const {
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("KAVRIEN_API_URL"), QString::fromLatin1(ApiBaseUrl()));
    environment.insert(QStringLiteral("KAVRIEN_CA_FILE"), CaFile());
    return environment;
}

// The cid is percent-encoded, so "a b" becomes "a%20b" in the path.
QByteArray TStandInService::StreamUrl(const QByteArray& cid) const {
    return "http://127.0.0.1:" + QByteArray::number(Process->StreamPort) + "/live/" +
           cid.toPercentEncoding() + ".ts";
}

// Command and Count are always sent. The other fields are sent only when set: a Reply that is
// present even if empty, a nonzero Status, a non-empty Redirect, a positive DelayMs, and the two
// flags when true.
void TStandInService::ScriptReply(const TScriptedReply& reply) {
    httplib::Params params{{"command", reply.Command.toStdString()},
                           {"count", std::to_string(reply.Count)}};
    if (reply.Reply)
        params.emplace("reply", reply.Reply->toStdString());
    if (reply.Status != 0)
        params.emplace("status", std::to_string(reply.Status));
    if (!reply.Redirect.isEmpty())
        params.emplace("redirect", reply.Redirect.toStdString());
    if (reply.DelayMs > 0)
        params.emplace("delay_ms", std::to_string(reply.DelayMs));
    if (reply.Hang)
        params.emplace("hang", "1");
    if (reply.DropAfterActing)
        params.emplace("drop_after_acting", "1");
    Process->Call("POST", "/script", params);
}

// Each of these helpers fills one field of a default TScriptedReply. ScriptRedirect always answers
// a single request.
void TStandInService::ScriptReply(const QByteArray& command, const QByteArray& reply, int count) {
    TScriptedReply scripted;
    scripted.Command = command;
    scripted.Reply = reply;
    scripted.Count = count;
    ScriptReply(scripted);
}

void TStandInService::ScriptStatus(const QByteArray& command, int status, int count) {
    TScriptedReply scripted;
    scripted.Command = command;
    scripted.Status = status;
    scripted.Count = count;
    ScriptReply(scripted);
}

void TStandInService::ScriptDelay(const QByteArray& command, int delayMs, int count) {
    TScriptedReply scripted;
    scripted.Command = command;
    scripted.DelayMs = delayMs;
    scripted.Count = count;
    ScriptReply(scripted);
}

void TStandInService::ScriptHang(const QByteArray& command, int count) {
    TScriptedReply scripted;
    scripted.Command = command;
    scripted.Hang = true;
    scripted.Count = count;
    ScriptReply(scripted);
}

void TStandInService::ScriptRedirect(const QByteArray& command, const QByteArray& url) {
    TScriptedReply scripted;
    scripted.Command = command;
    scripted.Redirect = url;
    ScriptReply(scripted);
}

void TStandInService::ClearScript() {
    Process->Call("POST", "/script/clear");
}

// Gives the "released" count from the JSON reply, or 0 when the call fails or the field is
// missing.
int TStandInService::ReleaseHangs() {
    const std::optional<QByteArray> reply = Process->Call("POST", "/release");
    return reply ? QJsonDocument::fromJson(*reply).object().value(QLatin1String("released")).toInt()
                 : 0;
}

int TStandInService::Hanging() {
    const std::optional<QByteArray> reply = Process->Call("GET", "/hanging");
    return reply ? QJsonDocument::fromJson(*reply).object().value(QLatin1String("hanging")).toInt()
                 : 0;
}

// If the control call fails, the result is a default state with Running false and Generation 0.
TStandInService::TBroadcastState TStandInService::SetBroadcast(const QByteArray& cid,
                                                               const QByteArray& lang) {
    const std::optional<QByteArray> reply = Process->Call(
        "POST", "/broadcast", {{"cid", cid.toStdString()}, {"lang", lang.toStdString()}});
    return reply ? ParseBroadcast(*reply) : TBroadcastState();
}

void TStandInService::EndBroadcast() {
    Process->Call("POST", "/broadcast/end");
}

TStandInService::TBroadcastState TStandInService::Broadcast() {
    const std::optional<QByteArray> reply = Process->Call("GET", "/broadcast");
    return reply ? ParseBroadcast(*reply) : TBroadcastState();
}

// Scans every parameter and keeps the last match, so "a=1&a=2" gives "2".
QByteArray TStandInService::TLoggedRequest::Param(const QByteArray& name) const {
    QByteArray value;
    for (const auto& param : Params)
        if (param.first == name)
            value = param.second;
    return value;
}

// The logged names are lower case, so lowering the requested name makes the lookup
// case-insensitive. An empty value and a header that was not sent look the same here, and
// HasHeader tells them apart.
QByteArray TStandInService::TLoggedRequest::Header(const QByteArray& name) const {
    for (const auto& header : Headers)
        if (header.first == name.toLower())
            return header.second;
    return {};
}

bool TStandInService::TLoggedRequest::HasHeader(const QByteArray& name) const {
    for (const auto& header : Headers)
        if (header.first == name.toLower())
            return true;
    return false;
}

namespace {

// Each element is a two-item array [name, value]. Missing items give empty bytes.
QList<QPair<QByteArray, QByteArray>> Pairs(const QJsonValue& value) {
    QList<QPair<QByteArray, QByteArray>> pairs;
    for (const QJsonValue& pair : value.toArray())
        pairs.append({Bytes(pair.toArray().at(0)), Bytes(pair.toArray().at(1))});
    return pairs;
}

// A reply that is not a JSON array gives an empty list.
QList<TStandInService::TLoggedRequest> ParseLog(const QByteArray& json) {
    QList<TStandInService::TLoggedRequest> log;
    for (const QJsonValue& item : QJsonDocument::fromJson(json).array()) {
        const QJsonObject o = item.toObject();
        TStandInService::TLoggedRequest entry;
        entry.Seq = static_cast<quint64>(o.value(QLatin1String("seq")).toDouble());
        entry.TimeMs = static_cast<qint64>(o.value(QLatin1String("time_ms")).toDouble());
        entry.Version = Bytes(o.value(QLatin1String("version")));
        entry.Query = Bytes(o.value(QLatin1String("query")));
        entry.Params = Pairs(o.value(QLatin1String("params")));
        entry.Headers = Pairs(o.value(QLatin1String("headers")));
        entry.User = Bytes(o.value(QLatin1String("user")));
        entry.Auth = Bytes(o.value(QLatin1String("auth")));
        entry.Cookie = Bytes(o.value(QLatin1String("cookie")));
        entry.SetCookie = Bytes(o.value(QLatin1String("set_cookie")));
        entry.Dropped = o.value(QLatin1String("dropped")).toBool();
        log.append(entry);
    }
    return log;
}

} // namespace

QList<TStandInService::TLoggedRequest> TStandInService::Log() {
    const std::optional<QByteArray> reply = Process->Call("GET", "/log");
    return reply ? ParseLog(*reply) : QList<TLoggedRequest>();
}

// With clear=1 the service reads and empties the log in one call, so no request can arrive between
// the read and the clear and be lost.
QList<TStandInService::TLoggedRequest> TStandInService::TakeLog() {
    const std::optional<QByteArray> reply = Process->Call("GET", "/log", {{"clear", "1"}});
    return reply ? ParseLog(*reply) : QList<TLoggedRequest>();
}

void TStandInService::ClearLog() {
    Process->Call("POST", "/log/clear");
}

// Each poll fetches the whole log with a control call. The wait stops early if the service dies,
// and then returns false.
bool TStandInService::WaitForLogSize(int count, int timeoutMs) {
    return WaitUntil([&] { return !IsRunning() || Log().size() >= count; }, timeoutMs) &&
           IsRunning();
}

// An argument of 0 disarms any remaining drops.
void TStandInService::DropKeptAlive(int count) {
    Process->Call("POST", "/drop", {{"count", std::to_string(count)}});
}

// The "what" parameter is "streams" or "all".
void TStandInService::GoAway(int awayMs, bool streamsOnly) {
    Process->Call("POST", "/away",
                  {{"ms", std::to_string(awayMs)}, {"what", streamsOnly ? "streams" : "all"}});
}

int TStandInService::StallStreams(int ms, const QByteArray& cid) {
    httplib::Params params{{"ms", std::to_string(ms)}};
    if (!cid.isEmpty())
        params.emplace("cid", cid.toStdString());
    const std::optional<QByteArray> reply = Process->Call("POST", "/stream/stall", params);
    return reply ? QJsonDocument::fromJson(*reply).object().value(QLatin1String("stalled")).toInt()
                 : 0;
}

void TStandInService::RefuseStreams(int status, const QByteArray& cid) {
    httplib::Params params{{"status", std::to_string(status)}};
    if (!cid.isEmpty())
        params.emplace("cid", cid.toStdString());
    EXPECT_TRUE(Process->Call("POST", "/stream/refuse", params).has_value());
}

int TStandInService::CutStreams() {
    const std::optional<QByteArray> reply = Process->Call("POST", "/stream/cut");
    return reply ? QJsonDocument::fromJson(*reply).object().value(QLatin1String("dropped")).toInt()
                 : 0;
}

// A failed call counts as not away.
bool TStandInService::IsAway() {
    const std::optional<QByteArray> reply = Process->Call("GET", "/away");
    return reply && QJsonDocument::fromJson(*reply).object().value(QLatin1String("away")).toBool();
}

// Returns false on a timeout or if the service dies while it waits.
bool TStandInService::WaitUntilBack(int timeoutMs) {
    return WaitUntil([&] { return !IsRunning() || !IsAway(); }, timeoutMs) && IsRunning();
}

// Waits out any away period first, then undoes each kind of test state. RefuseStreams(0) serves
// every channel again. The log is cleared last, so the next test's log starts after all of these
// steps.
void TStandInService::Reset() {
    WaitUntilBack();
    DropKeptAlive(0);
    ClearScript();
    ReleaseHangs();
    EndBroadcast();
    RefuseStreams(0);
    ClearLog();
}

// The instance shared by every test of the suite, created and deleted by the two suite hooks.
TStandInService* TStandInServiceSuite::Service = nullptr;

void TStandInServiceSuite::SetUpTestSuite() {
    Service = new TStandInService;
}

void TStandInServiceSuite::TearDownTestSuite() {
    delete Service;
    Service = nullptr;
}

// ASSERT_TRUE returns from SetUp when the service is not running, so Reset is not attempted and
// the test fails before its body runs.
void TStandInServiceSuite::SetUp() {
    ASSERT_TRUE(Service->IsRunning());
    Service->Reset();
}
