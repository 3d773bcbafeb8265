#include "engine/scan.h"

#include "base/paths.h"

namespace scan {

std::string join(std::string_view dir, std::string_view name) { return paths::join(dir, name); }

}  // namespace scan
