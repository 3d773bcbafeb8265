/*
 * Reads the arguments and the real environment once, and sends standard output through an
 * FdWriter, so a failed write becomes exit status 1 in kestrane::main.
 */
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/output.h"

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    std::vector<std::string> args(argv, argv + argc);
    kestrane::FdWriter stdout_buffer(1);
    std::ostream out(&stdout_buffer);
    // The only place the tool reads its environment.
    return kestrane::main(args, kestrane::Env::current(::isatty(2) == 1), out, std::cerr);
}
