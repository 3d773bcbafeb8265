// The theme choice and settings.json.

#include <nlohmann/json.hpp>

#include "app/kit/theme.h"
#include "base/file.h"
#include "base/paths.h"
#include "system/save.h"

namespace theme {

namespace {

constexpr std::string_view NAMES[] = {"system", "graphite", "light", "black"};
constexpr const char* SETTINGS = "settings.json";
constexpr size_t SETTINGS_CAP = 1u << 20;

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
    // Nor is a NUL byte, which no JSON text holds: the library would take it
    // for the end of the text and never look at what follows.
    if (settings_json.find('\0') != std::string_view::npos) return {};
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
    Result<std::string> text = file::read_small(paths::join(data_dir, SETTINGS), SETTINGS_CAP);
    return parse(text ? std::string_view(*text) : std::string_view());
}

void Choice::save(const std::string& data_dir) const { (void)sys::write_replacing(data_dir, SETTINGS, json()); }

}  // namespace theme
