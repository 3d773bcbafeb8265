#pragma once
// The subcommands of `kestrane`. Each writes to out and err and returns the
// process's exit status, so tests run them in-process.

#include <ostream>

#include "cli/args.h"

namespace kestrane {

int run_scan(const ScanArgs& args, std::ostream& out, std::ostream& err, bool stderr_is_terminal);
int run_facts(std::ostream& out, std::ostream& err);
int run_find(const FindArgs& args, std::ostream& out, std::ostream& err);
int run_search(const SearchArgs& args, std::ostream& out, std::ostream& err);
int run_apps(std::ostream& out, std::ostream& err);
int run_trash(const TrashArgs& args, std::ostream& out, std::ostream& err);
int run_put_back(const PutBackArgs& args, std::ostream& out, std::ostream& err);
int run_ls(const LsArgs& args, std::ostream& out, std::ostream& err);

// Parses the arguments and runs the subcommand.
int main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool stderr_is_terminal);

}  // namespace kestrane
