// Reading history.json: the strict reader's rules, and what it takes and
// refuses.

#include "app/model/history.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/history_io.h"
#include "base/siphash.h"
#include "tests/app/model/history_support.h"
#include "tests/support/fixtures.h"
#include "tests/support/home.h"

using testing_support::read_text;
using testing_support::Home;
using testing_support::TempDir;
using namespace history_test;

namespace {

// A history whose records reach every level the format has: folders of a
// scan, items of a receipt, an item's ident.
std::string nested(size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// The first `n` keys "c0", "c1", ... whose SipHash-1-3 under the all-zero
// key, which anyone can compute, ends in ten zero bits: in every table of
// up to 1,024 places indexed by that hash they want the same place.
std::vector<std::string> keys_colliding_under_the_zero_key(size_t n) {
    // Gathers the keys in the order they are found, so every call with the same n gives the same
    // list.
    std::vector<std::string> out;
    // Room for "c", the up to twenty decimal digits of a 64-bit counter and the closing NUL, with
    // bytes to spare.
    char key[24];
    for (uint64_t k = 0; out.size() < n; ++k) {
        // The counter is cast to unsigned long long so that it matches %llu on every platform.
        // snprintf returns the number of characters it wrote, which is used as the key's length.
        const int len = std::snprintf(key, sizeof key, "c%llu", static_cast<unsigned long long>(k));
        // The view covers exactly the written characters and leaves out the NUL, so the same bytes
        // are hashed and stored.
        const std::string_view made(key, static_cast<size_t>(len));
        // Masking with 1023 keeps the low ten bits. Only about one candidate in 1,024 passes, so
        // 500 keys take roughly half a million hashes.
        if ((siphash::hash13(made) & 1023) == 0) out.emplace_back(made);
    }
    return out;
}

}  // namespace

// Table-driven: each case is the whole text of a file, together with whether from_json should
// return a history for it. Only acceptance is checked here, not what is read.
TEST(History, ReadingRules) {
    // Ends just after "seconds": so that a case appends its own seconds value and the rest of the
    // scan. For example, appending 12,"folders":[]} gives a complete scan object.
    const std::string scan_fields = R"("at":1,"root":"/r","alloc":2,"reclaim":3,"items":4,"seconds":)";
    struct Case {
        const char* name;
        std::string text;
        bool readable;
    };
    const Case cases[] = {
        {"empty lists", R"({"scans":[],"receipts":[]})", true},
        {"keys in another order, white space", " {\n\"receipts\" : [ ] , \"scans\":[]}\n\t ", true},
        {"receipts missing", R"({"scans":[]})", false},
        {"duplicate top-level key", R"({"scans":[],"receipts":[],"scans":[]})", false},
        {"duplicate key inside an unknown value", R"({"scans":[],"receipts":[],"x":{"a":1,"a":2}})", false},
        {"unknown keys of every type", R"({"scans":[],"x":[1,{"y":null}],"receipts":[],"z":"s","w":-1.5})", true},
        {"trailing junk", R"({"scans":[],"receipts":[]} x)", false},
        {"two documents", R"({"scans":[],"receipts":[]}{})", false},
        {"empty file", "", false},
        {"not an object", "[]", false},
        {"seconds as integer", R"({"scans":[{)" + scan_fields + R"(12,"folders":[]}],"receipts":[]})", true},
        {"seconds as string", R"({"scans":[{)" + scan_fields + R"("12","folders":[]}],"receipts":[]})", false},
        {"fractional alloc", R"({"scans":[{"at":1,"root":"/r","alloc":1.5,"reclaim":3,"items":4,"seconds":1,"folders":[]}],"receipts":[]})", false},
        {"negative alloc", R"({"scans":[{"at":1,"root":"/r","alloc":-1,"reclaim":3,"items":4,"seconds":1,"folders":[]}],"receipts":[]})", false},
        {"alloc beyond 64 bits", R"({"scans":[{"at":1,"root":"/r","alloc":18446744073709551616,"reclaim":3,"items":4,"seconds":1,"folders":[]}],"receipts":[]})", false},
        {"negative at", R"({"scans":[{"at":-5,"root":"/r","alloc":1,"reclaim":3,"items":4,"seconds":1,"folders":[]}],"receipts":[]})", true},
        {"at beyond i64", R"({"scans":[{"at":9223372036854775808,"root":"/r","alloc":1,"reclaim":3,"items":4,"seconds":1,"folders":[]}],"receipts":[]})", false},
        {"string at", R"({"scans":[],"receipts":[{"at":"5","title":"t","items":[]}]})", false},
        {"scan as array", R"({"scans":[[1,"/r",2,3,4,0.5,[["/r/a",2,1]]]],"receipts":[]})", true},
        {"scan array short", R"({"scans":[[1,"/r",2,3,4,0.5]],"receipts":[]})", false},
        {"receipt item without optional keys", file_with_item(ITEM_MINIMAL), true},
        {"receipt item with nulls", file_with_item(R"({"original":"/a","trashed":null,"reclaim":1,"alloc":2,"outcome":"o","rule":null,"ident":null})"), true},
        {"put_back null", file_with_item(R"({"original":"/a","reclaim":1,"alloc":2,"outcome":"o","put_back":null})"), false},
        {"ident of two", file_with_item(R"({"original":"/a","reclaim":1,"alloc":2,"outcome":"o","ident":[2049,131]})"), true},
        {"ident of three", file_with_item(R"({"original":"/a","reclaim":1,"alloc":2,"outcome":"o","ident":[2049,131,1]})"), false},
        {"ident of one", file_with_item(R"({"original":"/a","reclaim":1,"alloc":2,"outcome":"o","ident":[2049]})"), false},
        {"ident negative", file_with_item(R"({"original":"/a","reclaim":1,"alloc":2,"outcome":"o","ident":[-1,131]})"), false},
        {"item array of six", file_with_item(R"(["/a",null,1,2,"o",null])"), true},
        {"item array of nine", file_with_item(R"(["/a","/t",1,2,"o","RX-170",true,[1,2],false])"), true},
        {"item array of five", file_with_item(R"(["/a",null,1,2,"o"])"), false},
        {"item array of ten", file_with_item(R"(["/a",null,1,2,"o",null,false,null,false,1])"), false},
        {"item as a string", file_with_item(R"("/a")"), false},
        {"birth of seconds and nanoseconds", file_with_item(R"({"original":"/a","reclaim":1,"alloc":2,"outcome":"o","birth":[1700000000,999999999]})"), true},
        {"birth before 1970", file_with_item(R"({"original":"/a","reclaim":1,"alloc":2,"outcome":"o","birth":[-5,0]})"), true},
        {"birth null", file_with_item(R"({"original":"/a","reclaim":1,"alloc":2,"outcome":"o","birth":null})"), true},
        {"birth of a whole second in nanoseconds", file_with_item(R"({"original":"/a","reclaim":1,"alloc":2,"outcome":"o","birth":[1,1000000000]})"), false},
        {"birth negative nanoseconds", file_with_item(R"({"original":"/a","reclaim":1,"alloc":2,"outcome":"o","birth":[1,-1]})"), false},
        {"birth as one number", file_with_item(R"({"original":"/a","reclaim":1,"alloc":2,"outcome":"o","birth":1700000000})"), false},
        {"birth of three", file_with_item(R"({"original":"/a","reclaim":1,"alloc":2,"outcome":"o","birth":[1,2,3]})"), false},
        {"item array of ten with a birth", file_with_item(R"(["/a","/t",1,2,"o",null,false,[1,2],false,[3,4]])"), true},
        {"item array of eleven", file_with_item(R"(["/a","/t",1,2,"o",null,false,[1,2],false,[3,4],1])"), false},
        {"deletion date as written", file_with_item(R"({"original":"/a","reclaim":1,"alloc":2,"outcome":"o","deletion_date":"2026-12-15T23:30:00"})"), true},
        {"deletion date of any shape", file_with_item(R"({"original":"/a","reclaim":1,"alloc":2,"outcome":"o","deletion_date":"yesterday"})"), true},
        {"deletion date null", file_with_item(R"({"original":"/a","reclaim":1,"alloc":2,"outcome":"o","deletion_date":null})"), true},
        {"deletion date as a number", file_with_item(R"({"original":"/a","reclaim":1,"alloc":2,"outcome":"o","deletion_date":1})"), false},
        {"item array of eleven with a deletion date", file_with_item(R"(["/a","/t",1,2,"o",null,false,[1,2],false,null,"x"])"), true},
        {"item array of twelve", file_with_item(R"(["/a","/t",1,2,"o",null,false,[1,2],false,null,"x",1])"), false},
        {"untold as written", file_with_item(R"({"original":"/a","reclaim":1,"alloc":2,"outcome":"o","untold":["/t","2026-12-15T23:30:00"]})"), true},
        {"untold null", file_with_item(R"({"original":"/a","reclaim":1,"alloc":2,"outcome":"o","untold":null})"), true},
        {"untold of one text", file_with_item(R"({"original":"/a","reclaim":1,"alloc":2,"outcome":"o","untold":["/t"]})"), false},
        {"untold of three texts", file_with_item(R"({"original":"/a","reclaim":1,"alloc":2,"outcome":"o","untold":["/t","d","e"]})"), false},
        {"untold with a number", file_with_item(R"({"original":"/a","reclaim":1,"alloc":2,"outcome":"o","untold":["/t",1]})"), false},
        {"untold as a text", file_with_item(R"({"original":"/a","reclaim":1,"alloc":2,"outcome":"o","untold":"/t"})"), false},
        {"untold as an object", file_with_item(R"({"original":"/a","reclaim":1,"alloc":2,"outcome":"o","untold":{"trashed":"/t","deletion_date":"d"}})"), false},
        {"untold holding an array", file_with_item(R"({"original":"/a","reclaim":1,"alloc":2,"outcome":"o","untold":[["/t"],"d"]})"), false},
        {"untold given twice", file_with_item(R"({"original":"/a","reclaim":1,"alloc":2,"outcome":"o","untold":["/t","d"],"untold":["/t","d"]})"), false},
        {"item array of twelve with an untold move", file_with_item(R"(["/a",null,1,2,"o",null,false,null,false,null,null,["/t","d"]])"), true},
        {"item array of thirteen", file_with_item(R"(["/a",null,1,2,"o",null,false,null,false,null,null,["/t","d"],1])"), false},
        {"invalid UTF-8 in a string", std::string("{\"scans\":[],\"receipts\":[],\"x\":\"\xff\"}"), false},
        {"invalid UTF-8 in a key", std::string("{\"scans\":[],\"receipts\":[],\"\xff\":1}"), false},
        {"an overlong encoding", std::string("{\"scans\":[],\"receipts\":[],\"x\":\"\xc0\xaf\"}"), false},
        {"a surrogate written in UTF-8", std::string("{\"scans\":[],\"receipts\":[],\"x\":\"\xed\xa0\x80\"}"), false},
        {"beyond U+10FFFF", std::string("{\"scans\":[],\"receipts\":[],\"x\":\"\xf4\x90\x80\x80\"}"), false},
        {"a surrogate pair", R"({"scans":[],"receipts":[],"x":"\ud83d\ude00"})", true},
        {"a lone high surrogate", R"({"scans":[],"receipts":[],"x":"\ud800"})", false},
        {"a high surrogate before a letter", R"({"scans":[],"receipts":[],"x":"\ud800\u0041"})", false},
        {"a lone low surrogate", R"({"scans":[],"receipts":[],"x":"\udc00"})", false},
        {"a lone surrogate in a key", R"({"scans":[],"receipts":[],"\uDFFF":1})", false},
        {"an escaped NUL in a text", R"({"scans":[],"receipts":[],"x":"a\u0000b"})", true},
        {"a byte order mark first", "\xEF\xBB\xBF{\"scans\":[],\"receipts\":[]}", true},
        {"a byte order mark after white space", " \xEF\xBB\xBF{\"scans\":[],\"receipts\":[]}", false},
        {"a comment", R"({"scans":[],"receipts":[] /* c */})", false},
        {"a trailing comma", R"({"scans":[],"receipts":[],})", false},
        {"NaN", R"({"scans":[],"receipts":[],"x":NaN})", false},
        {"a leading zero", R"({"scans":[],"receipts":[],"x":01})", false},
        {"alloc of minus zero", R"({"scans":[{"at":1,"root":"/r","alloc":-0,"reclaim":3,"items":4,"seconds":1,"folders":[]}],"receipts":[]})", false},
        {"at the least 64-bit integer", R"({"scans":[{"at":-9223372036854775808,"root":"/r","alloc":1,"reclaim":3,"items":4,"seconds":1,"folders":[]}],"receipts":[]})", true},
        {"at below the least 64-bit integer", R"({"scans":[{"at":-9223372036854775809,"root":"/r","alloc":1,"reclaim":3,"items":4,"seconds":1,"folders":[]}],"receipts":[]})", false},
        {"seconds of an integer beyond 64 bits", R"({"scans":[{)" + scan_fields + R"(18446744073709551616,"folders":[]}],"receipts":[]})", true},
        {"seconds of the largest double", R"({"scans":[{)" + scan_fields + R"(1.7976931348623157e+308,"folders":[]}],"receipts":[]})", true},
        {"seconds beyond the largest double", R"({"scans":[{)" + scan_fields + R"(1e400,"folders":[]}],"receipts":[]})", false},
        {"seconds below the smallest double", R"({"scans":[{)" + scan_fields + R"(1e-400,"folders":[]}],"receipts":[]})", true},
        // The parser refuses an exponent past the largest double whatever
        // the digits before it, even those of a zero; no writer spells a
        // zero so.
        {"a zero with an exponent past the largest double", R"({"scans":[{)" + scan_fields + R"(0e400,"folders":[]}],"receipts":[]})", false},
    };
    // Each case is parsed on its own, so one refusal cannot affect the others.
    for (const Case& c : cases) {
        // Puts the case's name in any failure message, so a wrong verdict points to its row.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(model::from_json(c.text).has_value(), c.readable);
    }
}

// A number past the largest double that the parser hands over: a value
// that is dropped is dropped whatever its range; a key that keeps a number
// refuses one.
TEST(History, NumbersPastTheLargestDouble) {
    // The same scan prefix as in ReadingRules, ending at "seconds": so that a number can be
    // dropped into that key.
    const std::string scan_fields = R"("at":1,"root":"/r","alloc":2,"reclaim":3,"items":4,"seconds":)";
    // Puts n where the reader must keep the number as a double for seconds.
    const auto with_seconds = [&](const std::string& n) {
        return R"({"scans":[{)" + scan_fields + n + R"(,"folders":[]}],"receipts":[]})";
    };
    // Puts n under an unknown top-level key, whose value the reader skips.
    const auto unknown = [](const std::string& n) { return R"({"scans":[],"receipts":[],"x":)" + n + "}"; };
    // Puts n in an array under an unknown key of an item, so that it is skipped two levels below
    // the receipt.
    const auto in_item = [](const std::string& n) {
        return file_with_item(R"({"original":"/a","reclaim":1,"alloc":2,"outcome":"o","x":[)" + n + "]}");
    };
    struct Case {
        const char* name;
        std::string text;
        bool readable;
    };
    // The same out-of-range numbers are accepted where they are dropped and refused where a field
    // keeps them, whether as a double, an unsigned size, a time or an ident.
    const Case cases[] = {
        {"past the largest double, dropped", unknown("2e308"), true},
        {"below the least double, dropped", unknown("-1.8e308"), true},
        {"past the largest double, dropped inside an item", in_item("17976931348623159e292"), true},
        {"past the largest double, as seconds", with_seconds("2e308"), false},
        {"below the least double, as seconds", with_seconds("-1.8e308"), false},
        {"past the largest double, as an alloc",
         R"({"scans":[{"at":1,"root":"/r","alloc":2e308,"reclaim":3,"items":4,"seconds":1,"folders":[]}],"receipts":[]})",
         false},
        {"past the largest double, as a receipt's time",
         R"({"scans":[],"receipts":[{"at":2e308,"title":"t","items":[]}]})", false},
        {"past the largest double, in an ident",
         file_with_item(R"({"original":"/a","reclaim":1,"alloc":2,"outcome":"o","ident":[2e308,1]})"), false},
    };
    // Only the verdict is compared; dropped numbers leave no trace to inspect.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(model::from_json(c.text).has_value(), c.readable);
    }
}

