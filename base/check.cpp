#include "base/check.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

void invariant_broken(const std::source_location& where) {
    // One write, no stream: the process may be in any state.
    std::string line = "kestrane: broken invariant at ";
    line += where.file_name();
    line += ':';
    line += std::to_string(where.line());
    line += " in ";
    line += where.function_name();
    line += '\n';
    (void)!::write(2, line.data(), line.size());
    std::abort();
}
