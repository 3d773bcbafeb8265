#include <memory>
#include <type_traits>

#include "cli/commands.h"
#include "cli/output.h"
#include "system/folders.h"

namespace kestrane {

namespace {

int run(const std::vector<std::string>& args, const Env& env, std::ostream& out, std::ostream& err) {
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
            else if constexpr (std::is_same_v<T, TrashArgs>) return run_trash(a, env, out, err);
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
    int status = run(args, env, out, err);
    // Output that did not reach its destination is no success, whatever the
    // command did.
    if (auto e = write_error(out)) {
        err << "kestrane: could not write the output: " << e->text() << "\n";
        return 1;
    }
    return status;
}

}  // namespace kestrane