// A key given twice is found however many other keys its object holds, in
// whichever spelling; the same key in different objects is no repeat.
TEST(History, KeysGivenTwiceAmongManyOthers) {
    // Builds ,"<prefix>0":0,"<prefix>1":1,... with a leading comma on each member, so that the
    // result can be appended after existing members of an object.
    const auto keys = [](const std::string& prefix, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += ",\"" + prefix + std::to_string(i) + "\":" + std::to_string(i);
        return out;
    };
    // Keys k0 to k999, each given once, so that they alone never repeat.
    const std::string many = keys("k", 1000);
    struct Case {
        const char* name;
        std::string text;
        bool readable;
    };
    const Case cases[] = {
        {"a thousand unknown keys", R"({"scans":[],"receipts":[])" + many + "}", true},
        {"one of them again at the end", R"({"scans":[],"receipts":[])" + many + R"(,"k500":1})", false},
        {"one of them again, escaped", R"({"scans":[],"receipts":[])" + many + R"(,"\u006b7":1})", false},
        {"a known key again after them", R"({"scans":[],"receipts":[])" + many + R"(,"scans":[]})", false},
        {"the same keys in sibling objects",
         R"({"scans":[],"receipts":[],"a":{"x":0)" + many + R"(},"b":{"x":0)" + many + "}}", true},
        {"the same keys in an object and the one inside it",
         R"({"scans":[],"receipts":[],"x":0)" + many + R"(,"inner":{"x":0)" + many + "}}", true},
        {"again inside an item among many",
         file_with_item(R"({"original":"/a","reclaim":1,"alloc":2,"outcome":"o")" + keys("n", 300) +
                        R"(,"n17":null})"),
         false},
    };
    // A refusal here has to come from the repeated key alone, since the same text without the
    // repeat is accepted in the first case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(model::from_json(c.text).has_value(), c.readable);
    }
}

