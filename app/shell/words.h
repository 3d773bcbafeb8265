#pragma once
// The words the pages show for findings and scanned places instead of bare
// paths: "Rust build output in shop", "Python version from pyenv (3.11.4)",
// "Home", "~/Downloads". Plain text in, plain text out, nothing drawn and
// nothing kept; the wording table is the caller's to apply. Functions that
// need the home folder read it afresh on every call.

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/rules.h"

namespace model {
struct Analysis;
}

namespace app {

// The title of the item at path: its own name without a rule; with one, the
// rule's title, in one of its forms (with the project, the name, the web
// cache's app and kind, the history's project folder).
std::string title_for(std::string_view path, const Rule* rule);

// title_for of node's path in the analysis with rule `rule` of the catalogue.
// A rule index of rules::RULE_COUNT or more is a bug and ends the program.
std::string item_title(const model::Analysis& analysis, size_t rule, uint32_t node);

// The project a build folder belongs to, from its parent's visible folder
// names: "shop", or "shop › web" when the last one is a generic word such as
// "web" or "src". Empty when no folder name is left.
std::string project_name(std::string_view path);

// The application's word for the folder it keeps its data in ("Code" reads
// "VS Code"); any other name comes back as it is.
std::string support_app(std::string_view owner);

// A scanned place as the pages name it: "Home", "This computer", the path
// with home as "~" when it is short, else its last name.
std::string place_name(std::string_view path);

// The text with a leading home folder written "~" ("Home" for the home
// folder itself). Only a whole leading folder is replaced: with home
// /home/ann, /home/annex stays as it is. A home of "/" (or none) is never
// replaced.
std::string tilde(std::string_view text);

// "1 item", "0 items", "12,345 items".
std::string items(uint64_t n);

}  // namespace app
