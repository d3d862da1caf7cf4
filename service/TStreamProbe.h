#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

class QObject;

// Asks a stream's server, off the UI thread, how it answers the stream's address now. A
// stream that the library cannot play says nothing of why; its server's refusal (a 4xx)
// will not pass by itself, and the window says so instead of reconnecting every few seconds.
class TStreamProbe {
public:
    struct TAnswer {
        long Status = 0;       // 0: no answer (unreachable, or not within TimeoutMs)
        QByteArray StatusLine; // "HTTP/1.1 404 Not Found"
        // "404 Not Found": the status as the server put it, without the protocol.
        QString StatusText() const;
        bool IsRefusal() const { return Status >= 400 && Status < 500; }
    };

    // UI thread: onAnswer runs on the UI thread once the server has answered or the probe
    // has given up, unless context is gone by then. The probe is a thread of its own that
    // nothing waits for.
    static void Ask(const QByteArray& url, QObject* context,
                    std::function<void(const TAnswer&)> onAnswer);

    static constexpr long TimeoutMs = 5000;
};
