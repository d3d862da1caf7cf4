#pragma once

// The process's heap over hours of watching. Every stream gets a player control of its own
// with a library instance of its own, whose decoders, buffers and threads are freed at the
// next switch. The C library keeps what was freed in its arenas, and makes arenas for the
// library's many threads as it sees fit (up to eight per core): left alone, resident memory
// grows with every switch although the live heap does not.

// At start: the process leaves no core dump. From the login dialog on its memory holds the
// user's password and the Basic token made of it, in buffers of Qt, libcurl and OpenSSL
// that no wipe of ours reaches; a crash report written to disk (or by the desktop's crash
// collector) would keep them readable. The core size limit of 0 stops both: the kernel
// writes no file, and the collectors take a limit of 0 as "no dump". Unlike marking the
// process not dumpable, it leaves /proc/<pid> readable to the user's own tools.
void KeepOutOfCoreDumps();

// At start, before any other thread runs: few arenas, and big blocks mapped on their own so
// that freeing them gives them back at once.
void BoundMemoryArenas();

// UI thread: gives what was freed back to the system a moment later, once the switch and
// what follows it have settled; calls in the meantime join that one.
void ScheduleFreedMemoryReturn();

// Gives what was freed back to the system now. Any thread.
void ReturnFreedMemory();
