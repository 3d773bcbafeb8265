// A neighbour swapped in right before the move: for each try a folder holds
// the planned file "item" (content "planned") and its neighbour "other"
// (content "neighbour", the same modification time), a thread trades the
// two names (renameat2 RENAME_EXCHANGE) as fast as it can, and a plan of the
// one item is moved to a private Trash. Counts what went to the Trash and
// what the receipts say. Exits 1 when any neighbour was moved and left in
// the Trash under a line that claims the planned item.
//
//   trash_race_bench [TRIES]    default 2000 tries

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

void write_file(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
    struct timespec times[2] = {{1'700'000'000, 0}, {1'700'000'000, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

model::PlanItem plan_of(const std::string& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    model::PlanItem p;
    p.path = path;
    p.name = "item";
    p.alloc = 4096;
    p.reclaim = 4096;
    p.mtime = st.st_mtime;
    p.kind = kind::FILE;
    p.ident = model::identity_of(path);
    return p;
}

}  // namespace

int main(int argc, char** argv) {
    const int tries = argc > 1 ? std::atoi(argv[1]) : 2000;
    char tmpl[] = "/tmp/trash-race-XXXXXX";
    if (!::mkdtemp(tmpl)) return 2;
    const std::string root = tmpl;
    const std::string home = root + "/home";
    std::filesystem::create_directories(home + "/.local/share");
    sys::TrashEnv env{home, home + "/.local/share", ::getuid(), &sys::local_now, &sys::Fs::real()};
    const std::string files = home + "/.local/share/Trash/files";

    long swaps = 0;
    int moved = 0, stayed = 0, claimed_wrong = 0, extra_lines = 0;
    for (int i = 0; i < tries; ++i) {
        const std::string dir = home + "/race/t" + std::to_string(i);
        std::filesystem::create_directories(dir);
        write_file(dir + "/item", "planned");
        write_file(dir + "/other", "neighbour");
        const std::vector<model::PlanItem> plan = {plan_of(dir + "/item")};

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
        swaps += made.load();

        const model::ReceiptItem& line = r.items.at(0);
        if (line.outcome == model::MOVED) {
            ++moved;
            if (read_all(*line.trashed) != "planned") ++claimed_wrong;
        } else {
            ++stayed;
        }
        extra_lines += static_cast<int>(r.items.size()) - 1;
    }

    int planned_in_trash = 0, neighbours_in_trash = 0;
    for (const auto& e : std::filesystem::directory_iterator(files)) {
        const std::string text = read_all(e.path().string());
        if (text == "planned") ++planned_in_trash;
        else ++neighbours_in_trash;
    }
    std::filesystem::remove_all(root);

    std::printf("%-44s %10d\n", "tries", tries);
    std::printf("%-44s %10ld\n", "swaps made by the other thread", swaps);
    std::printf("%-44s %10d\n", "receipt: moved", moved);
    std::printf("%-44s %10d\n", "receipt: stayed", stayed);
    std::printf("%-44s %10d\n", "receipt: lines for what moved instead", extra_lines);
    std::printf("%-44s %10d\n", "planned files in the Trash", planned_in_trash);
    std::printf("%-44s %10d\n", "neighbours in the Trash (wrong item moved)", neighbours_in_trash);
    std::printf("%-44s %10d\n", "\"moved\" lines naming a neighbour", claimed_wrong);
    return claimed_wrong == 0 && neighbours_in_trash == extra_lines ? 0 : 1;
}
