/* Preloaded into the soaked program by kavrien-soak: writes the program's live heap (what
   malloc has handed out and not got back, in its arenas and mapped on its own) to the file
   named by KAVRIEN_HEAP_REPORT, twice a second. The soak reads it beside the resident
   memory, which also counts what was freed but not given back. */

#include <malloc.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

static void* Report(void* file) {
    char temporary[4096];
    snprintf(temporary, sizeof temporary, "%s.tmp", (const char*)file);
    for (;;) {
        const struct mallinfo2 info = mallinfo2();
        FILE* out = fopen(temporary, "w");
        if (out != NULL) {
            fprintf(out, "%zu\n", info.uordblks + info.hblkhd);
            fclose(out);
            rename(temporary, (const char*)file);
        }
        usleep(500 * 1000);
    }
    return NULL;
}

__attribute__((constructor)) static void StartHeapReport(void) {
    const char* file = getenv("KAVRIEN_HEAP_REPORT");
    if (file == NULL || *file == '\0')
        return;
    /* Not for the programs the soaked one starts (a relaunch, a helper). */
    unsetenv("LD_PRELOAD");
    pthread_t thread;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_create(&thread, &attributes, Report, (void*)file);
    pthread_attr_destroy(&attributes);
}
