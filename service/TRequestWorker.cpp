#include "service/TRequestWorker.h"

#include "platform/SecretText.h"
#include "platform/TWindowMessage.h"
#include "service/ConnectionBlip.h"
#include "service/ReplyText.h"
#include "service/THttpClient.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace {

// How long the destructor waits for transfers to notice the abort before it lets them go.
constexpr int AbortWaitMs = 5000;
// The step in which a wait between two tries looks at the abort.
constexpr auto RetryWaitStep = std::chrono::milliseconds(20);

using TClock = std::chrono::steady_clock;

// The query on the wire: byte for byte as composed, except the bytes that cannot stand in
// an HTTP request line (blank, control bytes, bytes of 0x80 and above) and "#", which would
// end the URL there; those are percent-encoded.
QByteArray EncodeQuery(const QByteArray& query) {
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(query.size());
    for (const char c : query) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7f || c == '#') {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 15];
        } else {
            out += c;
        }
    }
    return out;
}

// The credentials of the signed-in user, made once and shared by the jobs that send them:
// the last job to let them go wipes them.
struct TCredentials {
    QByteArray UserName, Password;
    TCredentials(QByteArray userName, QByteArray password)
        : UserName(std::move(userName)), Password(std::move(password)) {}
    TCredentials(const TCredentials&) = delete;
    TCredentials& operator=(const TCredentials&) = delete;
    ~TCredentials() {
        WipeSecret(UserName);
        WipeSecret(Password);
    }
};

} // namespace

struct TRequestWorker::TShared {
    // A worker's outcome, read by the UI thread while the worker waits in Send.
    struct TDelivery {
        QByteArray Query;
        int Notify = 0;
        QByteArray Reply;
        bool Failed = false;
        QString Error;
        bool Unreachable = false;
        const std::atomic<bool>* Worker = nullptr; // identifies the worker
    };

    // What SendRequest hands to its worker thread when it starts it.
    struct TJob {
        QByteArray Query;
        int Notify = 0;           // 0: synchronous
        std::uint64_t Order = 0;  // order of performing, of all requests
        std::uint64_t Ticket = 0; // order of delivery, of asynchronous requests
        std::shared_ptr<const TCredentials> Credentials; // null: none
        std::shared_ptr<std::atomic<bool>> Done;
        TDelivery* SyncOutcome = nullptr; // synchronous: where the UI thread reads it
    };

    struct TWorkerThread {
        std::thread Thread;
        std::shared_ptr<std::atomic<bool>> Done;
    };

    // Receives the workers' messages on the UI thread, fills the slot and passes them on to
    // the target. Between the worker and the target so that the destructor can refuse
    // deliveries and still release workers that wait in Send.
    class TProxy : public QObject {
    public:
        explicit TProxy(std::shared_ptr<TShared> shared) : Shared(std::move(shared)) {}

    protected:
        bool event(QEvent* e) override;

    private:
        // Keeps the shared state alive while a handler destroys the owner under our feet.
        std::shared_ptr<TShared> Shared;
    };

    static void RequestThreadProc(const std::shared_ptr<TShared>& shared, TJob job);
    void DeliverInTurn(const std::shared_ptr<TDelivery>& delivery, std::uint64_t ticket);
    void SkipPerformTurn(std::uint64_t order);
    void AdvancePerformTurn(); // TurnLock held
    TDelivery Perform(const TJob& job);

    // Worker thread: false when the wait was cut short by the destructor.
    bool WaitUnlessAborting(TClock::time_point until) const;
    // Any thread: what is left until the deadline, in ms (at least 1); 0 without one.
    long MsToDeadline() const;
    bool PastDeadline(TClock::time_point when) const;

    // -- Set by the constructor, read-only afterwards.
    QByteArray BaseUrl;
    TProxy* Proxy = nullptr; // deleted by the destructor once no worker can be sending to it

    // -- RequestMutex: at most one HTTP exchange at a time. Guards the HTTP client.
    std::mutex RequestMutex;
    THttpClient Client;

    // Read by the transfer in flight and by the waits between tries; set by the destructor.
    std::atomic<bool> Aborting{false};
    // When every request must be over, as TClock's count; 0 for none. Set by the UI thread,
    // read by the workers.
    std::atomic<TClock::rep> Deadline{0};
    std::atomic<bool> SingleTry{false};

