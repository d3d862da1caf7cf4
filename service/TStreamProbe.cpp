#include "service/TStreamProbe.h"

#include "service/THttpClient.h"

#include <QCoreApplication>
#include <QPointer>

#include <atomic>
#include <system_error>
#include <thread>

QString TStreamProbe::TAnswer::StatusText() const {
    const qsizetype space = StatusLine.indexOf(' ');
    const QByteArray text = space >= 0 ? StatusLine.mid(space + 1).trimmed() : QByteArray();
    return text.isEmpty() ? QString::number(Status) : QString::fromLatin1(text);
}

void TStreamProbe::Ask(const QByteArray& url, QObject* context,
                       std::function<void(const TAnswer&)> onAnswer) {
    // Made and read on the UI thread only: the thread below merely carries it.
    QPointer<QObject> guard(context);
    try {
        std::thread([url, guard, onAnswer = std::move(onAnswer)]() mutable {
            static const std::atomic<bool> never{false};
            THttpClient client;
            THttpClient::TExchangeOptions options;
            options.FreshConnection = true;
            options.TimeoutMs = TimeoutMs;
            options.StatusOnly = true;
            const THttpClient::TOutcome outcome =
                client.Get(url, false, QByteArray(), QByteArray(), never, options);
            TAnswer answer;
            if (outcome.CurlCode == 0) {
                answer.Status = outcome.Status;
                answer.StatusLine = outcome.StatusLine;
            }
            // The application object outlives every window; the answer is dropped on the UI
            // thread when the asker has gone meanwhile.
            if (QCoreApplication* app = QCoreApplication::instance())
                QMetaObject::invokeMethod(
                    app,
                    [guard, answer, onAnswer = std::move(onAnswer)] {
                        if (guard)
                            onAnswer(answer);
                    },
                    Qt::QueuedConnection);
        }).detach();
    } catch (const std::system_error&) {
        // No thread: no answer, as for a server that did not answer.
        QMetaObject::invokeMethod(
            context,
            [guard, onAnswer] {
                if (guard)
                    onAnswer(TAnswer());
            },
            Qt::QueuedConnection);
    }
}
