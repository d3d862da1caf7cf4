/*
 * Turns the media library's log messages into a running account of one stream's progress. Attach
 * creates a log, keeps it alive in a process-wide list, and registers Callback with the instance.
 * Callback runs on library threads: it formats each message and hands it to Note. Note optionally
 * writes the message to the transcript, then matches known phrases to update the account under the
 * lock. Account returns a copy of that account to any thread.
 */
#include "tools/bench/TLibraryLog.h"

#include "player/VlcBinding.h"

#include <cmath>
#include <cstdarg>
#include <cstring>
#include <vector>

namespace {

// Every log handed to an instance; an instance may log until it is released, which the
// bench does not follow, so none is ever freed.
std::mutex KeptLock;
// Holds a shared reference to every log, so the raw pointer given to the library never dangles.
std::vector<std::shared_ptr<TLibraryLog>> Kept;

bool Contains(const char* text, const char* part) {
    return std::strstr(text, part) != nullptr;
}

} // namespace

TLibraryLog::TLibraryLog(TClock::time_point start, std::FILE* transcript, QString label)
    : start(start), transcript(transcript), label(std::move(label)) {}

std::shared_ptr<TLibraryLog> TLibraryLog::Attach(libvlc_instance_t* instance,
                                                 TClock::time_point start, std::FILE* transcript,
                                                 const QString& label) {
    std::shared_ptr<TLibraryLog> log(new TLibraryLog(start, transcript, label));
    {
        std::lock_guard<std::mutex> guard(KeptLock);
        Kept.push_back(log);
    }
    // Without libvlc_log_set the log is still kept and returned, but it never hears a message and
    // its account stays at its defaults.
    if (instance != nullptr && LibVlc.libvlc_log_set != nullptr)
        LibVlc.libvlc_log_set(instance, &TLibraryLog::Callback, log.get());
    return log;
}

TLibraryLog::TAccount TLibraryLog::Account() const {
    std::lock_guard<std::mutex> guard(lock);
    return account;
}

void TLibraryLog::Callback(void* data, int, const libvlc_log_t* context, const char* format,
                           va_list arguments) {
    char text[1024];
    // Messages longer than the buffer are cut to 1023 characters before matching.
    std::vsnprintf(text, sizeof text, format, arguments);
    const char* module = nullptr;
    const char* file = nullptr;
    unsigned line = 0;
    if (LibVlc.libvlc_log_get_context != nullptr)
        LibVlc.libvlc_log_get_context(context, &module, &file, &line);
    // A message without a module is noted as "?".
    static_cast<TLibraryLog*>(data)->Note(module != nullptr ? module : "?", text);
}

void TLibraryLog::Note(const char* module, const char* text) {
    // Time is taken on the library's thread as the message arrives. The transcript line is written
    // before the lock is taken.
    const double at = std::chrono::duration<double, std::milli>(TClock::now() - start).count();
    if (transcript != nullptr)
        std::fprintf(transcript, "%s %9.1f [%s] %s\n", label.toLocal8Bit().constData(), at, module,
                     text);
    std::lock_guard<std::mutex> guard(lock);
    TAccount& a = account;
    // The HTTP/1.1 access module logs the whole reply; its first line is the status.
    if (Contains(text, "incoming response:")) {
        if (const char* reply = std::strstr(text, "HTTP/1.")) {
            if (!a.Reply.isEmpty())
                a.Reply += QLatin1Char(',');
            // Skips the 9 characters of "HTTP/1.x " and keeps the next three, so "HTTP/1.1 206
            // Partial Content" adds "206".
            a.Reply += QString::fromLatin1(reply + 9, 3);
        }
    } else if (Contains(text, "HTTP answer code ")) {
        // The older HTTP/1.0 access module.
        if (!a.Reply.isEmpty())
            a.Reply += QLatin1Char(',');
        // Takes everything after "code ", so "HTTP answer code 200" adds "200/1.0".
        a.Reply += QString::fromLatin1(std::strstr(text, "code ") + 5) + QStringLiteral("/1.0");
    } else if (Contains(text, "lost synchro")) {
        ++a.SyncLosses;
    } else if (Contains(text, "Stream buffering done")) {
        int stream = 0;
        int took = 0;
        // Parses text such as "(1500 ms in 300 ms)" into stream 1500 and took 300. Only the first
        // buffering is kept, because a later one finds BufferedAt no longer NaN.
        if (std::sscanf(std::strchr(text, '('), "(%d ms in %d ms)", &stream, &took) == 2 &&
            std::isnan(a.BufferedAt)) {
            a.BufferedAt = at;
            a.BufferedStream = stream;
            a.BufferingTook = took;
        }
    } else if (Contains(text, "Received first picture")) {
        // Only the first picture's time is kept.
        if (std::isnan(a.FirstPictureAt))
            a.FirstPictureAt = at;
    } else if (Contains(text, "picture is too late") ||
               Contains(text, "picture might be displayed late") ||
               Contains(text, "late picture skipped")) {
        ++a.LatePictures;
    } else if (Contains(text, "discarded audio buffer")) {
        ++a.DiscardedAudio;
    } else if (Contains(text, "discontinuity received")) {
        ++a.Discontinuities;
    }
}
