#include "service/TRequestWorker.h"

#include "platform/TWindowMessage.h"
#include "service/ConnectionBlip.h"
#include "tests/support/LoopbackPort.h"
#include "tests/support/TStandInService.h"
#include "tests/support/WaitUntil.h"

#include <QElapsedTimer>
#include <QObject>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

// Completion messages form the range from WM_REQ_LIST to WM_REQ_STATUS; WM_REQ_CONNSTATE is not
// counted, as the tests expect one completion after two messages.
bool IsCompletion(int msg) {
    return msg >= WM_REQ_LIST && msg <= WM_REQ_STATUS;
}

// Stands in for the main window: notes every message and what the slot held when each
// completion message arrived.
class TReceiver : public QObject {
public:
    struct TMessage {
        int Msg;
        std::intptr_t WParam;
        std::intptr_t LParam;
        QByteArray Query; // slot at a completion
        QByteArray Reply;
        bool Failed = false;
        QString Error;
    };
    std::vector<TMessage> Messages;
    TRequestWorker* Worker = nullptr;
    // Runs in the handler of every message, after it was noted.
    std::function<void(int msg)> OnMessage;

    int Completions() const {
        int n = 0;
        for (const TMessage& m : Messages)
            n += IsCompletion(m.Msg) ? 1 : 0;
        return n;
    }

protected:
    // Events that are not window messages go on to QObject; each window message is recorded and
    // consumed.
    bool event(QEvent* e) override {
        TWindowMessage* message = TWindowMessage::From(e);
        if (message == nullptr)
            return QObject::event(e);
        // The worker runs its exchanges on another thread, yet every message must reach its
        // handler on the receiver's own thread.
        EXPECT_EQ(QThread::currentThread(), thread()) << "handlers run on the UI thread";
        TMessage m{message->Msg(), message->WParam, message->LParam, {}, {}, false, {}};
        // The slot is copied at the moment of the completion, because the worker's fields may
        // change later and the tests check what each handler saw.
        if (IsCompletion(m.Msg) && Worker != nullptr) {
            m.Query = Worker->RequestQuery;
            m.Reply = Worker->LastReply;
            m.Failed = Worker->RequestFailed;
            m.Error = Worker->RequestError;
        }
        Messages.push_back(m);
        if (OnMessage)
            OnMessage(m.Msg);
        return true;
    }
};

class TRequestWorkerTest : public TStandInServiceSuite {
protected:
    void SetUp() override {
        TStandInServiceSuite::SetUp();
        qputenv("KAVRIEN_CA_FILE", Service->CaFile().toLocal8Bit());
    }
    void TearDown() override { qunsetenv("KAVRIEN_CA_FILE"); }

    // A worker for the receiver with the administrator's credentials.
    std::unique_ptr<TRequestWorker> MakeWorker(const QByteArray& baseUrl = QByteArray()) {
        auto worker = std::make_unique<TRequestWorker>(
            &Receiver, baseUrl.isEmpty() ? Service->ApiBaseUrl() : baseUrl);
        worker->SetCredentials(TStandInService::AdminUser, TStandInService::AdminPassword);
        // Completions read the slot through this pointer, so a test that destroys a worker early
        // must clear it first.
        Receiver.Worker = worker.get();
        return worker;
    }

    TReceiver Receiver;
};

TEST_F(TRequestWorkerTest, ASynchronousRequestFillsTheSlotAndSendsNoMessage) {
    auto worker = MakeWorker();
    worker->SendRequest("cmd=getperms", REQ_SYNC);
    // The synchronous call blocks until the reply is in LastReply; 200 ms of event processing then
    // shows that no message was posted either.
    EXPECT_EQ(worker->LastReply, "admin");
    EXPECT_FALSE(worker->RequestFailed);
    EXPECT_EQ(worker->RequestError, QString());
    EXPECT_EQ(worker->RequestNotify, 0);
    EXPECT_FALSE(worker->RequestsInFlight());
    ProcessEventsFor(200);
    EXPECT_TRUE(Receiver.Messages.empty());
}

