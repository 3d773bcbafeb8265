#pragma once
// Running `kestrane` in-process through its own entry point, with an
// environment of the test's: a home of its own, and a reader that serves the
// folders below a real root from a table.

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "engine/portable.h"
#include "tests/support/fake_reader.h"
#include "tests/support/home.h"

namespace cli_test {

struct Ran {
    int status = -1;
    std::string out;
    std::string err;
};

// The tool's environment for a home: its folders, its Trash (with the fixed
// deletion date), the given reader (the portable one unless given) and no
// terminal.
inline kestrane::Env env_of(const testing_support::Home& home, SharedReader reader = nullptr) {
    return kestrane::Env{home.home(), home.env(), reader ? std::move(reader) : std::make_shared<PortableReader>(),
                         false};
}

// Runs the words after the program's name.
inline Ran run(const kestrane::Env& env, std::vector<std::string> args) {
    args.insert(args.begin(), "kestrane");
    std::ostringstream out, err;
    Ran r;
    r.status = kestrane::main(args, env, out, err);
    r.out = out.str();
    r.err = err.str();
    return r;
}

}  // namespace cli_test
