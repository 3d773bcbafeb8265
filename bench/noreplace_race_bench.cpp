// Moves on a file system that refuses the no-replace flag of rename (many
// FUSE file systems, NFS), with another program saving as editors do (a new
// file written beside the name, then renamed over it) under the name a move
// uses, at a random moment while the move runs.
//
// For each try a file is put back from a private Trash while the other
// program saves under its original name, and a file is moved into the
// Trash while the other program saves over it, each after a random pause.
// Counts the saves found nowhere afterwards (lost). Every call goes through
// a file system layer that answers EINVAL to RENAME_NOREPLACE, as those file
// systems do, and takes CALL_US microseconds more, as a call through FUSE
// does.
//
//   noreplace_race_bench [TRIES [CALL_US]]    default 500 tries of each, 20 us

#include <fcntl.h>
#include <linux/fs.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "system/dir.h"
#include "system/trash.h"

namespace {

void spin(int micros) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(micros);
    while (std::chrono::steady_clock::now() < until) {
    }
}

// The real calls, each a little slower, and renames with flags refused.
class NoFlags : public sys::Fs {
public:
    explicit NoFlags(int call_us) : call_us_(call_us) {}
    Result<struct stat> stat_at(int dir, const std::string& name, bool follow) override {
        spin(call_us_);
        return sys::Fs::stat_at(dir, name, follow);
    }
    Result<struct statx> statx_at(int dir, const std::string& name, bool follow) override {
        spin(call_us_);
        return sys::Fs::statx_at(dir, name, follow);
    }
    Result<file::Fd> create_at(int dir, const std::string& name, mode_t mode) override {
        spin(call_us_);
        return sys::Fs::create_at(dir, name, mode);
    }
    Status make_dir_at(int dir, const std::string& name, mode_t mode) override {
        spin(call_us_);
        return sys::Fs::make_dir_at(dir, name, mode);
    }
    Status unlink_at(int dir, const std::string& name, int flags) override {
        spin(call_us_);
        return sys::Fs::unlink_at(dir, name, flags);
    }
    Status rename_at(int from_dir, const std::string& from, int to_dir, const std::string& to,
                     unsigned flags) override {
        spin(call_us_);
        if (flags != 0) return fail_errno(EINVAL);
        return sys::Fs::rename_at(from_dir, from, to_dir, to, 0);
    }

private:
    int call_us_;
};

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Whether some regular file below `root` holds exactly `text`.
bool found(const std::string& root, const std::string& text) {
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        if (e.is_regular_file() && !e.is_symlink() && read_all(e.path().string()) == text) return true;
    }
    return false;
}

struct Figures {
    int tries = 0, went_through = 0, saves = 0, saves_lost = 0;
};

// One race: `act` runs while another thread, after a random pause, saves
// under `name`.
template <class Act>
void race(Figures& f, const std::string& root, const std::string& name, std::mt19937& rng, Act act) {
    std::atomic<bool> go{false};
    const int pause = std::uniform_int_distribution<int>(0, 150)(rng);
    const std::string text = name + " as saved";
    bool saved = false;
    std::thread saver([&] {
        while (!go.load()) {
        }
        spin(pause);
        const std::string beside = name + ".saving";
        write(beside, text);
        saved = ::rename(beside.c_str(), name.c_str()) == 0;
    });
    go = true;
    const bool ok = act();
    saver.join();
    ++f.tries;
    f.went_through += ok;
    f.saves += saved;
    if (saved && !found(root, text)) ++f.saves_lost;
}

}  // namespace

int main(int argc, char** argv) {
    const int tries = argc > 1 ? std::atoi(argv[1]) : 500;
    const int call_us = argc > 2 ? std::atoi(argv[2]) : 20;
    char tmpl[] = "/tmp/noreplace-race-XXXXXX";
    if (!::mkdtemp(tmpl)) return 2;
    const std::string root = tmpl;
    NoFlags fs(call_us);
    std::mt19937 rng(7);
    Figures put_back, move;
    for (int i = 0; i < tries; ++i) {
        const std::string home = root + "/h" + std::to_string(i);
        std::filesystem::create_directories(home + "/.local/share");
        std::filesystem::create_directories(home + "/docs");
        sys::TrashEnv env{home, home + "/.local/share", ::getuid(), &sys::local_now, &fs};

        // Put back: the other program saves under the original name.
        const std::string back = home + "/docs/back";
        const std::string back_text = "item to put back " + std::to_string(i);
        write(back, back_text);
        auto trashed = sys::move_to_trash(back, env);
        if (!trashed) {
            std::fprintf(stderr, "setup: %s\n", trashed.error().c_str());
            return 2;
        }
        race(put_back, home, back, rng,
             [&] { return sys::put_back(*trashed, back, env).has_value(); });

        // Move: the other program saves over the item being moved.
        const std::string moved = home + "/docs/moved";
        const std::string moved_text = "item to move " + std::to_string(i);
        write(moved, moved_text);
        race(move, home, moved, rng,
             [&] { return sys::move_to_trash(moved, env).has_value(); });
        std::filesystem::remove_all(home);
    }
    std::filesystem::remove_all(root);

    auto row = [](const char* what, int a, int b) { std::printf("%-46s %10d %10d\n", what, a, b); };
    std::printf("%-46s %10s %10s\n", "", "put back", "move");
    row("tries", put_back.tries, move.tries);
    row("went through", put_back.went_through, move.went_through);
    row("saves made by the other program", put_back.saves, move.saves);
    row("saves of the other program lost", put_back.saves_lost, move.saves_lost);
    return put_back.saves_lost + move.saves_lost > 0 ? 1 : 0;
}
