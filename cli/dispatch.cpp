#include <type_traits>

#include "cli/commands.h"
#include "cli/output.h"

namespace kestrane {

namespace {

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool stderr_is_terminal) {
    Parsed parsed = parse_args(args, out, err);
    if (!parsed.cmd) return parsed.exit_status;
    return std::visit(
        [&](const auto& a) -> int {
            using T = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<T, ScanArgs>) return run_scan(a, out, err, stderr_is_terminal);
            else if constexpr (std::is_same_v<T, FactsArgs>) return run_facts(out, err);
            else if constexpr (std::is_same_v<T, FindArgs>) return run_find(a, out, err);
            else if constexpr (std::is_same_v<T, SearchArgs>) return run_search(a, out, err);
            else if constexpr (std::is_same_v<T, AppsArgs>) return run_apps(out, err);
            else if constexpr (std::is_same_v<T, TrashArgs>) return run_trash(a, out, err);
            else if constexpr (std::is_same_v<T, PutBackArgs>) return run_put_back(a, out, err);
            else return run_ls(a, out, err);
        },
        *parsed.cmd);
}

}  // namespace

int main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool stderr_is_terminal) {
    int status = run(args, out, err, stderr_is_terminal);
    // Output that did not reach its destination is no success, whatever the
    // command did.
    if (auto e = write_error(out)) {
        err << "kestrane: could not write the output: " << e->text() << "\n";
        return 1;
    }
    return status;
}

}  // namespace kestrane