TEST_F(TRequestWorkerTest, SendsTheSettingsHeadersAndCredentialsOverHttp11) {
    auto worker = MakeWorker();
    worker->SendRequest("cmd=test", REQ_SYNC);
    const QList<TStandInService::TLoggedRequest> log = Service->Log();
    ASSERT_EQ(log.size(), 1);
    const TStandInService::TLoggedRequest& r = log[0];
    EXPECT_EQ(r.Version, "HTTP/1.1");
    EXPECT_EQ(r.Header("Accept"), "*/*");
    EXPECT_EQ(r.Header("Content-Type"), "text/html");
    EXPECT_EQ(r.Header("User-Agent"),
              "Mozilla/5.0 (Windows NT 6.1; WOW64; rv:26.0) Gecko/20100101 Firefox/26.0");
    // Basic authorization carries base64 of "user:password".
    EXPECT_EQ(r.Header("Authorization"),
              "Basic " + QByteArray(QByteArray(TStandInService::AdminUser) + ':' +
                                    TStandInService::AdminPassword)
                             .toBase64());
    EXPECT_EQ(r.User, TStandInService::AdminUser);
    EXPECT_EQ(r.Auth, "ok");
}

// Script shapes the service's answer before the request; TrustTestCa says whether the CA file
// variable is set while the worker is built; ClosedPort sends the request to an unused loopback
// port instead of the service.
struct TOutcomeCase {
    const char* Name;
    std::function<void(TStandInService&)> Script;
    QByteArray Query;
    int Notify;
    bool Credentials;
    bool TrustTestCa;
    bool ClosedPort;
    bool Failed;
    const char* Error; // a regular expression for RequestError; "" means empty
    QByteArray Reply;
};

