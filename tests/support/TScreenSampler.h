#pragma once

#include <QRect>

#include <atomic>
#include <cstdint>
#include <thread>

struct xcb_connection_t;

// Reads a region of the X screen as the user sees it, on a thread of its own with a
// connection of its own (a busy UI thread does not hide what it shows): eight rows across
// the region about every 2 ms. Counts the reads that are a black frame (nearly every pixel
// black), and the times the picture changed from one read to the next.
class TScreenSampler {
public:
    explicit TScreenSampler(const QRect& region);
    ~TScreenSampler();
    TScreenSampler(const TScreenSampler&) = delete;
    TScreenSampler& operator=(const TScreenSampler&) = delete;

    // False when $DISPLAY cannot be read as 24-bit pixels.
    bool Start();
    // The counts start again.
    void Reset();
    int Reads() const { return reads; }
    int BlackReads() const { return blackReads; }
    int Changes() const { return changes; }

    // A read is a black frame when at most this share of its pixels is brighter than black.
    static constexpr double BlackShare = 0.03;

private:
    void Run();

    QRect region;
    xcb_connection_t* connection = nullptr;
    std::uint32_t root = 0;
    std::atomic<bool> stopping{false};
    std::atomic<int> reads{0};
    std::atomic<int> blackReads{0};
    std::atomic<int> changes{0};
    std::atomic<bool> resetting{false};
    std::thread thread;
};
