// The theme choice and settings.json.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <nlohmann/json.hpp>

#include "app/kit/theme.h"
#include "base/file.h"
#include "base/paths.h"

namespace theme {

namespace {

constexpr std::string_view NAMES[] = {"system", "graphite", "light", "black"};
constexpr size_t SETTINGS_CAP = 1u << 20;

// Creates the folder and every missing ancestor. The data folder holds what
// the user scanned and moved, so new folders are private to the user.
void make_private_dirs(const std::string& path) {
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            const std::string prefix = path.substr(0, i);
            if (prefix.empty() || prefix.back() == '/') continue;
            ::mkdir(prefix.c_str(), 0700);  // an existing folder, or a failure, is for the write to find out
        }
    }
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

}  // namespace

std::string_view Choice::name() const { return value <= Black ? NAMES[value] : NAMES[System]; }

unsigned Choice::palette(Scheme desktop) const {
    switch (value) {
        case Graphite: return 0;
        case Light: return 1;
        case Black: return 2;
        case System: break;
    }
    return desktop == Scheme::Light ? 1 : 0;
}

Choice Choice::parse(std::string_view settings_json) {
    // A byte order mark is not white space; the JSON library would skip it.
    if (settings_json.starts_with("\xEF\xBB\xBF")) return {};
    nlohmann::json doc;
    try {
        // Strict: exactly one JSON value, white space around it allowed.
        doc = nlohmann::json::parse(settings_json, nullptr, /*allow_exceptions=*/false);
    } catch (...) {
        return {};
    }
    if (!doc.is_object()) return {};
    const auto it = doc.find("theme");
    if (it == doc.end() || !it->is_string()) return {};
    const std::string& name = it->get_ref<const std::string&>();
    for (uint8_t v = Graphite; v <= Black; ++v) {
        if (name == NAMES[v]) return Choice{static_cast<Value>(v)};
    }
    return {};
}

std::string Choice::json() const {
    std::string out = "{\"theme\":\"";
    out += name();
    out += "\"}";
    return out;
}

Choice Choice::load(const std::string& data_dir) {
    Result<std::string> text = file::read_small(paths::join(data_dir, "settings.json"), SETTINGS_CAP);
    return parse(text ? std::string_view(*text) : std::string_view());
}

void Choice::save(const std::string& data_dir) const {
    make_private_dirs(data_dir);
    const std::string path = paths::join(data_dir, "settings.json");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return;
    file::Fd owned(fd);
    write_all(fd, json());
}

}  // namespace theme
