// A neighbour swapped in right before the move: for each try a folder holds
// the planned item "item" and its neighbour "other" (the same modification
// time), a thread trades the two names (renameat2 RENAME_EXCHANGE) as fast
// as it can, and a plan of the one item is moved to a private Trash. Counts
// what went to the Trash and what the receipts say, first for files, then
// for folders (whose check compares no times). Exits 1 when any neighbour
// was moved and left in the Trash under a line that claims the planned item.
//
//   trash_race_bench [TRIES]    default 2000 tries of each

#include <fcntl.h>
#include <linux/fs.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/model/reclaim.h"
#include "engine/tree.h"
#include "system/trash.h"

namespace {

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A file holding `text`, or a folder holding a file "mark" that does.
void make_item(const std::string& path, const std::string& text, bool folder) {
    if (folder) {
        std::filesystem::create_directory(path);
        std::ofstream(path + "/mark", std::ios::binary) << text;
    } else {
        std::ofstream(path, std::ios::binary) << text;
    }
    struct timespec times[2] = {{1'700'000'000, 0}, {1'700'000'000, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

std::string text_of(const std::string& path) {
    return std::filesystem::is_directory(path) ? read_all(path + "/mark") : read_all(path);
}

model::PlanItem plan_of(const std::string& path, bool folder) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    model::PlanItem p;
    p.path = path;
    p.name = "item";
    p.alloc = 4096;
    p.reclaim = 4096;
    p.mtime = st.st_mtime;
    p.kind = folder ? kind::FOLDER : kind::FILE;
    p.note_identity();  // as the application plans it
    return p;
}

struct Figures {
    long swaps = 0;
    int moved = 0, stayed = 0, claimed_wrong = 0, extra_lines = 0;
    int planned_in_trash = 0, neighbours_in_trash = 0;
};

Figures race(const std::string& root, int tries, bool folder) {
    const std::string home = root + (folder ? "/folders" : "/files");
    std::filesystem::create_directories(home + "/.local/share");
    sys::TrashEnv env{home, home + "/.local/share", ::getuid(), &sys::local_now, &sys::Fs::real()};
    const std::string files = home + "/.local/share/Trash/files";
    Figures f;
    for (int i = 0; i < tries; ++i) {
        const std::string dir = home + "/race/t" + std::to_string(i);
        std::filesystem::create_directories(dir);
        make_item(dir + "/item", "planned", folder);
        make_item(dir + "/other", "neighbour", folder);
        const std::vector<model::PlanItem> plan = {plan_of(dir + "/item", folder)};

        std::atomic<bool> stop{false};
        std::atomic<long> made{0};
        const std::string a = dir + "/item", b = dir + "/other";
        std::thread swapper([&] {
            while (!stop.load())
                if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) ++made;
        });
        while (made.load() == 0) std::this_thread::yield();  // the race is on before the move starts
        model::Receipt r = model::move_plan(plan, "race", env, {});
        stop = true;
        swapper.join();
        f.swaps += made.load();

        const model::ReceiptItem& line = r.items.at(0);
        if (line.outcome == model::MOVED) {
            ++f.moved;
            if (text_of(*line.trashed) != "planned") ++f.claimed_wrong;
        } else {
            ++f.stayed;
        }
        f.extra_lines += static_cast<int>(r.items.size()) - 1;
    }
    if (std::filesystem::exists(files)) {
        for (const auto& e : std::filesystem::directory_iterator(files)) {
            if (text_of(e.path().string()) == "planned") ++f.planned_in_trash;
            else ++f.neighbours_in_trash;
        }
    }
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    const int tries = argc > 1 ? std::atoi(argv[1]) : 2000;
    char tmpl[] = "/tmp/trash-race-XXXXXX";
    if (!::mkdtemp(tmpl)) return 2;
    const std::string root = tmpl;
    const Figures files = race(root, tries, false);
    const Figures folders = race(root, tries, true);
    std::filesystem::remove_all(root);

    auto row = [](const char* what, long a, long b) { std::printf("%-44s %10ld %10ld\n", what, a, b); };
    std::printf("%-44s %10s %10s\n", "", "files", "folders");
    row("tries", tries, tries);
    row("swaps made by the other thread", files.swaps, folders.swaps);
    row("receipt: moved", files.moved, folders.moved);
    row("receipt: stayed", files.stayed, folders.stayed);
    row("receipt: lines for what moved instead", files.extra_lines, folders.extra_lines);
    row("planned items in the Trash", files.planned_in_trash, folders.planned_in_trash);
    row("neighbours in the Trash (wrong item moved)", files.neighbours_in_trash, folders.neighbours_in_trash);
    row("\"moved\" lines naming a neighbour", files.claimed_wrong, folders.claimed_wrong);
    bool ok = true;
    for (const Figures& f : {files, folders})
        ok = ok && f.claimed_wrong == 0 && f.neighbours_in_trash == f.extra_lines;
    return ok ? 0 : 1;
}