    // -- TurnLock: the order of performing and of delivery. Never held while waiting for
    //    the UI thread or the network.
    std::mutex TurnLock;
    std::condition_variable TurnChanged;
    std::uint64_t PerformTurn = 0;   // guarded by TurnLock: the order whose turn it is
    std::set<std::uint64_t> Skipped; // guarded by TurnLock: orders that got no thread
    std::uint64_t DeliverTurn = 0;   // guarded by TurnLock: the ticket whose turn it is
    bool Closing = false;            // guarded by TurnLock: deliver nothing more
    int Sending = 0;                 // guarded by TurnLock: workers inside Send to Proxy

    // -- UI thread only.
    TRequestWorker* Owner = nullptr; // null once the owner is being destroyed
    QPointer<QObject> Target;
    std::uint64_t NextOrder = 0;
    std::uint64_t NextTicket = 0;
    int InFlight = 0;                                 // asynchronous requests not yet delivered
    std::vector<const std::atomic<bool>*> Delivering; // workers whose handler runs now
    std::shared_ptr<const TCredentials> Credentials;
    std::list<TWorkerThread> Workers;
};

// UI thread: a worker waits in Send while this runs, so its delivery is safe to read.
bool TRequestWorker::TShared::TProxy::event(QEvent* e) {
    TWindowMessage* message = TWindowMessage::From(e);
    if (message == nullptr)
        return QObject::event(e);
    TShared& s = *Shared;
    if (s.Owner == nullptr)
        return true; // closing: nothing more reaches the target
    const auto* delivery = reinterpret_cast<const TDelivery*>(message->LParam);
    const bool completion = message->Msg() != WM_REQ_CONNSTATE;
    if (completion) {
        // The slot holds this request's outcome right before its own completion message, so
        // the handler reads its own reply even if the UI thread wrote the slot in between.
        TRequestWorker& owner = *s.Owner;
        owner.RequestQuery = delivery->Query;
        owner.RequestNotify = delivery->Notify;
        owner.LastReply = delivery->Reply;
        owner.RequestFailed = delivery->Failed;
        owner.RequestError = delivery->Error;
        owner.RequestUnreachable = delivery->Unreachable;
        --s.InFlight;
        // The next worker may go on now; its messages reach the UI thread after this
        // handler, or inside it when the handler runs an event loop (a modal message box).
        {
            std::lock_guard<std::mutex> guard(s.TurnLock);
            ++s.DeliverTurn;
        }
        s.TurnChanged.notify_all();
    }
    // While the handler runs, its worker waits for it: the destructor, if the handler calls
    // it, must not wait for that worker.
    s.Delivering.push_back(delivery->Worker);
    TWindowMessage::Send(s.Target, message->Msg(), completion ? 0 : message->WParam, 0);
    // The handler may have destroyed the owner; only the shared state is still ours.
    s.Delivering.erase(std::find(s.Delivering.begin(), s.Delivering.end(), delivery->Worker));
    return true;
}

// Worker thread. By the clock: a loaded machine oversleeps each step, and the steps'
// count would then stretch the wait.
bool TRequestWorker::TShared::WaitUnlessAborting(TClock::time_point until) const {
    for (TClock::time_point now = TClock::now(); now < until && !Aborting; now = TClock::now())
        std::this_thread::sleep_for(std::min<TClock::duration>(RetryWaitStep, until - now));
    return !Aborting;
}

long TRequestWorker::TShared::MsToDeadline() const {
    const TClock::rep deadline = Deadline.load();
    if (deadline == 0)
        return 0;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        TClock::time_point(TClock::duration(deadline)) - TClock::now());
    return std::max<long>(1, static_cast<long>(left.count()));
}

bool TRequestWorker::TShared::PastDeadline(TClock::time_point when) const {
    const TClock::rep deadline = Deadline.load();
    return deadline != 0 && when >= TClock::time_point(TClock::duration(deadline));
}

