#pragma once
// The desktop's folder picker, through the XDG desktop portal's file
// chooser on the session bus. It needs no window of its own: the portal
// draws the dialog, and the caller only names the window it belongs to.
//
// The call is synchronous: it returns when the dialog closes. While it
// waits it calls the caller's `idle` every few milliseconds, so that a
// window can keep answering its window manager.
//
// The answer is believed only from the process that owned the portal's
// name when the request went out, and only on the request path that the
// portal returned; any other Response (another program's, or one on
// another path) is ignored. If that process leaves the bus, or the bus
// goes, the wait ends with an error rather than lasting for ever.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/kit/platform.h"

namespace portal {

struct FolderRequest {
    std::string bus_address;  // the session bus; empty when there is none
    std::string parent;       // the window asking: "x11:" and its XID in hexadecimal, or empty
    std::string start;        // the folder the dialog opens at, as bytes
    std::function<void()> idle = {};  // called every few milliseconds while waiting
};

// Shows the picker: the chosen folder's path, none when the user
// cancelled, or why no folder could be chosen (a short phrase: "no desktop
// portal is running").
platform::FolderChoice pick_folder(const FolderRequest& request);

// The path a "file://" URI names, percent-decoded to bytes: only with an
// empty or "localhost" host, and only an absolute path without NUL bytes,
// query or fragment; none otherwise.
std::optional<std::string> path_of_file_uri(std::string_view uri);

// The object path of a portal request made by the connection with this
// unique name (":1.42") under this handle token.
std::string request_path(std::string_view unique_name, std::string_view token);

}  // namespace portal
