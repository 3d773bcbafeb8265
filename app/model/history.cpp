#include "app/model/history.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <span>

#include <nlohmann/json.hpp>

#include "app/model/analysis.h"
#include "base/file.h"
#include "base/paths.h"
#include "base/text.h"
#include "engine/report.h"
#include "system/save.h"

namespace model {

namespace {

using Json = nlohmann::json;

// ---- writing ----

void put_text(std::string& out, std::string_view s) {
    // Invalid UTF-8 never reaches here from our own records; should it, it is
    // replaced rather than failing the save.
    try {
        out += Json(std::string(s)).dump(-1, ' ', false, Json::error_handler_t::replace);
    } catch (const std::exception&) {
        out += "\"\"";
    }
}

void put_key(std::string& out, std::string_view key, bool first = false) {
    if (!first) out += ',';
    out += '"';
    out += key;
    out += "\":";
}

void put_u64(std::string& out, uint64_t v) { out += std::to_string(v); }
void put_i64(std::string& out, int64_t v) { out += std::to_string(v); }
void put_bool(std::string& out, bool v) { out += v ? "true" : "false"; }

void put_f64(std::string& out, double v) {
    // JSON has no spelling for infinities or NaN; a duration that is not a
    // number is written as 0 rather than as a null the reader would refuse.
    if (!std::isfinite(v)) v = 0;
    out += Json(v).dump();
}

void put_optional_text(std::string& out, const std::optional<std::string>& s) {
    if (s)
        put_text(out, *s);
    else
        out += "null";
}

void put_folder(std::string& out, const FolderRecord& f) {
    put_key(out, "path", true);
    put_text(out, f.path);
    put_key(out, "alloc");
    put_u64(out, f.alloc);
    put_key(out, "reclaim");
    put_u64(out, f.reclaim);
}

void put_scan(std::string& out, const ScanRecord& s) {
    put_key(out, "at", true);
    put_i64(out, s.at);
    put_key(out, "root");
    put_text(out, s.root);
    put_key(out, "alloc");
    put_u64(out, s.alloc);
    put_key(out, "reclaim");
    put_u64(out, s.reclaim);
    put_key(out, "items");
    put_u64(out, s.items);
    put_key(out, "seconds");
    put_f64(out, s.seconds);
    put_key(out, "folders");
    out += '[';
    for (size_t i = 0; i < s.folders.size(); ++i) {
        if (i) out += ',';
        out += '{';
        put_folder(out, s.folders[i]);
        out += '}';
    }
    out += ']';
}

void put_item(std::string& out, const ReceiptItem& r) {
    put_key(out, "original", true);
    put_text(out, r.original);
    put_key(out, "trashed");
    put_optional_text(out, r.trashed);
    put_key(out, "reclaim");
    put_u64(out, r.reclaim);
    put_key(out, "alloc");
    put_u64(out, r.alloc);
    put_key(out, "outcome");
    put_text(out, r.outcome);
    put_key(out, "rule");
    put_optional_text(out, r.rule);
    put_key(out, "put_back");
    put_bool(out, r.put_back);
    put_key(out, "ident");
    if (r.ident) {
        out += '[';
        put_u64(out, r.ident->first);
        out += ',';
        put_u64(out, r.ident->second);
        out += ']';
    } else {
        out += "null";
    }
    put_key(out, "evicted");
    put_bool(out, r.evicted);
}

void put_receipt(std::string& out, const Receipt& r) {
    put_key(out, "at", true);
    put_i64(out, r.at);
    put_key(out, "title");
    put_text(out, r.title);
    put_key(out, "items");
    out += '[';
    for (size_t i = 0; i < r.items.size(); ++i) {
        if (i) out += ',';
        out += '{';
        put_item(out, r.items[i]);
        out += '}';
    }
    out += ']';
}

// ---- reading ----

// Builds the document from the parser's events, refusing a key that appears
// twice in one object (the library's own builder would keep the last one)
// and nesting deeper than MAX_JSON_DEPTH, which the format never needs and
// which would otherwise let a small file take gigabytes. Containers are
// filled through a stack of pointers, so nesting costs no recursion.
class StrictBuilder {
public:
    Json root;
    bool duplicate = false;