// Worker thread, holding RequestMutex.
TRequestWorker::TShared::TDelivery TRequestWorker::TShared::Perform(const TJob& job) {
    TDelivery outcome;
    const QByteArray url = BaseUrl + EncodeQuery(job.Query);
    const bool hasEffects = CommandHasEffects(job.Query);
    const auto exchange = [&] {
        THttpClient::TExchangeOptions options;
        options.FreshConnection = hasEffects;
        options.TimeoutMs = MsToDeadline();
        static const QByteArray none;
        const TCredentials* credentials = job.Credentials.get();
        return Client.Get(url, credentials != nullptr,
                          credentials != nullptr ? credentials->UserName : none,
                          credentials != nullptr ? credentials->Password : none, Aborting, options);
    };
    THttpClient::TOutcome reply = exchange();
    // A blip is tried again while later requests wait their turn: they would meet it too.
    // The tries keep to the waits after the first failure, however long each try took, and
    // none starts past the deadline.
    const TClock::time_point firstFailure = TClock::now();
    std::chrono::milliseconds waited(0);
    for (const int delayMs : BlipRetryDelaysMs) {
        if (SingleTry.load() || !IsConnectionBlip(reply, hasEffects))
            break;
        waited += std::chrono::milliseconds(delayMs);
        const TClock::time_point nextTry = firstFailure + waited;
        if (PastDeadline(nextTry) || !WaitUnlessAborting(nextTry))
            break;
        reply = exchange();
    }
    outcome.Unreachable = IsServiceUnreachable(reply);
    if (reply.CurlCode != 0) {
        outcome.Failed = true;
        outcome.Error = reply.TooLarge ? QStringLiteral("The reply is larger than %1 bytes.")
                                             .arg(THttpClient::MaxReplyBytes)
                                       : reply.Error;
        return outcome;
    }
    if (reply.Status >= 200 && reply.Status <= 299) {
        outcome.Reply = ServiceReplyText(reply.Body);
        return outcome;
    }
    const QString statusLine = reply.StatusLine.isEmpty()
                                   ? QStringLiteral("HTTP %1").arg(reply.Status)
                                   : QString::fromUtf8(reply.StatusLine);
    // A refused authorization is no transport failure: its caller sees an empty reply.
    if (!statusLine.toUpper().contains(QLatin1String("UNAUTHORIZED"))) {
        outcome.Failed = true;
        outcome.Error = statusLine;
    }
    return outcome;
}

// Any thread holding TurnLock: the next request may perform its exchange.
void TRequestWorker::TShared::AdvancePerformTurn() {
    ++PerformTurn;
    while (Skipped.erase(PerformTurn) != 0)
        ++PerformTurn;
}

// UI thread: a request that got no thread gives up its turn.
void TRequestWorker::TShared::SkipPerformTurn(std::uint64_t order) {
    {
        std::lock_guard<std::mutex> guard(TurnLock);
        if (PerformTurn == order)
            AdvancePerformTurn();
        else
            Skipped.insert(order);
    }
    TurnChanged.notify_all();
}

// The worker thread of one request: its own query and notify value came with it.
void TRequestWorker::TShared::RequestThreadProc(const std::shared_ptr<TShared>& shared, TJob job) {
    TShared& s = *shared;
    TDelivery delivery;
    bool closing;
    {
        // Exchanges run in the order the requests were started, so that the service sees a
        // stop and a start in the order the user gave them.
        std::unique_lock<std::mutex> lock(s.TurnLock);
        s.TurnChanged.wait(lock, [&] { return s.Closing || s.PerformTurn == job.Order; });
        closing = s.Closing;
    }
    if (!closing) {
        bool locked = false;
        try {
            s.RequestMutex.lock();
            locked = true;
        } catch (const std::system_error&) {
            delivery.Failed = true;
            delivery.Error = QStringLiteral("Internal error: SSL thread error.");
        }
        if (locked) {
            delivery = s.Perform(job);
            s.RequestMutex.unlock();
        }
    }
    {
        std::lock_guard<std::mutex> guard(s.TurnLock);
        s.AdvancePerformTurn();
    }
    s.TurnChanged.notify_all();
    delivery.Query = job.Query;
    delivery.Notify = job.Notify;
    delivery.Worker = job.Done.get();
    if (job.SyncOutcome != nullptr)
        *job.SyncOutcome = delivery; // the UI thread waits for this thread's end to read it

    if (job.Notify != 0) {
        bool deliver = false;
        {
            // Replies are handed over in the order the requests were started.
            std::unique_lock<std::mutex> lock(s.TurnLock);
            s.TurnChanged.wait(lock, [&] { return s.Closing || s.DeliverTurn == job.Ticket; });
            deliver = !s.Closing;
            if (deliver)
                ++s.Sending;
        }
        if (deliver) {
            // Sent, not posted: the handler reads the slot while this worker waits, and runs
            // after WM_REQ_CONNSTATE was handled. No lock is held meanwhile.
            TWindowMessage::Send(s.Proxy, WM_REQ_CONNSTATE, delivery.Failed ? 1 : 0,
                                 reinterpret_cast<std::intptr_t>(&delivery));
            TWindowMessage::Send(s.Proxy, job.Notify, 0,
                                 reinterpret_cast<std::intptr_t>(&delivery));
            std::lock_guard<std::mutex> guard(s.TurnLock);
            --s.Sending;
        }
    }
    {
        std::lock_guard<std::mutex> guard(s.TurnLock);
        job.Done->store(true);
    }
    s.TurnChanged.notify_all();
}