TEST_F(TRequestWorkerTest, AnAsynchronousRequestSendsConnStateThenItsCompletionWithItsOutcome) {
    // Without credentials the service answers 401, which counts as no failure and leaves an empty
    // reply, the same as a scripted 401.
    const TOutcomeCase cases[] = {
        {"a reply loses only the line end a web server adds",
         [](TStandInService& s) { s.ScriptReply("test", "OK\r\n"); }, "cmd=test", WM_REQ_LIST, true,
         true, false, false, "", "OK"},
        {"a reply loses only a byte-order mark before it",
         [](TStandInService& s) { s.ScriptReply("test", "\xEF\xBB\xBFok \tdone"); }, "cmd=test",
         WM_REQ_LIST, true, true, false, false, "", "ok \tdone"},
        {"the channel list", nullptr, "cmd=listnew", WM_REQ_LIST, true, true, false, false, "",
         TStandInService::DemoChannelListReply()},
        {"401 is no failure and leaves the reply empty", nullptr, "cmd=bdcstatus", WM_REQ_STATUS,
         false, true, false, false, "", ""},
        {"a scripted 401 the same", [](TStandInService& s) { s.ScriptStatus("bdcstatus", 401); },
         "cmd=bdcstatus", WM_REQ_STATUS, true, true, false, false, "", ""},
        {"404 fails with its status line, the body not kept",
         [](TStandInService& s) {
             TStandInService::TScriptedReply r;
             r.Command = "link";
             r.Status = 404;
             r.Reply = "not here";
             s.ScriptReply(r);
         },
         "cmd=link&cid=11&us=0", WM_REQ_START, true, true, false, true,
         "^HTTP/1\\.1 404 Not Found$", ""},
        {"500 fails with its status line",
         [](TStandInService& s) { s.ScriptStatus("stopbdc", 500); }, "cmd=stopbdc", WM_REQ_STOP,
         true, true, false, true, "^HTTP/1\\.1 500 Internal Server Error$", ""},
        {"a redirect is not followed",
         [](TStandInService& s) { s.ScriptRedirect("link", s.ApiBaseUrl() + "cmd=test"); },
         "cmd=link&cid=11&us=0", WM_REQ_START, true, true, false, true, "^HTTP/1\\.1 302 Found$",
         ""},
        {"a closed port fails with the client's text", nullptr, "cmd=listnew", WM_REQ_LIST, true,
         true, true, true, "^Failed to connect to 127\\.0\\.0\\.1 port \\d+", ""},
        {"a certificate of an unknown CA fails", nullptr, "cmd=listnew", WM_REQ_LIST, true, false,
         false, true, "certificate", ""},
    };
    for (const TOutcomeCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The service and the record are reset per case so the log and message counts below
        // concern only this case.
        Service->Reset();
        Receiver.Messages.clear();
        if (c.Script)
            c.Script(*Service);
        // The variable is missing only while this worker is built and is back before the request,
        // so the unknown-CA case relies on the worker reading it at construction.
        if (!c.TrustTestCa)
            qunsetenv("KAVRIEN_CA_FILE");
        const QByteArray closed =
            "https://127.0.0.1:" + QByteArray::number(UnusedLoopbackPort()) + "/admin/api.php?";
        TRequestWorker worker(&Receiver, c.ClosedPort ? closed : Service->ApiBaseUrl());
        Receiver.Worker = &worker;
        qputenv("KAVRIEN_CA_FILE", Service->CaFile().toLocal8Bit());
        if (c.Credentials)
            worker.SetCredentials(TStandInService::AdminUser, TStandInService::AdminPassword);

        worker.SendRequest(c.Query, c.Notify);
        // An asynchronous send returns at once with its request in flight.
        EXPECT_TRUE(worker.RequestsInFlight());
        ASSERT_TRUE(WaitUntil([&] { return Receiver.Completions() == 1; }, 30000));
        // A short extra wait catches any message posted after the completion, so the size check
        // proves there were exactly two.
        ProcessEventsFor(50);
        ASSERT_EQ(Receiver.Messages.size(), 2u);
        EXPECT_EQ(Receiver.Messages[0].Msg, WM_REQ_CONNSTATE);
        // WParam of the connection-state message is 1 for a failed exchange and 0 otherwise.
        EXPECT_EQ(Receiver.Messages[0].WParam, c.Failed ? 1 : 0);
        EXPECT_EQ(Receiver.Messages[0].LParam, 0);
        const TReceiver::TMessage& done = Receiver.Messages[1];
        EXPECT_EQ(done.Msg, c.Notify);
        EXPECT_EQ(done.WParam, 0);
        EXPECT_EQ(done.LParam, 0);
        EXPECT_EQ(done.Query, c.Query);
        EXPECT_EQ(done.Failed, c.Failed);
        EXPECT_EQ(done.Reply, c.Reply);
        if (*c.Error == '\0')
            EXPECT_EQ(done.Error, QString());
        else
            EXPECT_TRUE(done.Error.contains(QRegularExpression(QString::fromLatin1(c.Error))))
                << done.Error.toStdString();
        EXPECT_FALSE(worker.RequestsInFlight());
        if (!c.ClosedPort) {
            // A refused certificate leaves no logged request at all, and every other case is
            // logged once: a failure is not retried.
            EXPECT_EQ(Service->Log().size(), c.TrustTestCa ? 1 : 0) << "one request, no retry";
        }
    }
}

