#pragma once
// Paths are byte strings. These helpers follow the system's own rules rather
// than std::filesystem's: no normalisation beyond what each one states.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace paths {

// dir + "/" + name, without doubling the "/" when dir already ends with one.
// An empty dir gives "/" + name.
std::string join(std::string_view dir, std::string_view name);

// The last component, ignoring trailing "/": "/a/b/" gives "b", "/" gives "".
std::string_view last_component(std::string_view path);

// Everything before the last component, without the trailing "/" (but "/" for
// a child of the root): "/a/b" gives "/a", "/a" gives "/", "a" gives "",
// "/" gives "".
std::string_view parent(std::string_view path);

// Three-way comparison component by component: "/a/b" < "/a-b", "/a//b" == "/a/b",
// "/a/." == "/a", and an absolute path sorts before a relative one.
int compare(std::string_view a, std::string_view b);
inline bool less(std::string_view a, std::string_view b) { return compare(a, b) < 0; }
inline bool same(std::string_view a, std::string_view b) { return compare(a, b) == 0; }

// Sorts stably by components and drops entries equal to their predecessor.
void sort_unique(std::vector<std::string>& list);

// True when path is base itself or lies below it, by components.
bool within(std::string_view path, std::string_view base);

// The canonical absolute path of an existing path (every symbolic link
// followed, no "." or ".." left), or why it cannot be resolved (a path
// holding a NUL byte is invalid input).
Result<std::string> resolve(std::string_view path);
// resolve(path), or path as given when it cannot be resolved.
std::string resolved_or_given(std::string_view path);

}  // namespace paths
