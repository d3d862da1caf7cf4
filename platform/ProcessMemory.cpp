#include "platform/ProcessMemory.h"

#include <QTimer>

#include <malloc.h>
#include <sys/resource.h>

namespace {

constexpr int MaxArenas = 4;
// Frames and stream buffers are far bigger; small things stay in the arenas.
constexpr int MapOnItsOwnBytes = 256 * 1024;
constexpr int ReturnDelayMs = 3000;

} // namespace

void KeepOutOfCoreDumps() {
    // The hard limit too: nothing the process loads can raise it again.
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
}

void BoundMemoryArenas() {
    mallopt(M_ARENA_MAX, MaxArenas);
    // A fixed threshold: the C library would otherwise raise it whenever a mapped block is
    // freed, and keep the next ones in the arenas.
    mallopt(M_MMAP_THRESHOLD, MapOnItsOwnBytes);
}

void ScheduleFreedMemoryReturn() {
    static QTimer* timer = [] {
        auto* t = new QTimer; // lives as long as the program
        t->setSingleShot(true);
        t->setInterval(ReturnDelayMs);
        QObject::connect(t, &QTimer::timeout, [] { ReturnFreedMemory(); });
        return t;
    }();
    // Not put off by the next switch: a user who zaps for minutes gets it back all the same.
    if (!timer->isActive())
        timer->start();
}

void ReturnFreedMemory() {
    malloc_trim(0);
}
