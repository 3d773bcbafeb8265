#pragma once
// What the tests of history.json share: a history of each kind of record,
// an item's minimal text, and where a home keeps the file.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "app/model/history.h"

namespace history_test {

using model::FolderRecord;
using model::History;
using model::Receipt;
using model::ReceiptItem;
using model::ScanRecord;

// history.json in a home's data folder, relative to the home.
inline constexpr std::string_view HISTORY = ".local/share/Kestrane/history.json";

inline ScanRecord scan_at(int64_t at) {
    ScanRecord s;
    s.at = at;
    s.root = "/home/ann";
    s.alloc = 5000;
    s.reclaim = 4000;
    s.items = 12;
    s.seconds = 1.5;
    s.folders = {FolderRecord{"/home/ann/big", 30000000, 20000000}};
    return s;
}

inline History sample() {
    History h;
    h.add_scan(scan_at(100));
    Receipt r;
    r.at = 200;
    r.title = "Clean caches";
    ReceiptItem moved;
    moved.original = "/home/ann/.cache/pip";
    moved.trashed = "/home/ann/.local/share/Trash/files/pip";
    moved.reclaim = 7;
    moved.alloc = 8;
    moved.outcome = "Moved to the Trash";
    moved.rule = "RX-170";
    moved.ident = std::pair<uint64_t, uint64_t>{2049, 131};
    ReceiptItem stayed;
    stayed.original = "/home/ann/\"quoted\"\n";
    stayed.outcome = "Stayed: it is no longer there";
    r.items = {moved, stayed};
    h.receipts.push_back(r);
    return h;
}

inline const std::string ITEM_MINIMAL =
    R"({"original":"/a","reclaim":1,"alloc":2,"outcome":"Stayed: it is no longer there"})";

inline std::string file_with_item(const std::string& item) {
    return R"({"scans":[],"receipts":[{"at":5,"title":"t","items":[)" + item + "]}]}";
}

}  // namespace history_test
