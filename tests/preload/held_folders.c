// Holds a scan where a test wants it, for window tests: preloaded into the
// desktop program (LD_PRELOAD), it lets the program open as many folders at
// or under HELD_UNDER as the file named by HELD_FILE says, and makes each
// opendir there past that number wait, with its folder open, for as long as
// the file is there. The first to wait creates HELD_FILE with ".reached"
// added, so the test knows the scan has come so far and stands still. While
// the file is missing or holds no number, nothing waits. The test writes and
// removes the file, so it decides when the scan goes on, and the program
// itself has no such setting.

#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

typedef DIR* (*OpendirFn)(const char*);

static atomic_long OPENED;

// How many folders may be opened before the hold; -1 for no hold.
static long allowed(const char* file) {
    FILE* f = fopen(file, "re");
    if (!f) return -1;
    long n = -1;
    if (fscanf(f, "%ld", &n) != 1 || n < 0) n = -1;
    fclose(f);
    return n;
}

static int under(const char* path, const char* root) {
    const size_t n = strlen(root);
    return strncmp(path, root, n) == 0 && (path[n] == '\0' || path[n] == '/');
}

DIR* opendir(const char* path) {
    static OpendirFn real;
    if (!real) real = (OpendirFn)dlsym(RTLD_NEXT, "opendir");
    if (!real) {
        errno = ENOSYS;
        return NULL;
    }
    DIR* dir = real(path);
    const char* root = getenv("HELD_UNDER");
    const char* file = getenv("HELD_FILE");
    if (!dir || !root || !*root || !file || !*file || !under(path, root)) return dir;
    const int saved = errno;
    const long n = atomic_fetch_add(&OPENED, 1) + 1;
    long limit = allowed(file);
    if (limit >= 0 && n > limit) {
        char reached[4096];
        snprintf(reached, sizeof reached, "%s.reached", file);
        const int fd = open(reached, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) close(fd);
        while ((limit = allowed(file)) >= 0 && n > limit) {
            struct timespec pause = {0, 2 * 1000000L};
            nanosleep(&pause, NULL);
        }
    }
    errno = saved;
    return dir;
}
