#include "cli/commands.h"

namespace kestrane {

namespace {

int not_yet(std::ostream& err, const char* name) {
    err << "kestrane: " << name << " is not available yet\n";
    return 1;
}

}  // namespace

int run_facts(std::ostream&, std::ostream& err) { return not_yet(err, "facts"); }
int run_find(const FindArgs&, std::ostream&, std::ostream& err) { return not_yet(err, "find"); }
int run_search(const SearchArgs&, std::ostream&, std::ostream& err) { return not_yet(err, "search"); }
int run_apps(std::ostream&, std::ostream& err) { return not_yet(err, "apps"); }
int run_trash(const TrashArgs&, std::ostream&, std::ostream& err) { return not_yet(err, "trash"); }
int run_put_back(const PutBackArgs&, std::ostream&, std::ostream& err) { return not_yet(err, "put-back"); }

}  // namespace kestrane
