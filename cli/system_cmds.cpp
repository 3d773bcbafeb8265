// The subcommands that only ask the system layer: facts, apps, trash and
// put-back.

#include <cerrno>
#include <string_view>
#include <vector>

#include "base/numbers.h"
#include "base/paths.h"
#include "base/text.h"
#include "cli/commands.h"
#include "cli/output.h"
#include "cli/swap.h"
#include "system/apps.h"
#include "system/processes.h"
#include "system/trash.h"

namespace kestrane {

int run_facts(const Env& env, std::ostream& out, std::ostream&) {
    std::string home_text = home(env.home);
    if (auto v = sys::volume_facts(home_text)) {
        uint64_t purgeable = v->available > v->free ? v->available - v->free : 0;
        out << "Data volume: " << bytes(v->total) << " total, " << bytes(v->used) << " used, " << bytes(v->free)
            << " free, " << bytes(v->available) << " available with purgeable (" << bytes(purgeable)
            << " purgeable)\n";
    }
    if (auto swap = sys::swap_usage()) out << "Swap: " << bytes(swap->first) << " of " << bytes(swap->second) << "\n";
    out << "Local snapshots: 0\n";
    out << "Full Disk Access: true\n";
    std::vector<sys::DeletedOpen> held = sys::deleted_but_open();
    uint64_t sum = 0;
    for (const sys::DeletedOpen& d : held)
        sum = numbers::add_sat(sum, d.size);
    out << "Deleted but still open: " << bytes(sum) << " in " << held.size() << " files\n";
    for (size_t k = 0; k < held.size() && k < 20; ++k)
        out << "  " << pad_left(bytes(held[k].size), 10) << "  " << held[k].process << "  " << held[k].path << "\n";
    return 0;
}

int run_apps(const Env& env, std::ostream& out, std::ostream&) {
    std::vector<std::string> running = sys::running_app_paths();
    for (const sys::AppInfo& app : sys::installed_apps(home(env.home))) {
        bool is_running = false;
        for (const std::string& p : running)
            if (paths::same(p, app.path)) is_running = true;
        out << pad_right(app.name, 34) << " " << pad_right(app.id, 44) << " " << pad_right(app.extra, 12) << " "
            << (is_running ? "running" : "") << "\n";
    }
    return 0;
}

int run_trash(const TrashArgs& args, const Env& env, std::ostream& out, std::ostream& err, std::string& done) {
    // Links on the way to the item are the user's own: followed here, once,
    // so the move itself follows none.
    auto moved = sys::move_to_trash(sys::with_resolved_parent(args.path), env.trash);
    if (!moved) {
        err << "kestrane: " << moved.error() << "\n";
        return 1;
    }
    done = "moved " + text::lossy_utf8(args.path) + " to the Trash as " + text::lossy_utf8(*moved);
    out << text::lossy_utf8(*moved) << "\n";
    return 0;
}

namespace {

// The original with the longest leading part of its folder that exists
// resolved, links followed: those links are the user's own, named as typed.
// The folders after it are missing, and put back makes them without
// following any link. Unchanged when nothing of the folder resolves.
std::string with_existing_folders_resolved(const std::string& original) {
    std::string_view name = paths::last_component(original);
    if (name.empty() || name == "." || name == "..") return original;
    std::string_view folder = paths::parent(original);
    if (folder.empty()) folder = ".";
    std::vector<std::string_view> missing;  // nearest the name first
    while (true) {
        Result<std::string> real = paths::resolve(folder);
        if (real) {
            std::string out = std::move(*real);
            for (auto part = missing.rbegin(); part != missing.rend(); ++part) out = paths::join(out, *part);
            return paths::join(out, name);
        }
        if (real.error().code != ENOENT) return original;
        std::string_view up = paths::parent(folder);
        missing.push_back(paths::last_component(folder));
        if (up.empty()) {
            if (folder.starts_with('/') || folder == ".") return original;
            up = ".";
        }
        folder = up;
    }
}

}  // namespace

int run_put_back(const PutBackArgs& args, const Env& env, std::ostream&, std::ostream& err) {
    const std::string original = with_existing_folders_resolved(args.original);
    auto back = sys::put_back(args.trashed, original, env.trash);
    if (!back) {
        err << "kestrane: " << back.error().text << "\n";
        return 1;
    }
    // The item is back, and a name the user did not give it (a second name,
    // its record) may be left: named, with what removes it.
    if (const std::string note = back->note(); !note.empty())
        err << "kestrane: " << text::lossy_utf8(original) << " is back; " << note << "\n";
    return 0;
}

}  // namespace kestrane
