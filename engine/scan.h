#pragma once
// The parallel scan and the helpers that go with its batches.

#include <string>
#include <string_view>

#include "engine/portable.h"
#include "engine/tree.h"

namespace scan {

// dir, "/" unless dir already ends with one, then name; an empty dir gives
// "/" + name.
std::string join(std::string_view dir, std::string_view name);

}  // namespace scan