    bool null() { return place(Json(nullptr)); }
    bool boolean(bool v) { return place(Json(v)); }
    bool number_integer(Json::number_integer_t v) { return place(Json(v)); }
    bool number_unsigned(Json::number_unsigned_t v) { return place(Json(v)); }
    bool number_float(Json::number_float_t v, const Json::string_t&) { return place(Json(v)); }
    bool string(Json::string_t& v) { return place(Json(std::move(v))); }
    bool binary(Json::binary_t&) { return false; }
    bool start_object(size_t) { return open(Json::object()); }
    bool key(Json::string_t& k) {
        key_ = std::move(k);
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(size_t) { return open(Json::array()); }
    bool end_array() { return close(); }
    bool parse_error(size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    std::vector<Json*> stack_;
    std::string key_;

    Json* put(Json v) {
        if (stack_.empty()) {
            root = std::move(v);
            return &root;
        }
        Json& top = *stack_.back();
        if (top.is_array()) {
            auto& items = top.get_ref<Json::array_t&>();
            items.push_back(std::move(v));
            return &items.back();
        }
        auto& fields = top.get_ref<Json::object_t&>();
        auto [it, fresh] = fields.emplace(std::move(key_), std::move(v));
        if (!fresh) {
            duplicate = true;
            return nullptr;
        }
        return &it->second;
    }
    bool place(Json v) { return put(std::move(v)) != nullptr; }
    bool open(Json v) {
        if (stack_.size() >= MAX_JSON_DEPTH) return false;
        Json* p = put(std::move(v));
        if (!p) return false;
        stack_.push_back(p);
        return true;
    }
    bool close() {
        stack_.pop_back();
        return true;
    }
};

bool read_u64(const Json& v, uint64_t& out) {
    if (!v.is_number_unsigned()) return false;
    out = v.get<uint64_t>();
    return true;
}

bool read_i64(const Json& v, int64_t& out) {
    if (v.is_number_integer() && !v.is_number_unsigned()) {
        out = v.get<int64_t>();
        return true;
    }
    if (v.is_number_unsigned()) {
        uint64_t u = v.get<uint64_t>();
        if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return false;
        out = static_cast<int64_t>(u);
        return true;
    }
    return false;
}

bool read_f64(const Json& v, double& out) {
    if (!v.is_number()) return false;
    out = v.get<double>();
    return true;
}

bool read_text(const Json& v, std::string& out) {
    if (!v.is_string()) return false;
    out = v.get_ref<const std::string&>();
    return true;
}

bool read_bool(const Json& v, bool& out) {
    if (!v.is_boolean()) return false;
    out = v.get<bool>();
    return true;
}

bool read_optional_text(const Json& v, std::optional<std::string>& out) {
    if (v.is_null()) {
        out.reset();
        return true;
    }
    std::string s;
    if (!read_text(v, s)) return false;
    out = std::move(s);
    return true;
}

bool read_ident(const Json& v, std::optional<std::pair<uint64_t, uint64_t>>& out) {
    if (v.is_null()) {
        out.reset();
        return true;
    }
    if (!v.is_array() || v.size() != 2) return false;
    std::pair<uint64_t, uint64_t> p;
    if (!read_u64(v[0], p.first) || !read_u64(v[1], p.second)) return false;
    out = p;
    return true;
}

template <class T>
bool read_list(const Json& v, std::vector<T>& out, bool (*one)(const Json&, T&)) {
    if (!v.is_array()) return false;
    out.clear();
    out.reserve(v.size());
    for (const Json& e : v) {
        T t{};
        if (!one(e, t)) return false;
        out.push_back(std::move(t));
    }
    return true;
}

// One key of a record: its name, whether it must be given, and how its value
// is read into the record.
struct Field {
    const char* key;
    bool required;
    std::function<bool(const Json&)> read;
};

// A record as an object (any key order, unknown keys skipped) or as an array
// of its values in key order, holding at least `min_values` of them.
bool read_record(const Json& v, std::span<const Field> fields, size_t min_values) {
    if (v.is_object()) {
        for (const Field& f : fields) {
            auto it = v.find(f.key);
            if (it == v.end()) {
                if (f.required) return false;
                continue;
            }
            if (!f.read(*it)) return false;
        }
        return true;
    }
    if (v.is_array()) {
        if (v.size() < min_values || v.size() > fields.size()) return false;
        for (size_t i = 0; i < v.size(); ++i)
            if (!fields[i].read(v[i])) return false;
        return true;
    }
    return false;
}

bool read_folder(const Json& v, FolderRecord& f) {
    const Field fields[] = {
        {"path", true, [&](const Json& x) { return read_text(x, f.path); }},
        {"alloc", true, [&](const Json& x) { return read_u64(x, f.alloc); }},
        {"reclaim", true, [&](const Json& x) { return read_u64(x, f.reclaim); }},
    };
    return read_record(v, fields, std::size(fields));
}

bool read_scan(const Json& v, ScanRecord& s) {
    const Field fields[] = {
        {"at", true, [&](const Json& x) { return read_i64(x, s.at); }},
        {"root", true, [&](const Json& x) { return read_text(x, s.root); }},
        {"alloc", true, [&](const Json& x) { return read_u64(x, s.alloc); }},
        {"reclaim", true, [&](const Json& x) { return read_u64(x, s.reclaim); }},
        {"items", true, [&](const Json& x) { return read_u64(x, s.items); }},
        {"seconds", true, [&](const Json& x) { return read_f64(x, s.seconds); }},
        {"folders", true, [&](const Json& x) { return read_list(x, s.folders, read_folder); }},
    };
    return read_record(v, fields, std::size(fields));
}

bool read_item(const Json& v, ReceiptItem& r) {
    const Field fields[] = {
        {"original", true, [&](const Json& x) { return read_text(x, r.original); }},
        {"trashed", false, [&](const Json& x) { return read_optional_text(x, r.trashed); }},
        {"reclaim", true, [&](const Json& x) { return read_u64(x, r.reclaim); }},
        {"alloc", true, [&](const Json& x) { return read_u64(x, r.alloc); }},
        {"outcome", true, [&](const Json& x) { return read_text(x, r.outcome); }},
        {"rule", false, [&](const Json& x) { return read_optional_text(x, r.rule); }},
        {"put_back", false, [&](const Json& x) { return read_bool(x, r.put_back); }},
        {"ident", false, [&](const Json& x) { return read_ident(x, r.ident); }},
        {"evicted", false, [&](const Json& x) { return read_bool(x, r.evicted); }},
    };
    // The array form may stop anywhere after "rule".
    return read_record(v, fields, 6);
}

bool read_receipt(const Json& v, Receipt& r) {
    const Field fields[] = {
        {"at", true, [&](const Json& x) { return read_i64(x, r.at); }},
        {"title", true, [&](const Json& x) { return read_text(x, r.title); }},
        {"items", true, [&](const Json& x) { return read_list(x, r.items, read_item); }},
    };
    return read_record(v, fields, std::size(fields));
}

bool read_history(const Json& v, History& h) {
    const Field fields[] = {
        {"scans", true, [&](const Json& x) { return read_list(x, h.scans, read_scan); }},
        {"receipts", true, [&](const Json& x) { return read_list(x, h.receipts, read_receipt); }},
    };
    return read_record(v, fields, std::size(fields));
}

// ---- saving ----

// Moves an unreadable history file out of the way under the first free name
// of name.bad, name.bad.2, ... Never replaces anything. The name it got, or
// none when nothing is left at `name` (it had gone meanwhile).
Result<std::optional<std::string>> move_aside(sys::Fs& fs, int dir, const std::string& name) {
    auto there = fs.stat_at(dir, name, false);
    if (!there) {
        if (there.error().code == ENOENT) return std::nullopt;
        return fail(there.error());
    }
    for (int k = 1; k <= 9999; ++k) {
        std::string aside = name + ".bad" + (k == 1 ? std::string() : "." + std::to_string(k));
        Status moved = sys::rename_noreplace(fs, dir, name, dir, aside);
        if (moved) return aside;
        int e = moved.error().code;
        if (e == ENOENT) return std::nullopt;
        if (e != EEXIST && e != ENOTEMPTY) return fail(moved.error());
    }
    return fail_errno(EEXIST);
}

// The folder and the name of the history file's path.
std::pair<std::string, std::string> split_path(const std::string& file) {
    std::string folder(paths::parent(file));
    if (folder.empty()) folder = ".";
    return {folder, std::string(paths::last_component(file))};
}

}  // namespace

std::string to_json(const History& h) {
    std::string out;
    out += "{\"scans\":[";
    for (size_t i = 0; i < h.scans.size(); ++i) {
        if (i) out += ',';
        out += '{';
        put_scan(out, h.scans[i]);
        out += '}';
    }
    out += "],\"receipts\":[";
    for (size_t i = 0; i < h.receipts.size(); ++i) {
        if (i) out += ',';
        out += '{';
        put_receipt(out, h.receipts[i]);
        out += '}';
    }
    out += "]}";
    return out;
}

std::optional<History> from_json(std::string_view text) {
    // No JSON text holds a NUL byte; the parser would take one for the end of
    // the text and never look at what follows it.
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    StrictBuilder builder;
    bool parsed = false;
    try {
        // strict: nothing but white space may follow the value.
        parsed = Json::sax_parse(text, &builder, Json::input_format_t::json, true, false);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!parsed || builder.duplicate) return std::nullopt;
    History h;
    bool ok = false;
    try {
        ok = read_history(builder.root, h);
    } catch (const std::exception&) {
        ok = false;
    }
    if (!ok) return std::nullopt;
    return h;
}

std::string history_path(std::string_view data_dir) { return paths::join(data_dir, "history.json"); }

History History::load(std::string_view data_dir) { return load_from(history_path(data_dir)); }

History History::load_from(const std::string& file, const ReadFile& read) {
    auto text = read ? read(file, MAX_HISTORY_BYTES) : file::read_small(file, MAX_HISTORY_BYTES);
    History h;
    if (text) {
        if (auto valid = from_json(*text)) return std::move(*valid);
        // Read whole and not a history: it will never read. Kept for the
        // user rather than written over.
        h.keep_aside = true;
        return h;
    }
    const IoError e = text.error();
    if (e.kind == IoError::Kind::Os && e.code == ENOENT) return h;  // no history yet
    // Too large for the reader is as final as unreadable text; anything else
    // (no descriptors left, an I/O error, no permission, not a regular file)
    // may pass, and says nothing about what the file holds.
    if (e.kind == IoError::Kind::Os && e.code == EFBIG) {
        h.keep_aside = true;
    } else {
        h.unread = e;
    }
    return h;
}

Status History::save(std::string_view data_dir) { return save_to(history_path(data_dir)); }

void History::put_after(History earlier) {
    for (ScanRecord& s : scans) earlier.add_scan(std::move(s));
    scans = std::move(earlier.scans);
    earlier.receipts.reserve(earlier.receipts.size() + receipts.size());
    for (Receipt& r : receipts) earlier.receipts.push_back(std::move(r));
    receipts = std::move(earlier.receipts);
}

Status History::set_aside(const std::string& file, sys::Fs& fs) {
    if (!keep_aside) return {};
    const auto [folder, name] = split_path(file);
    if (name.empty()) return fail(IoError::invalid_input());
    file::Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) {
        if (errno != ENOENT) return fail(IoError::last());
        keep_aside = false;  // no folder, so no file to keep
        return {};
    }
    Result<std::optional<std::string>> aside = move_aside(fs, dir.get(), name);
    if (!aside) return fail(aside.error());
    keep_aside = false;
    if (*aside) set_aside_as = paths::join(folder, **aside);
    return {};
}

Status History::save_to(const std::string& file, sys::Fs& fs, const ReadFile& read) {
    const auto [folder, name] = split_path(file);
    if (name.empty()) return fail(IoError::invalid_input());
    if (unread) {
        History earlier = load_from(file, read);
        if (earlier.unread) {
            unread = earlier.unread;
            return fail(*unread);
        }
        unread.reset();
        keep_aside = earlier.keep_aside;
        put_after(std::move(earlier));
    }
    if (Status aside = set_aside(file, fs); !aside) return aside;
    return sys::write_replacing(folder, name, to_json(*this), fs);
}

ScanRecord ScanRecord::of(const Analysis& analysis) {
    const Tree& tree = analysis.tree;
    const Node& root = tree.nodes.at(0);
    ScanRecord r;
    const uint64_t max_at = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    r.at = static_cast<int64_t>(std::min(analysis.scanned_at, max_at));
    r.root = text::lossy_utf8(analysis.root);
    r.alloc = root.alloc;
    r.reclaim = root.reclaim;
    r.items = static_cast<uint64_t>(root.descendants) + 1;
    r.seconds = tree.seconds;
    for (const FolderSize& f : report::folders(tree, BIG_FOLDER_DEPTH, BIG_FOLDER_BYTES))
        r.folders.push_back(FolderRecord{text::lossy_utf8(f.path), f.alloc, f.reclaim});
    return r;
}

void History::add_scan(ScanRecord record) {
    if (scans.size() >= MAX_SCANS) scans.erase(scans.begin());
    scans.push_back(std::move(record));
}

}  // namespace model
