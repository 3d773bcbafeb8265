#pragma once
// Plan entries of paths that exist, for tests of the plan and the move.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstddef>
#include <optional>
#include <string>

#include "app/model/reclaim.h"
#include "engine/tree.h"

namespace testing_support {

// The plan entry of an existing path, as a scan would have made it.
inline model::PlanItem planned(const std::string& path, std::optional<size_t> rule = std::nullopt) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    model::PlanItem item;
    item.rule = rule;
    item.path = path;
    item.name = path.substr(path.rfind('/') + 1);
    item.alloc = 4096;
    item.reclaim = 4000;
    item.mtime = st.st_mtime;
    item.kind = kind::of_mode(st.st_mode);
    item.note_identity();
    return item;
}

}  // namespace testing_support
