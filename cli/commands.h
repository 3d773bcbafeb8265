#pragma once
// The subcommands of `kestrane`. Each writes to out and err and returns the
// process's exit status, so tests run them in-process.

#include <ostream>
#include <string>
#include <vector>

#include "cli/args.h"
#include "engine/portable.h"
#include "system/trash.h"

namespace kestrane {

// What the commands take from the world besides their arguments. The
// program's main reads the real one once (Env::current); tests hand in a
// home and a Trash of their own and a reader that serves a tree from a table.
struct Env {
    std::string home;           // the home folder as given (HOME)
    sys::TrashEnv trash;        // where trash moves items and put-back takes them from
    SharedReader reader;        // lists the folders of scan, find, search and ls
    bool stderr_is_terminal = false;

    static Env current(bool stderr_is_terminal);
};

int run_scan(const ScanArgs& args, const Env& env, std::ostream& out, std::ostream& err);
int run_facts(const Env& env, std::ostream& out, std::ostream& err);
int run_find(const FindArgs& args, const Env& env, std::ostream& out, std::ostream& err);
int run_search(const SearchArgs& args, const Env& env, std::ostream& out, std::ostream& err);
int run_apps(const Env& env, std::ostream& out, std::ostream& err);
// Once the item is in the Trash, `done` says so ("moved A to the Trash as
// B"): the move stays made even when the output then cannot be written.
int run_trash(const TrashArgs& args, const Env& env, std::ostream& out, std::ostream& err, std::string& done);
int run_put_back(const PutBackArgs& args, const Env& env, std::ostream& out, std::ostream& err);
int run_ls(const LsArgs& args, const Env& env, std::ostream& out, std::ostream& err);

// Parses the arguments and runs the subcommand.
int main(const std::vector<std::string>& args, const Env& env, std::ostream& out, std::ostream& err);

}  // namespace kestrane
