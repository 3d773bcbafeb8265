#pragma once
// The benchmarks read their trees with the parallel scan, as the programs do.

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "engine/portable.h"
#include "engine/scan.h"

inline Tree scan_or_exit(const std::string& root) {
    auto tree = scan::scan(root, std::make_shared<PortableReader>(), ScanOptions::defaults());
    if (!tree) {
        std::fprintf(stderr, "could not scan %s: %s\n", root.c_str(), tree.error().text().c_str());
        std::exit(1);
    }
    return std::move(*tree);
}
