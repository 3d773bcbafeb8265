#include "system/open.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>

#include "base/paths.h"

extern char** environ;

namespace sys {

namespace {

// The program xdg-open resolves to on PATH, found before forking so the
// child does nothing but exec.
std::optional<std::string> find_program(std::string_view name) {
    const char* env = std::getenv("PATH");
    std::string_view search = env ? env : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        size_t colon = search.find(':');
        std::string_view dir = search.substr(0, colon);
        std::string candidate = paths::join(dir.empty() ? "." : dir, name);
        struct stat st;
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (colon == std::string_view::npos) return std::nullopt;
        search.remove_prefix(colon + 1);
    }
}

// In the grandchild, right before exec: only async-signal-safe calls.
[[noreturn]] void exec_child(const char* program, char* const argv[], int max_fd) {
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (::close_range(3, ~0u, 0) != 0) {
        for (int fd = 3; fd < max_fd; ++fd) ::close(fd);
    }
    ::execve(program, argv, environ);
    ::_exit(127);
}

}  // namespace

void xdg_open(std::string_view target) {
    if (target.find('\0') != std::string_view::npos) return;
    std::string arg = !target.empty() && target.front() == '-' ? "./" + std::string(target) : std::string(target);
    std::optional<std::string> program = find_program("xdg-open");
    if (!program) return;

    char name[] = "xdg-open";
    char* argv[] = {name, arg.data(), nullptr};
    struct rlimit lim;
    int max_fd = ::getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY && lim.rlim_cur < 65536
                     ? static_cast<int>(lim.rlim_cur)
                     : 65536;

    // Two forks: the middle process exits at once and is reaped here, so the
    // opener is adopted by init and no zombie is left per call, without
    // touching the caller's SIGCHLD handling.
    pid_t middle = ::fork();
    if (middle < 0) return;
    if (middle == 0) {
        pid_t opener = ::_Fork();
        if (opener == 0) exec_child(program->c_str(), argv, max_fd);
        ::_exit(0);
    }
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
}

void open_trash() { xdg_open("trash:///"); }
void open_url(std::string_view target) { xdg_open(target); }
void open_folder(std::string_view path) { xdg_open(path); }
void preview(std::string_view path) { xdg_open(path); }

void reveal(std::string_view path) {
    std::string_view parent = paths::parent(path);
    if (!parent.empty()) {
        xdg_open(parent);
    } else if (!path.empty() && path.front() != '/') {
        // A bare relative name lies in the current folder.
        xdg_open(".");
    } else {
        xdg_open(path);
    }
}

}  // namespace sys
