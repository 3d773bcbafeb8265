/*
 * Gives the search overload that takes no environment a fixed answer: an error line naming it, and
 * exit status 1.
 */
#include "cli/commands.h"

namespace kestrane {

namespace {

int not_yet(std::ostream& err, const char* name) {
    err << "kestrane: " << name << " is not available yet\n";
    return 1;
}

}  // namespace

int run_search(const SearchArgs&, std::ostream&, std::ostream& err) { return not_yet(err, "search"); }

}  // namespace kestrane