// UI thread: the outcome of a request that got no thread, delivered when its turn comes.
void TRequestWorker::TShared::DeliverInTurn(const std::shared_ptr<TDelivery>& delivery,
                                            std::uint64_t ticket) {
    {
        std::lock_guard<std::mutex> guard(TurnLock);
        if (Closing)
            return;
        if (DeliverTurn != ticket) {
            // The proxy as context: the timer dies with it, before this state does.
            QTimer::singleShot(10, Proxy,
                               [this, delivery, ticket] { DeliverInTurn(delivery, ticket); });
            return;
        }
    }
    const auto lParam = reinterpret_cast<std::intptr_t>(delivery.get());
    TWindowMessage::Send(Proxy, WM_REQ_CONNSTATE, 1, lParam);
    TWindowMessage::Send(Proxy, delivery->Notify, 0, lParam);
}

// UI thread.
TRequestWorker::TRequestWorker(QObject* target, const QByteArray& apiBaseUrl)
    : Shared(std::make_shared<TShared>()) {
    TShared& s = *Shared;
    s.BaseUrl = apiBaseUrl;
    s.Owner = this;
    s.Target = target;
    s.Proxy = new TShared::TProxy(Shared);
}

// UI thread. Also from inside a handler of one of our messages.
TRequestWorker::~TRequestWorker() {
    TShared& s = *Shared;
    s.Owner = nullptr; // the proxy delivers nothing more
    s.Aborting = true; // transfers in flight end at their next progress call
    {
        std::lock_guard<std::mutex> guard(s.TurnLock);
        s.Closing = true;
    }
    s.TurnChanged.notify_all();

    // Workers that wait in Send need the UI thread to take their call, which the proxy then
    // drops. A worker whose handler runs further up this thread's stack cannot end now.
    const auto ended = [&](const TShared::TWorkerThread& worker) {
        return worker.Done->load() || std::find(s.Delivering.begin(), s.Delivering.end(),
                                                worker.Done.get()) != s.Delivering.end();
    };
    const QDeadlineTimer deadline(AbortWaitMs);
    for (;;) {
        QCoreApplication::sendPostedEvents(s.Proxy, QEvent::MetaCall);
        std::unique_lock<std::mutex> lock(s.TurnLock);
        const bool sendersGone = s.Sending <= static_cast<int>(s.Delivering.size());
        const bool allEnded = std::all_of(s.Workers.begin(), s.Workers.end(), ended);
        if (sendersGone && (allEnded || deadline.hasExpired()))
            break;
        s.TurnChanged.wait_for(lock, std::chrono::milliseconds(5));
    }
    for (TShared::TWorkerThread& worker : s.Workers) {
        // A worker still in a transfer or under a handler keeps the shared state alive
        // itself and sends nothing more.
        if (worker.Done->load())
            worker.Thread.join();
        else
            worker.Thread.detach();
    }
    s.Workers.clear();
    // No worker can reach the proxy now; one up this stack is still inside its event().
    if (s.Delivering.empty())
        delete s.Proxy;
    else
        s.Proxy->deleteLater();
    s.Proxy = nullptr;
}

