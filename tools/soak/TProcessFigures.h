#pragma once

#include <QString>

#include <sys/types.h>

// What a process holds at one moment, read from /proc: what a long run must keep flat.
struct TProcessFigures {
    bool Alive = false;
    double RssMiB = 0; // resident memory
    int Threads = 0;
    int OpenFiles = 0;       // file descriptors
    double LiveHeapMiB = -1; // what malloc has handed out and not got back; -1: unknown
};

// The figures of a process now; Alive false when it is gone. heapReport: the file that the
// preloaded heap report of the process writes, empty when there is none.
TProcessFigures ReadProcessFigures(pid_t pid, const QString& heapReport = QString());
