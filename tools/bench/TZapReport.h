#pragma once

#include "tools/bench/TLibraryLog.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <limits>
#include <vector>

// One channel switch: milliseconds from its start (the client's watch action, or the first
// library call of a direct play) to each step; NaN for a step that does not apply.
struct TZapTimes {
    static constexpr double None = std::numeric_limits<double>::quiet_NaN();
    QByteArray Cid;
    double TeardownMs = None; // direct: freeing the previous player and instance, before start
    double ReplyMs = None;    // client: the start reply reached the window
    double StoppedMs = None;  // client: the old stream stopped (none at the first)
    double FreedMs = None;    // client: the old player control freed (none at the first)
    double PlayerMs = None;   // client: the new player control created
    double InstanceMs = None; // direct: the new library instance made
    double MediaMs = None;    // the new item set on the new media player
    double VoutMs = None;     // the library made its video output
    double FrameMs = None;    // the new channel's picture seen on the screen
    double FrameNotBeforeMs = None; // the fetch before that one was sent
    // What the user saw: the old channel's picture gone from the video area, the new one
    // moving (its picture changing as the stream plays), and the black in between.
    double GoneMs = None;
    double MovingMs = None;
    double BlackMs = 0;
    int BlackFetches = 0;
    QStringList Meanwhile; // what stood in the video area between the two pictures
    // client: the longest time the window's event loop did not answer, from the watch action
    // until the new picture moved
    double StallMs = None;
    TLibraryLog::TAccount Library; // with --explain: what the library's log said
    bool Explained = false;
    QString Error;  // why the switch failed; the others are then partial
    QString Remark; // something to know about a switch that counts
};

// What the library counted while channels played between switches: pictures shown and lost
// (dropped by the video output), and its decoder's count (of coded frames and fields, not
// pictures: about twice the pictures here). Fewer pictures shown per second than the
// stream has, or any lost, is a stutter.
struct TDwellFigures {
    int Dwells = 0;
    double Ms = 0;
    long long Decoded = 0;
    long long Displayed = 0;
    long long Lost = 0;
    void Add(const TDwellFigures& other) {
        Dwells += other.Dwells;
        Ms += other.Ms;
        Decoded += other.Decoded;
        Displayed += other.Displayed;
        Lost += other.Lost;
    }
};

// The figures of a run: per switch and summed up as median and 90th percentile.
class TZapReport {
public:
    std::vector<TZapTimes> Client;
    std::vector<TZapTimes> Direct;
    std::vector<TZapTimes> OneInstance;            // empty unless measured
    std::vector<TZapTimes> Mpv;                    // empty unless measured
    QString DirectName = QStringLiteral("direct"); // what the Direct run stands for
    QStringList Notes;                             // printed under the figures
    TDwellFigures ClientDwells;
    TDwellFigures DirectDwells;

    void Print() const;
    // What the user saw per switch and summed up: the old picture gone, the new first
    // picture, the new picture moving, black between them; the client beside mpv.
    void PrintUserView() const;
    // With --explain: per switch, what the library's log said.
    void PrintExplanation() const;

    // Linear interpolation between the closest ranks (p from 0 to 1); NaN when empty.
    static double Percentile(std::vector<double> values, double p);
};
