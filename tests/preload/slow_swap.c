// Slow drawing on demand, for window tests: preloaded into the desktop
// program (LD_PRELOAD), it makes every swap of the window's buffers wait
// first for as many milliseconds as the file named by SLOW_SWAP_FILE holds
// at that moment (no wait while the file is missing or holds no number).
// The test writes the file, so it decides when frames are slow and by how
// much, and the program itself has no such setting.

#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

typedef struct SDL_Window SDL_Window;
typedef void (*SwapFn)(SDL_Window*);

static long asked_ms(void) {
    const char* path = getenv("SLOW_SWAP_FILE");
    if (!path || !*path) return 0;
    FILE* f = fopen(path, "re");
    if (!f) return 0;
    long ms = 0;
    if (fscanf(f, "%ld", &ms) != 1 || ms < 0) ms = 0;
    fclose(f);
    return ms;
}

void SDL_GL_SwapWindow(SDL_Window* window) {
    static SwapFn real;
    if (!real) real = (SwapFn)dlsym(RTLD_NEXT, "SDL_GL_SwapWindow");
    const long ms = asked_ms();
    if (ms > 0) {
        struct timespec left = {ms / 1000, (ms % 1000) * 1000000L};
        while (nanosleep(&left, &left) == -1 && errno == EINTR) {
        }
    }
    if (real) real(window);
}
