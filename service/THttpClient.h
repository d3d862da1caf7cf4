#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <memory>
#include <string>

// The HTTP client of a session: one set of kept-alive connections, TLS sessions and cookies
// for all its requests, with the fixed settings of the service's API (GET over HTTP/1.1,
// Basic authentication, TLS 1.2 or later with a verified certificate, no proxy, no
// redirects). Each exchange runs on an easy handle of its own that lives only for that
// exchange: libcurl keeps per-handle state for the life of a handle (such as the count of
// retries on connections that the server closed), and a long session must never inherit
// anything from its earlier exchanges but the connections and cookies.
//
// Exchanges may run on any thread, one at a time: the caller serialises them.
class THttpClient {
public:
    // What one exchange gave.
    struct TOutcome {
        int CurlCode = 0;          // CURLE_OK when a reply arrived
        long Status = 0;           // the HTTP status of the reply, 0 without one
        QByteArray StatusLine;     // "HTTP/1.1 404 Not Found", without its line end
        QByteArray Body;           // the reply's body, byte for byte
        QString Error;             // the client's error text when CurlCode is not CURLE_OK
        bool ReplyStarted = false; // some byte of the reply (its status line) arrived
        bool TooLarge = false;     // the body went beyond MaxReplyBytes
        bool RequestSent = false;  // some byte of the request went out to the server
    };

    // How one exchange is made, beyond the fixed settings.
    struct TExchangeOptions {
        // On a connection of its own: libcurl sends a request again by itself when a
        // kept-alive connection turns out closed, which a command with effects must never
        // be, and it never does so on a new connection.
        bool FreshConnection = false;
        // The whole exchange ends after this long (0: only the stall and connect limits).
        long TimeoutMs = 0;
        // Ends once the reply's status has arrived, its body unread (a live stream's never
        // ends), and takes plain http too, as stream servers are often reached.
        bool StatusOnly = false;
    };

    THttpClient();
    ~THttpClient();
    THttpClient(const THttpClient&) = delete;
    THttpClient& operator=(const THttpClient&) = delete;

    // Whether the client could be set up; without it every exchange fails with a text.
    bool IsValid() const;

    // GETs the URL with these credentials (none when hasCredentials is false). abort, when
    // set during the transfer, ends it at its next progress call.
    TOutcome Get(const QByteArray& url, bool hasCredentials, const QByteArray& userName,
                 const QByteArray& password, const std::atomic<bool>& abort,
                 const TExchangeOptions& options);

    static constexpr long ConnectTimeoutS = 30;
    // A transfer that receives nothing for this long is given up.
    static constexpr long StalledTransferS = 60;
    // A connection idle for longer is not used again: servers commonly close idle
    // connections after 5 s, and a request sent just as the server closes is lost.
    static constexpr long MaxIdleConnectionS = 4;
    // No reply of the service comes near this; a bigger one is refused rather than kept.
    static constexpr std::size_t MaxReplyBytes = 16 * 1024 * 1024;

private:
    struct TShare;
    std::unique_ptr<TShare> Share;
};
