#include <memory>
#include <type_traits>

#include "cli/commands.h"
#include "cli/output.h"
#include "system/folders.h"

namespace kestrane {

namespace {

// `done` gets what the command did that stays done whatever becomes of its
// output; it stays empty for commands that change nothing.
int run(const std::vector<std::string>& args, const Env& env, std::ostream& out, std::ostream& err, std::string& done) {
    Parsed parsed = parse_args(args, out, err);
    if (!parsed.cmd) return parsed.exit_status;
    return std::visit(
        [&](const auto& a) -> int {
            using T = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<T, ScanArgs>) return run_scan(a, env, out, err);
            else if constexpr (std::is_same_v<T, FactsArgs>) return run_facts(env, out, err);
            else if constexpr (std::is_same_v<T, FindArgs>) return run_find(a, env, out, err);
            else if constexpr (std::is_same_v<T, SearchArgs>) return run_search(a, env, out, err);
            else if constexpr (std::is_same_v<T, AppsArgs>) return run_apps(env, out, err);
            else if constexpr (std::is_same_v<T, TrashArgs>) return run_trash(a, env, out, err, done);
            else if constexpr (std::is_same_v<T, PutBackArgs>) return run_put_back(a, env, out, err);
            else return run_ls(a, env, out, err);
        },
        *parsed.cmd);
}

}  // namespace

Env Env::current(bool stderr_is_terminal) {
    const sys::Folders folders = sys::Folders::current();
    return Env{folders.home, sys::TrashEnv::of(folders), std::make_shared<PortableReader>(), stderr_is_terminal};
}

int main(const std::vector<std::string>& args, const Env& env, std::ostream& out, std::ostream& err) {
    std::string done;
    int status = run(args, env, out, err, done);
    // Output that did not reach its destination is no success, whatever the
    // command did; but what it did is said, so that a script does not take
    // an item already in the Trash for one that never moved.
    if (auto e = write_error(out)) {
        err << "kestrane: " << (done.empty() ? "" : done + ", but ") << "could not write the output: " << e->text()
            << "\n";
        return 1;
    }
    return status;
}

}  // namespace kestrane