// UI thread: the credentials go to each worker with its job.
void TRequestWorker::SetCredentials(const QByteArray& userName, const QByteArray& password) {
    // Copied into buffers of their own, which nothing else holds, so that they can be
    // wiped; jobs still running keep the previous ones until they end.
    Shared->Credentials =
        std::make_shared<const TCredentials>(QByteArray(userName.constData(), userName.size()),
                                             QByteArray(password.constData(), password.size()));
}

// UI thread.
void TRequestWorker::SendRequest(const QByteArray& query, int notify) {
    TShared& s = *Shared;
    RequestQuery = query;
    RequestNotify = notify == REQ_SYNC ? 0 : notify;

    // Threads that have ended are joined here, on the thread that started them.
    s.Workers.remove_if([](TShared::TWorkerThread& worker) {
        if (!worker.Done->load())
            return false;
        worker.Thread.join();
        return true;
    });

    TShared::TJob job;
    job.Query = query;
    job.Notify = RequestNotify;
    job.Credentials = s.Credentials;
    job.Done = std::make_shared<std::atomic<bool>>(false);
    job.Order = s.NextOrder++;
    TShared::TDelivery syncOutcome;
    if (job.Notify == 0)
        job.SyncOutcome = &syncOutcome;
    if (job.Notify != 0) {
        job.Ticket = s.NextTicket++;
        ++s.InFlight;
    }
    try {
        std::thread thread(&TShared::RequestThreadProc, Shared, job);
        if (job.Notify == 0) {
            // The UI thread waits in a loop that takes no user input: a window on screen
            // (the login dialog saying it connects) is painted through the blip retries,
            // and nothing the user does runs before the reply is read. No message of this
            // request comes through the loop, so waiting here cannot stall the worker.
            WaitWithoutInput(*job.Done);
            thread.join();
            LastReply = syncOutcome.Reply;
            RequestFailed = syncOutcome.Failed;
            RequestError = syncOutcome.Error;
            RequestUnreachable = syncOutcome.Unreachable;
            return;
        }
        s.Workers.push_back({std::move(thread), job.Done});
        return;
    } catch (const std::system_error&) {
    }
    // No thread: the request fails where it would have been performed.
    s.SkipPerformTurn(job.Order);
    const QString error = QStringLiteral("Internal error: SSL thread error.");
    if (job.Notify == 0) {
        LastReply.clear();
        RequestFailed = true;
        RequestError = error;
        return;
    }
    // Handed over in its turn, like a worker's, from the UI thread's event loop.
    auto delivery = std::make_shared<TShared::TDelivery>();
    delivery->Query = job.Query;
    delivery->Notify = job.Notify;
    delivery->Failed = true;
    delivery->Error = error;
    s.DeliverInTurn(delivery, job.Ticket);
}

// UI thread.
void TRequestWorker::SetDeadline(int msFromNow) {
    Shared->Deadline = (TClock::now() + std::chrono::milliseconds(std::max(1, msFromNow)))
                           .time_since_epoch()
                           .count();
}

// UI thread.
void TRequestWorker::WaitWithoutInput(const std::atomic<bool>& done) {
    if (done.load())
        return;
    QEventLoop loop;
    QTimer check;
    check.setInterval(5);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done.load())
            loop.quit();
    });
    check.start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

// UI thread; read by the workers as each request is performed.
void TRequestWorker::SetSingleTry(bool singleTry) {
    Shared->SingleTry = singleTry;
}

// UI thread.
bool TRequestWorker::RequestsInFlight() const {
    return Shared->InFlight > 0;
}

// UI thread.
bool TRequestWorker::WaitForRequestsInFlight(int timeoutMs) {
    TShared& s = *Shared;
    if (s.InFlight == 0)
        return true;
    const QDeadlineTimer deadline(timeoutMs);
    QEventLoop loop;
    QTimer check;
    check.setInterval(5);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (s.InFlight == 0 || deadline.hasExpired())
            loop.quit();
    });
    check.start();
    loop.exec();
    return s.InFlight == 0;
}
