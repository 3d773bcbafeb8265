#include "app/model/history.h"

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/model/history_io.h"
#include "base/text.h"

namespace model {

namespace {

using Json = nlohmann::json;

void put_text(std::string& out, std::string_view s) {
    // Invalid UTF-8 never reaches here from our own records; should it, the
    // library's writer replaces it rather than failing the save.
    if (!text::valid_utf8(s)) {
        try {
            out += Json(std::string(s)).dump(-1, ' ', false, Json::error_handler_t::replace);
        } catch (const std::exception&) {
            out += "\"\"";
        }
        return;
    }
    // The same escapes as the library's writer, without a document per text:
    // a save writes hundreds of thousands of them.
    static constexpr char HEX[] = "0123456789abcdef";
    out += '"';
    size_t run = 0;  // start of the bytes not yet copied
    for (size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(s, run, i - run);
        run = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                out += "\\u00";
                out += HEX[c >> 4];
                out += HEX[c & 15];
        }
    }
    out.append(s, run, s.size() - run);
    out += '"';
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
    // After the table's keys, and only when known, so a receipt without it
    // is written as before.
    if (r.birth) {
        put_key(out, "birth");
        out += '[';
        put_i64(out, r.birth->sec);
        out += ',';
        put_u64(out, r.birth->nsec);
        out += ']';
    }
    if (r.deletion_date) {
        put_key(out, "deletion_date");
        put_text(out, *r.deletion_date);
    }
    if (r.untold) {
        put_key(out, "untold");
        out += '[';
        put_text(out, r.untold->trashed);
        out += ',';
        put_text(out, r.untold->deletion_date);
        out += ']';
    }
}

// `done` is called after each item: a receipt may hold many. False when
// `done` stopped the writing.
template <class Done>
bool put_receipt(std::string& out, const Receipt& r, Done&& done) {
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
        if (!done()) return false;
    }
    out += ']';
    return true;
}

}  // namespace

namespace history_io {

void put_history(std::string& out, const History& h, const std::function<bool()>& done) {
    out += "{\"scans\":[";
    for (size_t i = 0; i < h.scans.size(); ++i) {
        if (i) out += ',';
        out += '{';
        put_scan(out, h.scans[i]);
        out += '}';
        if (!done()) return;
    }
    out += "],\"receipts\":[";
    for (size_t i = 0; i < h.receipts.size(); ++i) {
        if (i) out += ',';
        out += '{';
        if (!put_receipt(out, h.receipts[i], done)) return;
        out += '}';
    }
    out += "]}";
}

}  // namespace history_io

std::string to_json(const History& h) {
    std::string out;
    history_io::put_history(out, h, [] { return true; });
    return out;
}

}  // namespace model
