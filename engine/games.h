#pragma once
// Installed games, found from the launcher's own text files, so that the
// catalogue's game rule can claim each install folder. The games of the last
// rule run are remembered process-wide for the views to show and to link to.
//
// Steam's files are user-controlled: they are read through the bounded,
// non-blocking reader, and the parsers below are pure functions over text.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct Game {
    std::optional<int64_t> last_played;  // seconds since 1970, only when above 0
    std::string appid;                   // as the manifest writes it
    std::string name;
    std::string folder;                  // library/steamapps/common/installdir
    uint8_t launcher = 0;                // games::STEAM or games::EPIC

    // The link that opens the launcher at this game's uninstall page. The app
    // id is percent-encoded (every byte outside [A-Za-z0-9._~-]), since the
    // link is handed to xdg-open.
    std::string uninstall_link() const;
};

namespace games {

inline constexpr uint8_t STEAM = 0;
inline constexpr uint8_t EPIC = 1;  // no discovery here produces it

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The games of both Steam roots (home/.local/share/Steam, then
// home/.steam/steam), library by library; a library reached twice by an equal
// path (component by component) is read once. Nothing here fails: what cannot
// be read yields fewer games.
std::vector<Game> installed(std::string_view home);

// root first, then each "path" of root/steamapps/libraryfolders.vdf not equal
// to one already listed. Paths holding a NUL byte are passed over.
std::vector<std::string> steam_libraries(std::string_view root);

// The games of the app manifests (appmanifest_*.acf) in library/steamapps,
// in listing order.
std::vector<Game> steam_games_in(std::string_view library);

// Every (key, value) pair of VDF text, of all nesting levels, in file order.
// Keys are lower-cased; a block's name starts no pair.
Pairs vdf_pairs(std::string_view text);

// The game one manifest describes, or none when its app id or install folder
// is missing or unsafe ("", "..", holding "/", "\" or a NUL byte).
std::optional<Game> from_manifest(std::string_view text, std::string_view library);

// A "lastplayed" value: an optional sign and decimal digits that fit a signed
// 64-bit number; kept only when above 0.
std::optional<int64_t> read_last_played(std::string_view value);

// True for a file name of the form appmanifest_<id>.acf.
bool is_manifest_name(std::string_view name);

// Replaces the remembered games; a later game with an equal folder replaces
// an earlier one. An empty list clears them.
void remember(std::span<const Game> games);

// A copy of the remembered game whose folder equals path, component by
// component ("/x//y/" equals "/x/y"); nothing is resolved on disk.
std::optional<Game> about(std::string_view path);

}  // namespace games
