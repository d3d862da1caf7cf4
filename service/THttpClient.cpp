#include "service/THttpClient.h"

#include <curl/curl.h>

#include <mutex>

namespace {

const char* const UserAgent =
    "Mozilla/5.0 (Windows NT 6.1; WOW64; rv:26.0) Gecko/20100101 Firefox/26.0";

struct TCurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct TShareDeleter {
    void operator()(CURLSH* share) const { curl_share_cleanup(share); }
};
struct TSlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using TCurlHandle = std::unique_ptr<CURL, TCurlDeleter>;

// What the callbacks of one exchange write into; lives on the exchange's stack.
struct TExchange {
    std::string Body;
    std::string StatusLine;
    bool TooLarge = false;
    bool StatusOnly = false;
    const std::atomic<bool>* Abort = nullptr;
    char ErrorBuffer[CURL_ERROR_SIZE] = {};
};

std::size_t WriteBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* exchange = static_cast<TExchange*>(user);
    const std::size_t bytes = size * count;
    if (exchange->StatusOnly)
        return 0; // the status is in: the transfer ends here
    if (exchange->Body.size() + bytes > THttpClient::MaxReplyBytes) {
        exchange->TooLarge = true;
        return 0; // ends the transfer with a write error
    }
    exchange->Body.append(data, bytes);
    return bytes;
}

// Keeps the status line of the reply, without its line end.
std::size_t WriteHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* exchange = static_cast<TExchange*>(user);
    const std::size_t bytes = size * count;
    std::string line(data, bytes);
    if (line.compare(0, 5, "HTTP/") == 0) {
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        exchange->StatusLine = line;
    }
    return bytes;
}

int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<TExchange*>(user)->Abort->load() ? 1 : 0;
}

} // namespace

// The state that outlives each exchange.
struct THttpClient::TShare {
    std::unique_ptr<CURLSH, TShareDeleter> Handle;
    std::unique_ptr<curl_slist, TSlistDeleter> Headers;
    QByteArray CaFile;    // extra trusted authorities, empty for the system's only
    std::string CaFolder; // the system's certificate folder, kept beside CaFile
    // One lock per kind of shared data. Exchanges never overlap, but the easy handles
    // that use the share run on different threads, and libcurl asks for the locks anyway.
    std::mutex Locks[CURL_LOCK_DATA_LAST];

    static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<TShare*>(user)->Locks[data].lock();
    }
    static void Unlock(CURL*, curl_lock_data data, void* user) {
        static_cast<TShare*>(user)->Locks[data].unlock();
    }

    TCurlHandle NewEasyHandle(TExchange& exchange) const;
};

THttpClient::THttpClient() : Share(std::make_unique<TShare>()) {
    static std::once_flag curlInitialised;
    std::call_once(curlInitialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    CURLSH* share = curl_share_init();
    if (share == nullptr)
        return;
    Share->Handle.reset(share);
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &TShare::Lock);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &TShare::Unlock);
    curl_share_setopt(share, CURLSHOPT_USERDATA, Share.get());
    // Kept-alive connections, cookies, TLS sessions and host names go from one exchange to
    // the next; nothing else does.
    for (curl_lock_data data : {CURL_LOCK_DATA_CONNECT, CURL_LOCK_DATA_COOKIE,
                                CURL_LOCK_DATA_SSL_SESSION, CURL_LOCK_DATA_DNS})
        curl_share_setopt(share, CURLSHOPT_SHARE, data);

    curl_slist* headers = curl_slist_append(nullptr, "Accept: */*");
    headers = curl_slist_append(headers, "Content-Type: text/html");
    Share->Headers.reset(headers);

    // Extra trusted authorities beside the system's: the file replaces the default bundle,
    // the system's certificate folder stays.
    Share->CaFile = qgetenv("KAVRIEN_CA_FILE");
    if (!Share->CaFile.isEmpty()) {
        TCurlHandle probe(curl_easy_init());
        char* systemFolder = nullptr;
        if (probe != nullptr)
            curl_easy_getinfo(probe.get(), CURLINFO_CAPATH, &systemFolder);
        Share->CaFolder = systemFolder != nullptr ? systemFolder : "/etc/ssl/certs";
    }
}

THttpClient::~THttpClient() = default;

bool THttpClient::IsValid() const {
    return Share->Handle != nullptr && Share->Headers != nullptr;
}

TCurlHandle THttpClient::TShare::NewEasyHandle(TExchange& exchange) const {
    TCurlHandle handle(curl_easy_init());
    CURL* curl = handle.get();
    if (curl == nullptr)
        return handle;
    curl_easy_setopt(curl, CURLOPT_SHARE, Handle.get());
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, Headers.get());
    curl_easy_setopt(curl, CURLOPT_USERAGENT, UserAgent);
    // Basic only, sent with the first request (no 401 round trip), never retried.
    curl_easy_setopt(curl, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    // Switches the cookie engine on; the cookies themselves live in the share.
    curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    // A direct connection, whatever the proxy variables of the environment say.
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!CaFile.isEmpty()) {
        curl_easy_setopt(curl, CURLOPT_CAINFO, CaFile.constData());
        curl_easy_setopt(curl, CURLOPT_CAPATH, CaFolder.c_str());
    }
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, ConnectTimeoutS);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, StalledTransferS);
    curl_easy_setopt(curl, CURLOPT_MAXAGE_CONN, MaxIdleConnectionS);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, exchange.ErrorBuffer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &WriteBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &exchange);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &WriteHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &exchange);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &exchange);
    return handle;
}

THttpClient::TOutcome THttpClient::Get(const QByteArray& url, bool hasCredentials,
                                       const QByteArray& userName, const QByteArray& password,
                                       const std::atomic<bool>& abort,
                                       const TExchangeOptions& options) {
    TOutcome outcome;
    TExchange exchange;
    exchange.Abort = &abort;
    TCurlHandle handle = IsValid() ? Share->NewEasyHandle(exchange) : TCurlHandle();
    CURL* curl = handle.get();
    if (curl == nullptr) {
        outcome.CurlCode = CURLE_FAILED_INIT;
        outcome.Error = QStringLiteral("Internal error: the HTTP client could not be created.");
        return outcome;
    }
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    if (options.FreshConnection)
        curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
    if (options.TimeoutMs > 0)
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, options.TimeoutMs);
    exchange.StatusOnly = options.StatusOnly;
    if (options.StatusOnly)
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    if (hasCredentials) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, userName.constData());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
    }
    CURLcode code = abort ? CURLE_ABORTED_BY_CALLBACK : curl_easy_perform(curl);
    if (code == CURLE_WRITE_ERROR && exchange.StatusOnly && !exchange.StatusLine.empty())
        code = CURLE_OK; // ended on purpose at the body's first bytes
    outcome.CurlCode = code;
    outcome.ReplyStarted = !exchange.StatusLine.empty();
    // 0 when the connection or its handshake failed before the request went out.
    long requestBytes = 0;
    curl_easy_getinfo(curl, CURLINFO_REQUEST_SIZE, &requestBytes);
    outcome.RequestSent = requestBytes > 0;
    outcome.TooLarge = exchange.TooLarge;
    if (code != CURLE_OK) {
        outcome.Error = QString::fromUtf8(
            exchange.ErrorBuffer[0] != '\0' ? exchange.ErrorBuffer : curl_easy_strerror(code));
        return outcome;
    }
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &outcome.Status);
    outcome.StatusLine = QByteArray::fromStdString(exchange.StatusLine);
    outcome.Body = QByteArray(exchange.Body.data(), static_cast<qsizetype>(exchange.Body.size()));
    return outcome;
}
