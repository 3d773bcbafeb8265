#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "cli/commands.h"

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    std::vector<std::string> args(argv, argv + argc);
    int status = kestrane::main(args, std::cout, std::cerr, ::isatty(2) == 1);
    std::cout.flush();
    return status;
}
