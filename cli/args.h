#pragma once
// The command line of `kestrane`: eight subcommands and their options.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "base/version.h"

namespace kestrane {

struct ScanArgs {
    std::string root;
    std::optional<uint64_t> threads;
    uint64_t top = 10;
    bool portable = false;
    bool cross_volumes = false;
    bool json = false;
};
struct FactsArgs {};
struct FindArgs {
    std::string root;
    uint64_t top = 30;
};
struct SearchArgs {
    std::string root;
    std::string query;
    uint64_t top = 25;
};
struct AppsArgs {};
struct TrashArgs {
    std::string path;
};
struct PutBackArgs {
    std::string trashed;
    std::string original;
};
struct LsArgs {
    std::string dir;
    bool portable = false;
};

using Cmd = std::variant<ScanArgs, FactsArgs, FindArgs, SearchArgs, AppsArgs, TrashArgs, PutBackArgs, LsArgs>;

// Either the command to run, or the exit status of a run that ended in the
// parser: help or version (0, written to out) or a usage error (2, written
// to err).
struct Parsed {
    std::optional<Cmd> cmd;
    int exit_status = 0;
};

Parsed parse_args(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace kestrane