// Unknown keys chosen to share one place of a table hashed with the
// all-zero key cost the reader no more than any others: the keys it steps
// over in its sets of an object's keys grow with their number, not with
// its square (as when each new key is compared with all before it). A key
// given again among them is still found.
TEST(History, KeysChosenToCollideCostInProportionToTheirNumber) {
    // Computed at run time from the hash, so the keys collide under whatever siphash::hash13
    // gives.
    const std::vector<std::string> keys = keys_colliding_under_the_zero_key(500);
    // Takes the first n colliding keys, each with its index as value, in the leading-comma form
    // used above.
    const auto listed = [&](size_t n) {
        std::string out;
        for (size_t i = 0; i < n; ++i) out += ",\"" + keys[i] + "\":" + std::to_string(i);
        return out;
    };
    // Wraps the given members in a history with both required lists empty.
    const auto in_history = [](const std::string& more) { return R"({"scans":[],"receipts":[])" + more + "}"; };
    struct Case {
        const char* name;
        size_t keys;
        std::string text;
        bool readable;
    };
    // keys holds how many colliding keys a case adds, and sets that case's probe bound. The 125
    // and 500 cases show whether the count grows linearly.
    const Case cases[] = {
        {"125 keys", 125, in_history(listed(125)), true},
        {"500 keys", 500, in_history(listed(500)), true},
        {"500 keys and one of them again", 500, in_history(listed(500) + ",\"" + keys[200] + "\":null"), false},
        {"500 keys in a receipt's item", 500,
         file_with_item(R"({"original":"/a","reclaim":1,"alloc":2,"outcome":"o")" + listed(500) + "}"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // key_probes is a running counter. Reading it before and after the parse measures this
        // parse alone, whatever earlier tests added.
        const uint64_t before = model::history_io::key_probes();
        EXPECT_EQ(model::from_json(c.text).has_value(), c.readable);
        // With 500 keys the bound is 4,000 probes. Comparing each key with all those before it
        // would take about 500 × 499 / 2 = 124,750.
        const uint64_t probes = model::history_io::key_probes() - before;
        // Each new key steps over about one other, and about as many again
        // as the table doubles: not the hundreds of a key that is compared
        // with all those before it.
        EXPECT_LE(probes, 8 * c.keys);
    }
}

// Checks both how missing optional keys are read and how they are written out again.
TEST(History, AbsentOptionalKeysReadAsNoneAndAreWrittenBack) {
    // ITEM_MINIMAL omits every optional key of an item.
    auto h = model::from_json(file_with_item(ITEM_MINIMAL));
    ASSERT_TRUE(h);
    const ReceiptItem& item = h->receipts.at(0).items.at(0);
    // Absent optional values read as std::nullopt, and absent flags read as false. The comparison
    // covers the whole record, so it fails if any field picks up a default other than these.
    EXPECT_EQ(item, (ReceiptItem{"/a", std::nullopt, 1, 2, "Stayed: it is no longer there", std::nullopt, false,
                                 std::nullopt, false}));
    // to_json writes every key, with null or false for the absent ones. The saved text is
    // therefore longer than the minimal input but holds the same record.
    EXPECT_EQ(model::to_json(*h),
              R"({"scans":[],"receipts":[{"at":5,"title":"t","items":[{"original":"/a","trashed":null,"reclaim":1,)"
              R"("alloc":2,"outcome":"Stayed: it is no longer there","rule":null,"put_back":false,"ident":null,)"
              R"("evicted":false}]}]})");

    // The short array form gives the same record.
    auto arr = model::from_json(file_with_item(R"(["/a",null,1,2,"Stayed: it is no longer there",null])"));
    // The array form with six elements is the shortest one accepted; five is refused in
    // ReadingRules.
    ASSERT_TRUE(arr);
    // The two forms must give equal histories, not just equal items.
    EXPECT_EQ(*arr, *h);
}

// A history.json written before birth times were kept: read as it is, its
// moved items found in the Trash by device and inode as before, and written
// back byte for byte.
TEST(History, AFileWithoutBirthTimesIsCheckedAsBefore) {
    // Home gives the test its own home folders, so trashing and loading do not touch the real
    // ones.
    Home home;
    std::string kept = home.write("work/kept", "kept");
    std::string swapped = home.write("work/swapped", "swapped");
    std::string items;
    // Each file is moved to the Trash and its device and inode are recorded as that item's ident,
    // with no birth key, as in a file from before birth times were kept.
    for (const std::string& path : {kept, swapped}) {
        auto moved = sys::move_to_trash(path, sys::TrashEnv::of(home.folders()));
        ASSERT_TRUE(moved.has_value()) << moved.error();
        struct stat st {};
        // lstat does not follow a symlink, so the ident is that of the trashed entry itself.
        ASSERT_EQ(::lstat(moved->c_str(), &st), 0);
        // Puts a comma between items but none before the first.
        if (!items.empty()) items += ',';
        items += R"({"original":")" + path + R"(","trashed":")" + *moved +
                 R"(","reclaim":4,"alloc":4096,"outcome":"Moved to the Trash","rule":null,"put_back":false,"ident":[)" +
                 std::to_string(st.st_dev) + "," + std::to_string(st.st_ino) + R"(],"evicted":false})";
    }
    // The receipt's own time is also what in_trash is given below.
    const int64_t at = std::time(nullptr);
    const std::string old = R"({"scans":[],"receipts":[{"at":)" + std::to_string(at) + R"(,"title":"t","items":[)" +
                            items + "]}]}";
    // Stored where History::load looks, under HISTORY in the home.
    home.write(HISTORY, old);
    // Another file under the second entry's name since.
    ASSERT_EQ(::rename(home.write("work/other", "other").c_str(), (home.files() + "/swapped").c_str()), 0);

    // Uses the same loading path as the program, not from_json directly.
    History h = History::load(home.data());

    ASSERT_EQ(h.receipts.size(), 1u);
    const std::vector<ReceiptItem>& read = h.receipts[0].items;
    ASSERT_EQ(read.size(), 2u);
    // No birth key means the item has no birth time at all.
    EXPECT_FALSE(read[0].birth);
    // The first trashed file is still in place, so its recorded device and inode still match.
    EXPECT_TRUE(read[0].in_trash(at));
    // The rename above put a different file, with a different inode, under the second entry's
    // name, so that entry no longer matches.
    EXPECT_FALSE(read[1].in_trash(at));
    // Because every key the old writer used is written back in the same order and form, the file
    // comes out byte for byte as it went in.
    EXPECT_EQ(model::to_json(h), old);
}

// The unknown keys sit at every level: top, scan, folder, receipt and item.
TEST(History, UnknownKeysAreReadAndDroppedAtTheNextSave) {
    Home home;
    home.write(HISTORY, R"({"v":2,"scans":[{"at":1,"root":"/r","alloc":2,"reclaim":3,"items":4,"seconds":1,)"
               R"("folders":[{"path":"/r","alloc":2,"reclaim":3,"colour":"red"}],"host":"x"}],)"
               R"("receipts":[{"at":5,"title":"t","by":{"who":[1]},"items":[{"original":"/a","reclaim":1,)"
               R"("alloc":2,"outcome":"o","evicted":true,"note":null}]}]})");
    // Loading must accept the file despite the extra keys.
    History h = History::load(home.data());
    // The file is taken as readable, so load does not set keep_aside.
    EXPECT_FALSE(h.keep_aside);
    ASSERT_EQ(h.scans.size(), 1u);
    ASSERT_EQ(h.scans[0].folders.size(), 1u);
    ASSERT_EQ(h.receipts.size(), 1u);
    // A known key that sits beside unknown ones is still read.
    EXPECT_TRUE(h.receipts[0].items.at(0).evicted);
    // Saving writes only the fields History holds, so the unknown keys are gone.
    h.save(home.data());
    std::string saved = read_text(model::history_path(home.data()));
    // "v" and "by" are searched for with their quotes; a bare v would match the v in "evicted",
    // which is saved.
    for (const char* gone : {"\"v\"", "colour", "host", "\"by\"", "note"}) {
        SCOPED_TRACE(gone);
        EXPECT_EQ(saved.find(gone), std::string::npos);
    }
    // Reading the saved file gives the same history, so dropping the unknown keys lost nothing the
    // model keeps.
    EXPECT_EQ(History::load(home.data()), h);
}

// Checks the depth limit exactly: the deepest text allowed is read, and one level more is refused.
TEST(History, NestingDeeperThanTheFormatNeedsIsUnreadable) {
    // Stops the build if MAX_JSON_DEPTH falls below ten, so the cases below keep their margin
    // above the format's own depth.
    static_assert(model::MAX_JSON_DEPTH >= 6 + 4, "the format itself needs six levels");
    // Below the root object, an unknown key may nest MAX_JSON_DEPTH - 1 levels.
    const std::string deepest = nested(model::MAX_JSON_DEPTH - 1);
    struct Case {
        const char* name;
        std::string text;
        bool readable;
    };
    // The first two cases hold the deepest records the format writes, in both forms, and show that
    // the limit leaves them readable.
    const Case cases[] = {
        {"a full history of objects", model::to_json(sample()), true},
        {"a full history of arrays",
         R"({"scans":[[1,"/r",2,3,4,0.5,[["/r/a",2,1]]]],)"
         R"("receipts":[[5,"t",[["/a","/t",1,2,"o","RX-170",true,[2049,131],false]]]]})",
         true},
        {"an unknown value at the deepest level", R"({"scans":[],"receipts":[],"x":)" + deepest + "}", true},
        {"one level deeper", R"({"scans":[],"receipts":[],"x":[)" + deepest + "]}", false},
        {"one level deeper inside an item",
         file_with_item(R"({"original":"/a","reclaim":1,"alloc":2,"outcome":"o","x":[)" +
                        nested(model::MAX_JSON_DEPTH - 5) + "]}"),
         false},
    };
    // As in the other tables, only the verdict is checked. An unreadable case is refused rather
    // than cut short.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(model::from_json(c.text).has_value(), c.readable);
    }
}
