#pragma once

#include <vlc/vlc.h>

#include <QString>

#include <chrono>
#include <cstdio>
#include <limits>
#include <memory>
#include <mutex>

// What the media library's own log says about one stream, for --explain: every message at
// debug level, whatever the instance's verbosity, read as it comes. Only a bench run sets it.
class TLibraryLog {
public:
    using TClock = std::chrono::steady_clock;
    static constexpr double None = std::numeric_limits<double>::quiet_NaN();

    // The facts the log gave, times in ms from the switch's start.
    struct TAccount {
        QString Reply;                // the stream's HTTP status lines in order, "206,200/1.0"
        int SyncLosses = 0;           // places where the TS stream held bytes that are no packet
        double BufferedAt = None;     // the library's buffering ended
        double BufferedStream = None; // how much stream time it had buffered then
        double BufferingTook = None;  // and how long it took to get it
        double FirstPictureAt = None; // the first decoded picture went to the video output
        int LatePictures = 0;         // pictures dropped or shown late by the video output
        int DiscardedAudio = 0;       // audio blocks the decoder threw away
        int Discontinuities = 0;      // continuity-counter gaps in the TS packets
    };

    // Attaches a new log to the instance (replacing any before) for a switch that started
    // at start; label names it in the transcript (null: none). The instance keeps a pointer
    // to it: the log stays alive for as long as the process.
    static std::shared_ptr<TLibraryLog> Attach(libvlc_instance_t* instance,
                                               TClock::time_point start, std::FILE* transcript,
                                               const QString& label);

    TAccount Account() const;

private:
    TLibraryLog(TClock::time_point start, std::FILE* transcript, QString label);
    // A library thread: one message.
    static void Callback(void* data, int level, const libvlc_log_t* context, const char* format,
                         va_list arguments);
    void Note(const char* module, const char* text);

    const TClock::time_point start;
    std::FILE* const transcript;
    const QString label;
    mutable std::mutex lock; // guards account
    TAccount account;
};
