#include "engine/games.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <map>
#include <memory>
#include <mutex>

#include "base/file.h"
#include "base/paths.h"
#include "base/text.h"

namespace {

// Reads a file that the launcher or the user wrote; none when it is missing,
// not a small regular file (a FIFO never blocks), or not UTF-8.
std::optional<std::string> read_text_at(int dirfd, const std::string& name) {
    auto bytes = file::read_small_at(dirfd, name);
    if (!bytes || !text::valid_utf8(*bytes)) return std::nullopt;
    return std::move(*bytes);
}

const std::string* first_value(const games::Pairs& pairs, std::string_view key) {
    for (const auto& [k, v] : pairs)
        if (k == key) return &v;
    return nullptr;
}

bool is_folder(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void append_unless_listed(std::vector<std::string>& list, std::string path) {
    for (const std::string& p : list)
        if (paths::same(p, path)) return;
    list.push_back(std::move(path));
}

// Path keys equal by components, so "/x//y/" finds the game kept at "/x/y".
struct PathLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return paths::less(a, b); }
};

// The games of the last rule run. Nothing under the lock unwinds (a failure
// there ends the process), so no holder can leave it broken, and the quiet
// give-up that a broken lock would call for has no case to handle.
struct Known {
    std::mutex lock;
    std::map<std::string, Game, PathLess> games;
};

// Created empty on first use and never destroyed: a scan thread that nothing
// waits for may still be matching rules while the process exits and its
// static objects are torn down.
Known& known() {
    static Known& KNOWN = *new Known;
    return KNOWN;
}

}  // namespace

std::string Game::uninstall_link() const {
    if (launcher == games::EPIC) return "com.epicgames.launcher://apps";
    return "steam://uninstall/" + text::percent_encode(appid);
}

namespace games {

Pairs vdf_pairs(std::string_view text) {
    struct Token {
        bool is_string;
        std::string value;
    };
    std::vector<Token> tokens;
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == '{' || c == '}') {
            tokens.push_back({false, {}});
            ++i;
        } else if (c == '"') {
            std::string value;
            ++i;
            while (i < text.size() && text[i] != '"') {
                if (text[i] == '\\') {
                    ++i;  // a backslash at the very end ends the string
                    if (i == text.size()) break;
                }
                value.push_back(text[i]);
                ++i;
            }
            ++i;  // the closing quote, when there is one
            tokens.push_back({true, std::move(value)});
        } else {
            ++i;  // white space and unquoted words carry nothing
        }
    }
    Pairs pairs;
    for (size_t t = 0; t < tokens.size();) {
        if (t + 1 < tokens.size() && tokens[t].is_string && tokens[t + 1].is_string) {
            pairs.emplace_back(text::lower(tokens[t].value), std::move(tokens[t + 1].value));
            t += 2;
        } else {
            t += 1;
        }
    }
    return pairs;
}

std::optional<int64_t> read_last_played(std::string_view value) {
    bool negative = false;
    if (!value.empty() && (value.front() == '+' || value.front() == '-')) {
        negative = value.front() == '-';
        value.remove_prefix(1);
    }
    if (value.empty()) return std::nullopt;
    int64_t n = 0;
    for (char c : value) {
        if (c < '0' || c > '9') return std::nullopt;
        // A magnitude past the signed range is no valid time either way.
        if (__builtin_mul_overflow(n, 10, &n) || __builtin_add_overflow(n, c - '0', &n)) return std::nullopt;
    }
    if (negative || n <= 0) return std::nullopt;
    return n;
}

bool is_manifest_name(std::string_view name) {
    return name.size() >= 12 && name.starts_with("appmanifest_") && name.ends_with(".acf");
}

std::optional<Game> from_manifest(std::string_view text, std::string_view library) {
    Pairs pairs = vdf_pairs(text);
    const std::string* appid = first_value(pairs, "appid");
    const std::string* installdir = first_value(pairs, "installdir");
    if (!appid || !installdir) return std::nullopt;
    const std::string& dir = *installdir;
    if (dir.empty() || dir == ".." || dir.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos)
        return std::nullopt;
    const std::string* name = first_value(pairs, "name");
    const std::string* played = first_value(pairs, "lastplayed");
    Game g;
    g.last_played = played ? read_last_played(*played) : std::nullopt;
    g.appid = *appid;
    g.name = name && !name->empty() ? *name : dir;
    g.folder = paths::join(paths::join(paths::join(library, "steamapps"), "common"), dir);
    g.launcher = STEAM;
    return g;
}

std::vector<std::string> steam_libraries(std::string_view root) {
    std::vector<std::string> result{std::string(root)};
    std::string vdf = paths::join(paths::join(root, "steamapps"), "libraryfolders.vdf");
    auto text = read_text_at(AT_FDCWD, vdf);
    if (!text) return result;
    for (auto& [key, value] : vdf_pairs(*text)) {
        if (key != "path" || value.find('\0') != std::string::npos) continue;
        append_unless_listed(result, std::move(value));
    }
    return result;
}

std::vector<Game> steam_games_in(std::string_view library) {
    std::vector<Game> out;
    std::string apps = paths::join(library, "steamapps");
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(apps.c_str()), ::closedir);
    if (!dir) return out;
    while (const dirent* e = ::readdir(dir.get())) {
        std::string name = e->d_name;
        if (!is_manifest_name(text::lossy_utf8(name))) continue;
        auto text = read_text_at(::dirfd(dir.get()), name);
        if (!text) continue;
        if (auto g = from_manifest(*text, library)) out.push_back(std::move(*g));
    }
    return out;
}

std::vector<Game> installed(std::string_view home) {
    std::vector<std::string> libraries;
    for (std::string_view rel : {".local/share/Steam", ".steam/steam"}) {
        std::string root = paths::join(home, rel);
        if (!is_folder(root)) continue;
        for (std::string& lib : steam_libraries(root)) append_unless_listed(libraries, std::move(lib));
    }
    std::vector<Game> games;
    for (const std::string& lib : libraries)
        for (Game& g : steam_games_in(lib)) games.push_back(std::move(g));
    return games;
}

void remember(std::span<const Game> list) {
    Known& k = known();
    std::lock_guard guard(k.lock);
    k.games.clear();
    for (const Game& g : list) k.games.insert_or_assign(g.folder, g);
}

std::optional<Game> about(std::string_view path) {
    Known& k = known();
    std::lock_guard guard(k.lock);
    auto it = k.games.find(path);
    if (it == k.games.end()) return std::nullopt;
    return it->second;
}

}  // namespace games