// Only blanks, control bytes, bytes of 0x80 and above and "#" are percent-encoded; Params shows
// how the service splits and decodes what arrived.
TEST_F(TRequestWorkerTest, TheQueryGoesOutAsComposedWithOnlyUnsendableBytesEncoded) {
    auto worker = MakeWorker();
    const struct {
        QByteArray Query;
        QByteArray OnTheWire;
        QList<QPair<QByteArray, QByteArray>> Params;
    } cases[] = {
        // A blank inside a value and "&" inside a value: the service decodes the blank,
        // and the "&" splits the value as it would for any service.
        {"cmd=link&cid=News 24&us=0&name=Tom&Jerry",
         "cmd=link&cid=News%2024&us=0&name=Tom&Jerry",
         {{"cmd", "link"}, {"cid", "News 24"}, {"us", "0"}, {"name", "Tom"}, {"Jerry", ""}}},
        // Anything already encoded, and every other printable byte, stays as given.
        {"cmd=startbdc&cid=a%20b&lang=de|fr;x=[1]*'~!$()",
         "cmd=startbdc&cid=a%20b&lang=de|fr;x=[1]*'~!$()",
         {{"cmd", "startbdc"}, {"cid", "a b"}, {"lang", "de|fr;x=[1]*'~!$()"}}},
        // Bytes of 0x80 and above, control bytes, and "#" that would end the URL.
        {"cmd=link&cid=K\xc3\xb6ln\t#1",
         "cmd=link&cid=K%C3%B6ln%09%231",
         {{"cmd", "link"}, {"cid", "K\xc3\xb6ln\t#1"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Query.constData());
        Service->ClearLog();
        worker->SendRequest(c.Query, REQ_SYNC);
        EXPECT_FALSE(worker->RequestFailed) << worker->RequestError.toStdString();
        const QList<TStandInService::TLoggedRequest> log = Service->Log();
        ASSERT_EQ(log.size(), 1);
        EXPECT_EQ(log[0].Query, c.OnTheWire);
        EXPECT_EQ(log[0].Params, c.Params);
    }
}

// The first synchronous reply sets the session cookie; both later requests send it back, and the
// asynchronous one gets no new cookie.
TEST_F(TRequestWorkerTest, TheSessionCookieComesBackOnLaterRequests) {
    auto worker = MakeWorker();
    worker->SendRequest("cmd=test", REQ_SYNC);
    worker->SendRequest("cmd=getperms", REQ_SYNC);
    worker->SendRequest("cmd=bdcstatus", WM_REQ_STATUS);
    ASSERT_TRUE(WaitUntil([&] { return Receiver.Completions() == 1; }));
    const QList<TStandInService::TLoggedRequest> log = Service->Log();
    ASSERT_EQ(log.size(), 3);
    ASSERT_FALSE(log[0].SetCookie.isEmpty());
    EXPECT_EQ(log[0].Cookie, "");
    EXPECT_EQ(log[1].Cookie, log[0].SetCookie);
    EXPECT_EQ(log[2].Cookie, log[0].SetCookie);
    EXPECT_EQ(log[2].SetCookie, "");
}

TEST_F(TRequestWorkerTest, RequestsThatMeetDroppedKeptAliveConnectionsAllSucceed) {
    // Every request that arrives on a kept-alive connection meets the server's keep-alive
    // timer, two dozen times in one session: each is tried again on a new connection, and
    // no drop counts against a later request.
    auto worker = MakeWorker();
    // From here on the service drops a kept-alive connection when a request arrives on it, so the
    // worker must open a new connection and send again.
    Service->DropKeptAlive(1000);
    const int requests = 24;
    for (int i = 0; i < requests; ++i) {
        worker->SendRequest("cmd=bdcstatus", WM_REQ_STATUS);
        ASSERT_TRUE(WaitUntil([&] { return Receiver.Completions() == i + 1; }, 30000)) << i;
        const TReceiver::TMessage& done = Receiver.Messages.back();
        ASSERT_FALSE(done.Failed) << i << ": " << done.Error.toStdString();
        EXPECT_EQ(done.Reply, "0;") << i;
    }
    const QList<TStandInService::TLoggedRequest> log = Service->Log();
    // The log holds dropped attempts as well as answered ones, so answered attempts are the total
    // minus the drops, and they must equal the requests; at least 20 drops show the connections
    // really were kept alive and reused.
    int dropped = 0;
    for (const TStandInService::TLoggedRequest& request : log) {
        dropped += request.Dropped ? 1 : 0;
        if (request.Seq != log.first().Seq) {
            EXPECT_EQ(request.Cookie, log.first().SetCookie) << "cookies go back as before";
        }
    }
    EXPECT_GE(dropped, requests - 4) << "the connections were kept alive and met the drops";
    EXPECT_EQ(log.size() - dropped, requests);
}

TEST_F(TRequestWorkerTest, ARequestDuringABriefOutageIsAnsweredOnceTheServiceIsBack) {
    auto worker = MakeWorker();
    // The synchronous request leaves a kept-alive connection that the outage then breaks.
    worker->SendRequest("cmd=test", REQ_SYNC); // leaves a kept-alive connection to lose
    Service->GoAway(2000);
    QElapsedTimer sent;
    sent.start();
    worker->SendRequest("cmd=getperms", WM_REQ_START);
    ASSERT_TRUE(WaitUntil([&] { return Receiver.Completions() == 1; }, 30000));
    // Answered no sooner than about 1.5 s after sending, so the worker waited the outage out
    // instead of failing.
    EXPECT_GE(sent.elapsed(), 1500) << "answered only once the service was back";
    ASSERT_EQ(Receiver.Messages.size(), 2u);
    EXPECT_EQ(Receiver.Messages[0].WParam, 0) << "no failure: the lamp stays grey";
    EXPECT_FALSE(Receiver.Messages[1].Failed) << Receiver.Messages[1].Error.toStdString();
    EXPECT_EQ(Receiver.Messages[1].Reply, "admin");
}

TEST_F(TRequestWorkerTest, AServiceThatStaysUnreachableFailsOnceTheRetriesAreSpent) {
    int retryMs = 0;
    // The sum of all retry delays is the least time the worker can take before it reports the
    // unreachable service as failed.
    for (const int delayMs : BlipRetryDelaysMs)
        retryMs += delayMs;
    auto worker = MakeWorker("https://127.0.0.1:" + QByteArray::number(UnusedLoopbackPort()) +
                             "/admin/api.php?");
    QElapsedTimer sent;
    sent.start();
    worker->SendRequest("cmd=listnew", WM_REQ_LIST);
    ASSERT_TRUE(WaitUntil([&] { return Receiver.Completions() == 1; }, 60000));
    EXPECT_GE(sent.elapsed(), retryMs);
    // Bounded: the fatal message comes at most a quarter of a minute later than at once.
    EXPECT_LT(sent.elapsed(), 30000);
    EXPECT_TRUE(Receiver.Messages[1].Failed);
    EXPECT_TRUE(Receiver.Messages[1].Error.startsWith("Failed to connect to 127.0.0.1 port"))
        << Receiver.Messages[1].Error.toStdString();
}

// A connection lost once the request was out may have carried the command out: a command
// with effects is then reported as failed, never sent again; one without effects is simply
// asked again.
TEST_F(TRequestWorkerTest, ACommandWithEffectsReachesTheServiceAtMostOnce) {
    const struct {
        QByteArray Query;
        bool HasEffects;
        bool RunningAfter;
    } cases[] = {
        {"cmd=startbdc&cid=12&lang=en", true, true},
        {"cmd=stopbdc", true, false},
        {"cmd=bdcstatus", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Query.constData());
        Service->Reset();
        Service->SetBroadcast("11", "de");
        Receiver.Messages.clear();
        auto worker = MakeWorker();
        // A kept-alive connection that libcurl would otherwise reuse, and resend on.
        worker->SendRequest("cmd=test", REQ_SYNC);
        TStandInService::TScriptedReply drop;
        // The command name is the query's cmd value: mid(4) skips "cmd=" and reads up to the first
        // "&", so "cmd=startbdc&cid=12&lang=en" gives the 8 bytes "startbdc", and "cmd=stopbdc",
        // which has no "&", reads to the end.
        drop.Command = c.Query.mid(4, c.Query.indexOf('&') < 0 ? -1 : c.Query.indexOf('&') - 4);
        drop.DropAfterActing = true;
        Service->ScriptReply(drop);
        // The log is cleared after the warm-up request so that its size counts only the attempts
        // at this command.
        Service->ClearLog();

        worker->SendRequest(c.Query, WM_REQ_STOP);
        ASSERT_TRUE(WaitUntil([&] { return Receiver.Completions() == 1; }, 30000));
        const TReceiver::TMessage& done = Receiver.Messages.back();
        EXPECT_EQ(done.Failed, c.HasEffects)
            << done.Error.toStdString() << " / " << done.Reply.toStdString();
        // A command with effects is logged once and never sent again; bdcstatus is logged twice
        // because it is simply asked again after the drop.
        EXPECT_EQ(Service->Log().size(), c.HasEffects ? 1 : 2);
        // The service acted before dropping, so a start leaves the broadcast running and a stop
        // ends it, while bdcstatus leaves the running broadcast set up above untouched.
        EXPECT_EQ(Service->Broadcast().Running, c.RunningAfter);
    }
}

// Refused, or gone during the handshake: nothing reached the service, so the command is
// tried again through the outage like any request.
TEST_F(TRequestWorkerTest, ACommandWithEffectsRidesOutAnOutageItNeverReached) {
    auto worker = MakeWorker();
    worker->SendRequest("cmd=test", REQ_SYNC);
    Service->GoAway(2000);
    worker->SendRequest("cmd=stopbdc", WM_REQ_STOP);
    ASSERT_TRUE(WaitUntil([&] { return Receiver.Completions() == 1; }, 30000));
    EXPECT_FALSE(Receiver.Messages.back().Failed) << Receiver.Messages.back().Error.toStdString();
    EXPECT_EQ(Receiver.Messages.back().Reply, "stopped");
    // The stop reached the service exactly once even though it was retried through the outage,
    // since none of the failed attempts arrived.
    int stops = 0;
    for (const TStandInService::TLoggedRequest& request : Service->Log())
        stops += request.Query == "cmd=stopbdc" ? 1 : 0;
    EXPECT_EQ(stops, 1);
}

// The exit's requests: whatever the network does, their outcome is there before the
// deadline, so that the user hears of a stop that failed.
TEST_F(TRequestWorkerTest, NoRequestOutlastsTheDeadline) {
    const struct {
        const char* Name;
        bool Unreachable;
    } cases[] = {{"the service is unreachable", true}, {"the service does not answer", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Service->Reset();
        Receiver.Messages.clear();
        auto worker =
            c.Unreachable
                ? MakeWorker("https://127.0.0.1:" + QByteArray::number(UnusedLoopbackPort()) +
                             "/admin/api.php?")
                : MakeWorker();
        if (!c.Unreachable)
            Service->ScriptHang("*", 2);
        QElapsedTimer sent;
        sent.start();
        // With a 2500 ms deadline both queued requests must complete within 4 s, the later one as
        // failed, whether the port is closed or the service hangs.
        worker->SetDeadline(2500);
        worker->SendRequest("cmd=bdcstatus", WM_REQ_STATUS);
        worker->SendRequest("cmd=stopbdc", WM_REQ_STOP);
        ASSERT_TRUE(WaitUntil([&] { return Receiver.Completions() == 2; }, 30000));
        EXPECT_LT(sent.elapsed(), 4000);
        EXPECT_TRUE(Receiver.Messages.back().Failed);
        // Released at the end of each case so the hanging exchanges end before the service is
        // reset for the next one.
        Service->ReleaseHangs();
    }
}

TEST_F(TRequestWorkerTest, BackToBackRequestsRunOneAfterTheOtherAndEachHandlerReadsItsOwnReply) {
    auto worker = MakeWorker();
    Service->ScriptDelay("listnew", 500);
    // The first handler takes long and writes the slot, as the main window may; the second
    // reply is ready by then and must not be lost or replaced.
    Receiver.OnMessage = [&](int msg) {
        if (msg != WM_REQ_LIST)
            return;
        QThread::msleep(300);
        worker->LastReply = "written by the handler";
        worker->RequestFailed = true;
        worker->RequestError = QStringLiteral("written by the handler");
    };
    worker->SendRequest("cmd=listnew", WM_REQ_LIST);
    worker->SendRequest("cmd=bdcstatus", WM_REQ_STATUS);
    ASSERT_TRUE(WaitUntil([&] { return Receiver.Completions() == 2; }));
    ProcessEventsFor(50);

    ASSERT_EQ(Receiver.Messages.size(), 4u);
    const int order[] = {WM_REQ_CONNSTATE, WM_REQ_LIST, WM_REQ_CONNSTATE, WM_REQ_STATUS};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Receiver.Messages[i].Msg, order[i]) << i;
    EXPECT_EQ(Receiver.Messages[1].Reply, TStandInService::DemoChannelListReply());
    EXPECT_EQ(Receiver.Messages[1].Query, "cmd=listnew");
    EXPECT_EQ(Receiver.Messages[3].Reply, "0;");
    EXPECT_EQ(Receiver.Messages[3].Query, "cmd=bdcstatus");
    EXPECT_FALSE(Receiver.Messages[3].Failed);
    EXPECT_EQ(Receiver.Messages[3].Error, QString());

    // One after the other: the second arrived only after the first was answered.
    const QList<TStandInService::TLoggedRequest> log = Service->Log();
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log[0].Param("cmd"), "listnew");
    EXPECT_EQ(log[1].Param("cmd"), "bdcstatus");
    // The service's delay on listnew is 500 ms, so a gap of at least that much shows the second
    // request went out only after the first was answered.
    EXPECT_GE(log[1].TimeMs - log[0].TimeMs, 500);
}

TEST_F(TRequestWorkerTest, AStatusRequestStartedWhileAnotherHangsIsAnsweredAfterIt) {
    auto worker = MakeWorker();
    Service->ScriptHang("link");
    worker->SendRequest("cmd=link&cid=13&us=0", WM_REQ_START);
    ASSERT_TRUE(WaitUntil([&] { return Service->Hanging() == 1; }));
    worker->SendRequest("cmd=bdcstatus", WM_REQ_STATUS);
    ProcessEventsFor(500);
    // Not even the connection-state message appears while the first exchange hangs, since it is
    // posted only when that exchange ends.
    EXPECT_TRUE(Receiver.Messages.empty()) << "nothing overtakes the hanging request";
    EXPECT_EQ(Service->Log().size(), 1) << "one exchange at a time";

    EXPECT_EQ(Service->ReleaseHangs(), 1);
    ASSERT_TRUE(WaitUntil([&] { return Receiver.Completions() == 2; }));
    ProcessEventsFor(50);
    ASSERT_EQ(Receiver.Messages.size(), 4u);
    EXPECT_EQ(Receiver.Messages[1].Msg, WM_REQ_START);
    // The answer to the link command for channel 13 is that channel's stream URL.
    EXPECT_EQ(Receiver.Messages[1].Reply, Service->StreamUrl("13"));
    EXPECT_EQ(Receiver.Messages[3].Msg, WM_REQ_STATUS);
    EXPECT_EQ(Receiver.Messages[3].Reply, "0;");
}

TEST_F(TRequestWorkerTest, WaitingForRequestsInFlightKeepsDeliveringAndIsBounded) {
    auto worker = MakeWorker();
    Service->ScriptDelay("stopbdc", 300);
    worker->SendRequest("cmd=stopbdc", WM_REQ_STOP);
    EXPECT_TRUE(worker->RequestsInFlight());
    // The wait keeps delivering messages while it runs, so the completion has reached its handler
    // by the time the wait returns true.
    EXPECT_TRUE(worker->WaitForRequestsInFlight(20000));
    EXPECT_EQ(Receiver.Completions(), 1) << "delivered during the wait";
    EXPECT_EQ(Receiver.Messages.back().Reply, "stopped");

    Service->ScriptHang("stopbdc");
    worker->SendRequest("cmd=stopbdc", WM_REQ_STOP);
    QElapsedTimer timer;
    timer.start();
    // With the exchange hanging, the wait returns false once its 400 ms are up, while the request
    // stays in flight.
    EXPECT_FALSE(worker->WaitForRequestsInFlight(400));
    EXPECT_GE(timer.elapsed(), 400);
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_TRUE(worker->RequestsInFlight());
    Service->ReleaseHangs();
    EXPECT_TRUE(worker->WaitForRequestsInFlight(20000));
}

TEST_F(TRequestWorkerTest, TheDestructorReturnsPromptlyWithAHangingRequest) {
    auto worker = MakeWorker();
    Service->ScriptHang("listnew");
    worker->SendRequest("cmd=listnew", WM_REQ_LIST);
    worker->SendRequest("cmd=bdcstatus", WM_REQ_STATUS); // waits behind it
    ASSERT_TRUE(WaitUntil([&] { return Service->Hanging() == 1; }));
    QElapsedTimer timer;
    timer.start();
    // The destructor returns within 3 s although one exchange hangs and another waits behind it,
    // and neither is delivered afterwards.
    worker.reset();
    EXPECT_LT(timer.elapsed(), 3000);
    ProcessEventsFor(200);
    EXPECT_TRUE(Receiver.Messages.empty()) << "nothing is delivered after the destructor";
}

TEST_F(TRequestWorkerTest, TheDestructorReleasesAWorkerWaitingToDeliver) {
    auto worker = MakeWorker();
    worker->SendRequest("cmd=test", WM_REQ_LIST);
    // The UI thread takes no events: the worker gets its reply and waits in its Send.
    ASSERT_TRUE(WaitUntil([&] { return Service->Log().size() == 1; }));
    // The pause lets the worker reach its blocked delivery while this thread processes no events.
    QThread::msleep(300);
    QElapsedTimer timer;
    timer.start();
    worker.reset();
    EXPECT_LT(timer.elapsed(), 3000);
    ProcessEventsFor(200);
    EXPECT_TRUE(Receiver.Messages.empty());
}

TEST_F(TRequestWorkerTest, AHandlerOfItsMessagesMayDestroyTheWorker) {
    for (const int destroyIn : {WM_REQ_CONNSTATE, WM_REQ_LIST}) {
        SCOPED_TRACE(destroyIn);
        Receiver.Messages.clear();
        auto worker = MakeWorker();
        Receiver.OnMessage = [&](int msg) {
            if (msg != destroyIn)
                return;
            // The pointer is cleared before the reset so that no later completion copies the slot
            // of a destroyed worker.
            Receiver.Worker = nullptr;
            worker.reset();
        };
        worker->SendRequest("cmd=test", WM_REQ_LIST);
        worker->SendRequest("cmd=bdcstatus", WM_REQ_STATUS);
        ASSERT_TRUE(WaitUntil([&] { return worker == nullptr; }));
        ProcessEventsFor(300);
        ASSERT_FALSE(Receiver.Messages.empty());
        // Whether destroyed in the connection-state handler or in the completion handler, the
        // message whose handler destroyed the worker is the last one, and the queued bdcstatus is
        // never delivered.
        EXPECT_EQ(Receiver.Messages.back().Msg, destroyIn) << "nothing after the destructor";
        // Cleared so that the handler, which captures this iteration's worker and message, is not
        // run again after the loop moves on.
        Receiver.OnMessage = nullptr;
    }
}

} // namespace
