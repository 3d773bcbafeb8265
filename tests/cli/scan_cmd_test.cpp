// The scan command run in-process: the figures its report derives from the tree.

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "cli/commands.h"
#include "tests/cli/in_process.h"
#include "tests/support/fixtures.h"

using testing_support::TempDir;

namespace {

// "8.19 KB" and the like back to bytes, as closely as the three figures allow.
double parse_bytes(const std::string& number, const std::string& unit) {
    static const std::map<std::string, double> UNITS = {
        {"bytes", 1}, {"KB", 1e3}, {"MB", 1e6}, {"GB", 1e9}, {"TB", 1e12}, {"PB", 1e15}};
    auto u = UNITS.find(unit);
    if (u == UNITS.end()) {
        ADD_FAILURE() << "unit " << unit;
        return 0;
    }
    return std::stod(number) * u->second;
}

}  // namespace

TEST(ScanCommand, TheTreeItselfIsWhatItsStorageCommitted) {
    struct Case {
        const char* name;
        int entries;
    } cases[] = {{"two entries", 2}, {"three thousand entries", 3000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        uint64_t used = dir.path().size() + 64;  // the root's name and node
        for (int i = 0; i < c.entries; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "f%04d", i);
            dir.write(name, "x");
            used += 64 + 5;
        }
        kestrane::ScanArgs args;
        args.root = dir.path();
        args.top = 0;
        std::ostringstream out, err;
        testing_support::Home home;
        ASSERT_EQ(kestrane::run_scan(args, cli_test::env_of(home), out, err), 0) << err.str();
        std::smatch m;
        const std::string text = out.str();
        ASSERT_TRUE(std::regex_search(text, m, std::regex(R"(; the tree itself ([0-9.]+) ([A-Za-z]+)\)\n)"))) << text;
        const double figure = parse_bytes(m[1], m[2]);
        EXPECT_LT(figure, 1e6) << text;
        EXPECT_GE(figure, static_cast<double>(used) * 0.99) << text;
        // A page or two is the least a store commits; past that, at most twice what it holds.
        if (c.entries > 1000) {
            EXPECT_LE(figure, 2.0 * static_cast<double>(used)) << text;
        }
    }
}
