// What the Overview shows, without fonts: the disk's parts and their
// legend, the sums of what would come back, the largest folders, the system
// parts and what changed since the previous scan.

#include "app/shell/overview_view.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/model/format.h"
#include "app/shell/app.h"
#include "engine/lookup.h"
#include "tests/support/fixtures.h"

using testing_support::ScopedEnv;
using testing_support::TreeRow;

namespace {

// A decimal megabyte, so 1'000'000 bytes formats as "1.0 MB" and 90 * MB as "90.0 MB" in the
// expected texts.
constexpr uint64_t MB = 1'000'000;
// The scan time given to every analysis built here; receipt and scan-record times in the cases are
// set relative to it, such as scan + 10 or now - 100.
constexpr uint64_t SCANNED_AT = 1'700'000'000;

// Every character 6 wide in the proportional families and 7 in the
// monospace ones, whatever the size.
float fake_width(theme::Family family, float, std::string_view text) {
    // Only the two monospace families take 7 per character; every other family takes 6, and the
    // size argument is ignored.
    const bool mono = family == theme::Family::Monospace || family == theme::Family::MonoMedium;
    size_t chars = 0;
    for (const char c : text) chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return static_cast<float>(chars) * (mono ? 7.0f : 6.0f);
}

// The first rule of the catalogue with that class.
size_t rule_of(RuleClass c) {
    // A linear search that returns the first matching index, so the finding's rule is the
    // catalogue's first rule of that class.
    for (size_t i = 0; i < rules::RULE_COUNT; ++i) {
        if (rules::RULES[i].rule_class == c) return i;
    }
    // ADD_FAILURE marks the test failed but lets it go on; index 0 is returned so the caller still
    // gets a usable rule.
    ADD_FAILURE() << "no rule of class " << static_cast<int>(c);
    return 0;
}

// One finding to place: analysis_of looks up root plus path in the built tree and records a
// finding of the first rule of this class on that node.
struct Claim {
    std::string path;  // relative to the root
    RuleClass rule_class;
};

// An analysis of a hand-made tree, every node of unknown meaning, with a
// finding of a rule of the given class on each claimed path.
std::shared_ptr<model::Analysis> analysis_of(const std::string& root, const std::vector<TreeRow>& rows,
                                             const std::vector<Claim>& claims = {}) {
    // Builds by hand only what the overview functions read: root, tree, meanings, findings and
    // scan time.
    auto a = std::make_shared<model::Analysis>();
    a->root = root;
    a->tree = testing_support::build_tree(root, rows);
    // One meaning per node, all Unknown, so the rows alone decide what the tests see.
    a->meanings.assign(a->tree.size(), Meaning::Unknown);
    for (const Claim& c : claims) {
        // A claimed path that is not among the rows fails the test through EXPECT_TRUE and adds no
        // finding, instead of pointing at a wrong node.
        const std::optional<uint32_t> n = rules::lookup(a->tree, rules::home_join(root, c.path));
        EXPECT_TRUE(n) << c.path;
        if (n) a->findings.push_back(Finding{rule_of(c.rule_class), *n});
    }
    // Runs only once every finding has been pushed, so the index covers all claims.
    model::detail::index(*a);
    a->scanned_at = SCANNED_AT;
    return a;
}

// Sets only the volume's three numbers; the other Facts members keep their defaults, so
// system_items starts empty.
app::Facts facts_of(uint64_t used, uint64_t free, uint64_t total) {
    app::Facts f;
    f.volume.used = used;
    f.volume.free = free;
    f.volume.total = total;
    return f;
}

// One entry of scan history; with no folders given, only the overall alloc can differ between two
// records.
model::ScanRecord record(const std::string& root, int64_t at, uint64_t alloc,
                         std::vector<model::FolderRecord> folders = {}) {
    model::ScanRecord r;
    r.root = root;
    r.at = at;
    r.alloc = alloc;
    r.folders = std::move(folders);
    return r;
}

}  // namespace

TEST(OverviewView, DiskParts) {
    const ScopedEnv home("HOME", "/home/ann");
    struct Case {
        const char* name;
        std::string root;           // empty: no analysis
        std::array<uint64_t, 6> totals;
        uint64_t used;
        // With the six totals adding up to 21 MB and 100 MB used, the rest is 100 - 21 = 79 MB;
        // when used is below the totals (20 MB) the rest is 0.
        uint64_t rest;              // the last part's bytes
        std::string rest_label;
        size_t legend_items;
    };
    const std::array<uint64_t, 6> six = {1 * MB, 2 * MB, 3 * MB, 4 * MB, 5 * MB, 6 * MB};
    // The rest label depends on where the root lies against HOME: "/" is "Not reached", HOME
    // itself is "outside Home", and a folder under HOME is named with "~".
    const Case cases[] = {
        {"the whole disk", "/", six, 100 * MB, 79 * MB, "Not reached", 7},
        {"another folder", "/home/ann/Projects", six, 100 * MB, 79 * MB, "Linux, apps and outside ~/Projects", 7},
        {"the home folder", "/home/ann", six, 100 * MB, 79 * MB, "Linux, apps and outside Home", 7},
        {"used below the totals", "/", six, 20 * MB, 0, "Not reached", 6},
        {"nothing used", "/", {}, 0, 0, "Not reached", 0},
        {"no scan yet", "", {}, 100 * MB, 0, "Linux and System Data", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<model::Analysis> a;
        if (!c.root.empty()) {
            // One one-byte row is enough, since the totals are overwritten on the next line.
            a = analysis_of(c.root, {{"x", 1}});
            a->totals = c.totals;
        }
        // Free is 50 MB of 150 MB in every case, and the content passes it through unchanged.
        const app::Facts facts = facts_of(c.used, 50 * MB, 150 * MB);
        const app::OverviewContent o = app::overview_content(a.get(), facts, {}, "/home/ann", 1040, fake_width);
        // Six parts plus the rest with an analysis; without one, only "Your files" (the volume's
        // used bytes) and the rest, which has 0 bytes.
        ASSERT_EQ(o.parts.size(), a ? 7u : 2u);
        if (a) {
            const char* labels[] = {"In Reclaim", "Developer", "Your files", "System and app data", "Shared copies",
                                    "Other"};
            for (size_t m = 0; m < 6; ++m) {
                EXPECT_EQ(o.parts[m].bytes, c.totals[m]);
                // Each of the six parts takes the colour index of its position.
                EXPECT_EQ(o.parts[m].colour, m);
                EXPECT_EQ(o.parts[m].label, labels[m]);
            }
        } else {
            EXPECT_EQ(o.parts[0].bytes, c.used);
            EXPECT_EQ(o.parts[0].colour, theme::col::PERSONAL);
            EXPECT_EQ(o.parts[0].label, "Your files");
        }
        EXPECT_EQ(o.parts.back().bytes, c.rest);
        EXPECT_EQ(o.parts.back().colour, app::REST);
        EXPECT_EQ(o.parts.back().label, c.rest_label);
        EXPECT_EQ(o.free, 50 * MB);
        size_t items = 0;
        for (const auto& row : o.legend) {
            for (const app::LegendItem& item : row) {
                ++items;
                // Legend counts come from this rule: "used below the totals" gives 6 because the
                // rest has no bytes, "nothing used" gives 0, and "no scan yet" gives 1.
                EXPECT_NE(o.parts[item.part].bytes, 0u) << "a part without bytes has no legend item";
                EXPECT_EQ(item.size, model::bytes(o.parts[item.part].bytes));
            }
        }
        EXPECT_EQ(items, c.legend_items);
    }
}

TEST(OverviewView, LegendWraps) {
    // With fake_width, a label of n characters and the size "1 bytes" take
    // 6n + 16 + 6 + 49, and 20 more before the next item.
    const auto part = [](std::string label, uint64_t bytes = 1) { return app::DiskPart{bytes, 0, std::move(label)}; };
    struct Case {
        const char* name;
        std::vector<app::DiskPart> parts;
        float width;
        std::vector<std::vector<size_t>> rows;  // the parts of each row
    };
    // The 60-character label alone is 6 * 60 + 71 = 431 wide, more than the 200-wide column.
    const std::string wide(60, 'w');  // 360 + 71
    // An item wider than the column still gets a row of its own and does not take the next item
    // with it. When no part has bytes, the result is one empty row rather than no rows.
    const Case cases[] = {
        {"all on one row", {part("a"), part("b"), part("c")}, 1000, {{0, 1, 2}}},
        // Each item is 77 wide: the second ends at 174, the third would end
        // at 271.
        {"a narrow column", {part("a"), part("b"), part("c"), part("d")}, 200, {{0, 1}, {2, 3}}},
        {"exactly full", {part("a"), part("b")}, 174, {{0, 1}}},
        {"one short", {part("a"), part("b")}, 173, {{0}, {1}}},
        {"wider than the column, first", {part(wide), part("a")}, 200, {{0}, {1}}},
        {"wider than the column, after one", {part("a"), part(wide), part("b")}, 200, {{0}, {1}, {2}}},
        {"parts without bytes are left out", {part("a"), part("b", 0), part("c")}, 1000, {{0, 2}}},
        {"no part with bytes", {part("a", 0)}, 1000, {{}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto rows = app::legend_rows(c.parts, c.width, fake_width);
        std::vector<std::vector<size_t>> got;
        for (const auto& row : rows) {
            got.emplace_back();
            for (const app::LegendItem& item : row) got.back().push_back(item.part);
        }
        EXPECT_EQ(got, c.rows);
    }
    // The widths come from fake_width: 18 is "abc" at 6 per character, and 49 is "1 bytes" (7
    // characters) at the monospace 7.
    const auto rows = app::legend_rows({part("abc")}, 1000, fake_width);
    EXPECT_EQ(rows[0][0].label_width, 18);
    EXPECT_EQ(rows[0][0].size_width, 49);
}

TEST(OverviewView, SumsCountWhatWouldComeBack) {
    const std::vector<TreeRow> rows = {
        {"safe/x", 1000 * MB}, {"build/x", 200 * MB}, {"downloads/x", 30 * MB}, {"managed/x", 4 * MB},
        {"other/x", 5 * MB},
    };
    const std::vector<Claim> claims = {
        {"safe", RuleClass::Refills},
        {"build", RuleClass::Rebuilds},
        {"downloads", RuleClass::Costly},
        {"managed", RuleClass::Managed},
    };
    // A receipt item for a path. It is marked trashed unless told otherwise, and put_back says
    // whether it came back.
    const auto moved = [](std::string original, bool put_back = false, bool trashed = true) {
        model::ReceiptItem item;
        item.original = std::move(original);
        if (trashed) item.trashed = "/t/files/x";
        item.put_back = put_back;
        return item;
    };
    const int64_t scan = static_cast<int64_t>(SCANNED_AT);
    struct Case {
        const char* name;
        std::vector<model::Receipt> receipts;
        uint64_t safe, more;
    };
    // Refills (safe, 1000 MB) go to safe; Rebuilds (200 MB) and Costly (30 MB) go to more; Managed
    // (4 MB) and the unclaimed 5 MB go to neither. A receipt subtracts a finding only if it is at
    // or after the scan, trashed, not put back, and moved the finding's path or a folder above it.
    // In "several receipts" the older receipt is ignored, and downloads leaves more as 200 MB.
    const Case cases[] = {
        {"class 0 is safe, 1 and 2 more, 3 neither", {}, 1000 * MB, 230 * MB},
        {"moved after the scan", {{scan + 10, "t", {moved("/r/build")}}}, 1000 * MB, 30 * MB},
        {"moved at the scan's second", {{scan, "t", {moved("/r/safe")}}}, 0, 230 * MB},
        {"a folder above it moved", {{scan + 10, "t", {moved("/r")}}}, 0, 0},
        {"something inside it moved", {{scan + 10, "t", {moved("/r/build/x")}}}, 1000 * MB, 230 * MB},
        {"put back", {{scan + 10, "t", {moved("/r/build", true)}}}, 1000 * MB, 230 * MB},
        {"it stayed", {{scan + 10, "t", {moved("/r/build", false, false)}}}, 1000 * MB, 230 * MB},
        {"a receipt older than the scan", {{scan - 1, "t", {moved("/r/build")}}}, 1000 * MB, 230 * MB},
        {"a name that only begins the same", {{scan + 10, "t", {moved("/r/buil"), moved("/r/sa")}}}, 1000 * MB,
         230 * MB},
        {"several receipts",
         {{scan - 5, "t", {moved("/r/safe")}}, {scan + 5, "t", {moved("/r/downloads"), moved("/r/build", true)}}},
         1000 * MB,
         200 * MB},
    };
    // One analysis is shared by all cases, since reclaim_sums only reads it.
    const auto a = analysis_of("/r", rows, claims);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const app::Sums s = app::reclaim_sums(*a, c.receipts);
        EXPECT_EQ(s.safe, c.safe);
        EXPECT_EQ(s.more, c.more);
    }
}

TEST(OverviewView, SumsText) {
    struct Case {
        const char* name;
        std::vector<Claim> claims;
        std::string title, body, safe;
    };
    // Rows a, b and c hold 1, 2 and 4 MB. The title is safe plus more, and when more is zero the
    // body switches to its second wording. A Managed claim counts in neither sum, so "nothing at
    // all" reads "0 bytes".
    const Case cases[] = {
        {"both",
         {{"a", RuleClass::Refills}, {"b", RuleClass::Costly}},
         "3.0 MB can come back",
         "1.0 MB is safe to clear now. 2.0 MB more is build output and files you can decide on.",
         "1.0 MB"},
        {"nothing more",
         {{"a", RuleClass::Refills}},
         "1.0 MB can come back",
         "1.0 MB is safe to clear now: a tool makes each item again, and Kestrane names the tool.",
         "1.0 MB"},
        {"nothing at all",
         {{"c", RuleClass::Managed}},
         "0 bytes can come back",
         "0 bytes is safe to clear now: a tool makes each item again, and Kestrane names the tool.",
         "0 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto a = analysis_of("/r", {{"a/x", 1 * MB}, {"b/x", 2 * MB}, {"c/x", 4 * MB}}, c.claims);
        // Default Facts, since the sums card depends only on the analysis.
        const app::OverviewContent o = app::overview_content(a.get(), {}, {}, "/home/ann", 1040, fake_width);
        ASSERT_TRUE(o.sums);
        EXPECT_EQ(o.comes_back, c.title);
        EXPECT_EQ(o.comes_back_body, c.body);
        EXPECT_EQ(o.safe, c.safe);
        EXPECT_TRUE(o.first_scan_title.empty()) << "no first-scan card after a scan";
    }
    // A null analysis gives the first-scan card instead of sums, and no changes or folders.
    const app::OverviewContent none = app::overview_content(nullptr, {}, {}, "/home/ann", 1040, fake_width);
    EXPECT_FALSE(none.sums) << "no card of sums before the first scan";
    EXPECT_EQ(none.first_scan_title, "See what fills this computer");
    EXPECT_EQ(none.first_scan_body,
              "Kestrane reads every file the way the file system counts it. Nothing moves until you choose.");
    EXPECT_FALSE(none.changes);
    EXPECT_TRUE(none.folders.empty());
}

TEST(OverviewView, SectionsAndLargestFolders) {
    const ScopedEnv home("HOME", "/home/ann");
    // Nine children with bytes and one without, two of equal size, and
    // names that are data: a Mac word and a control character.
    const std::vector<TreeRow> rows = {
        {"empty/"},           {"f1", 10 * MB},           {"this Mac/x", 90 * MB}, {"d2/x", 80 * MB},
        {"d3/x", 70 * MB},    {"e1", 60 * MB},           {"e2", 60 * MB},         {"line\nbreak/x", 50 * MB},
        {"d6/x", 40 * MB},    {"d7/x", 30 * MB},
    };
    const auto a = analysis_of("/r", rows);
    struct Case {
        float width;
        bool side_by_side;
        float section_width;
    };
    // Side by side starts above 760, and each section then takes half the width less 20: (761 -
    // 20) / 2 is 370.5 and (1040 - 20) / 2 is 510.
    for (const Case& c : {Case{760, false, 760}, Case{761, true, 370.5f}, Case{1040, true, 510}}) {
        SCOPED_TRACE(c.width);
        const app::OverviewContent o = app::overview_content(a.get(), {}, {}, "/home/ann", c.width, fake_width);
        EXPECT_EQ(o.side_by_side, c.side_by_side);
        EXPECT_EQ(o.section_width, c.section_width);
    }
    const app::OverviewContent o = app::overview_content(a.get(), {}, {}, "/home/ann", 1040, fake_width);
    EXPECT_EQ(o.largest_heading, "Largest in /r");
    std::vector<std::string> names;
    for (const app::FolderRow& r : o.folders) names.push_back(r.name);
    // Seven rows, largest first, with the equal pair e1, e2 in listed order. The two smallest (d7
    // at 30 MB and f1 at 10 MB) and the empty folder are left out, and the line break is shown as
    // U+FFFD.
    EXPECT_EQ(names, (std::vector<std::string>{"this Mac", "d2", "d3", "e1", "e2", "line\uFFFDbreak", "d6"}));
    ASSERT_EQ(o.folders.size(), 7u);
    // Each bar's fill is its bytes over the first row's bytes, so the second is 80 / 90.
    EXPECT_EQ(o.folders[0].fill, 1.0f) << "the first row's bar is full";
    EXPECT_EQ(o.folders[1].fill, 80.0f / 90.0f);
    EXPECT_TRUE(o.folders[0].folder);
    // Row 3 is e1, a file, so it is not a folder.
    EXPECT_FALSE(o.folders[3].folder);
    EXPECT_EQ(o.folders[0].size, "90.0 MB");
    EXPECT_EQ(o.folders[0].comes_back, "90.0 MB comes back");
    EXPECT_EQ(o.folders[0].node, *rules::lookup(a->tree, "/r/this Mac"));

    // A long name is cut at its end to leave the size column its room:
    // (510 - 34) - 208 is 268, 44 characters of 6 with "…".
    const auto long_name = analysis_of("/r", {{std::string(60, 'n') + "/x", MB}});
    const app::OverviewContent cut = app::overview_content(long_name.get(), {}, {}, "/", 1040, fake_width);
    // 43 characters plus the ellipsis make the 44 that fit in 268 at 6 each.
    EXPECT_EQ(cut.folders[0].name, std::string(43, 'n') + "\u2026");

    // The heading names the home folder as "your Home", compared as paths.
    const auto home_scan = analysis_of("/home/ann/", {{"x", 1}});
    EXPECT_EQ(app::overview_content(home_scan.get(), {}, {}, "/home/ann", 1040, fake_width).largest_heading,
              "Largest in your Home");
    const auto disk = analysis_of("/", {{"x", 1}});
    EXPECT_EQ(app::overview_content(disk.get(), {}, {}, "/home/ann", 1040, fake_width).largest_heading,
              "Largest in This computer");
    // A root holding only an empty folder gives no rows at all.
    const auto nothing = analysis_of("/r", {{"empty/"}});
    EXPECT_TRUE(app::overview_content(nothing.get(), {}, {}, "/", 1040, fake_width).folders.empty());
}

TEST(OverviewView, SystemParts) {
    struct Case {
        const char* name;
        std::string root;
        std::vector<TreeRow> rows;
        std::string home;
        std::vector<std::optional<uint64_t>> sizes;  // Caches, Trash, Flatpak apps, Containers
    };
    // A part is nullopt when its folder is not in the scan, and 0 when the folder is scanned but
    // empty. Caches are found under home inside a disk-wide scan, and when HOME is "/" its folders
    // are looked up from the root.
    const Case cases[] = {
        {"a root outside home",
         "/srv",
         {{".cache/x", MB}, {".local/share/Trash/x", MB}},
         "/home/ann",
         {std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
        {"the home folder",
         "/home/ann",
         {{".cache/x", 3 * MB}, {".local/share/Trash/"}, {".local/share/containers/y", 2 * MB}},
         "/home/ann",
         {3 * MB, 0, std::nullopt, 2 * MB}},
        {"the whole disk", "/", {{"home/ann/.cache/x", MB}}, "/home/ann", {MB, std::nullopt, std::nullopt, std::nullopt}},
        {"home is the root", "/", {{".cache/x", MB}, {".local/share/flatpak/z", 5}}, "/",
         {MB, std::nullopt, 5, std::nullopt}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto a = analysis_of(c.root, c.rows);
        const std::vector<app::SystemPart> parts = app::system_parts(*a, {}, c.home);
        ASSERT_EQ(parts.size(), 4u);
        std::vector<std::optional<uint64_t>> sizes;
        for (const app::SystemPart& p : parts) {
            sizes.push_back(p.size);
            // An absent part shows an em dash; any present size, zero included, is formatted as
            // bytes.
            EXPECT_EQ(p.size_text, p.size ? model::bytes(*p.size) : "\u2014");
        }
        EXPECT_EQ(sizes, c.sizes);
        if (c.sizes[1] == uint64_t{0}) {
            EXPECT_EQ(parts[1].size_text, "0 bytes") << "an empty folder is in the scan";
        }
        EXPECT_EQ(parts[0].name, "Caches");
        EXPECT_EQ(parts[0].note, "You can clear it in Reclaim");
        EXPECT_EQ(parts[0].colour, theme::col::ACCENT);
        EXPECT_EQ(parts[1].name, "Trash");
        EXPECT_EQ(parts[1].note, "Empty it in your file manager");
        EXPECT_EQ(parts[3].note, "Podman manages it");
        EXPECT_EQ(parts[3].colour, theme::col::MUTED);
    }
    // The system's own items come first, when there are any.
    app::Facts facts;
    // The system items are placed before the four folder parts, 2 + 4 = 6, each keeping its own
    // size.
    facts.system_items = {{"Swap", 7}, {"Kernel", 9}};
    const std::vector<app::SystemPart> parts = app::system_parts(*analysis_of("/r", {{"x", 1}}), facts, "/home/ann");
    ASSERT_EQ(parts.size(), 6u);
    EXPECT_EQ(parts[0].note, "macOS manages it");
    EXPECT_EQ(parts[0].colour, theme::col::MUTED);
    EXPECT_EQ(parts[1].size, 9u);
    EXPECT_EQ(parts[1].colour, theme::col::SUCCESS);
}

TEST(OverviewView, WhatChanged) {
    const ScopedEnv home("HOME", "/home/ann");
    const std::string root = "/home/ann/work";
    const int64_t now = static_cast<int64_t>(SCANNED_AT);
    const uint64_t max = std::numeric_limits<uint64_t>::max();
    // A folder record under the root, where an empty rel is the root itself; the third field stays
    // 0.
    const auto f = [&](std::string rel, uint64_t alloc) {
        return model::FolderRecord{rel.empty() ? root : root + "/" + rel, alloc, 0};
    };
    struct Row {
        std::string path, moved;
        bool grew;
        bool operator==(const Row&) const = default;
    };
    struct Case {
        const char* name;
        std::vector<model::ScanRecord> scans;
        std::optional<std::string> overall;  // none: no section
        std::vector<Row> rows = {};
    };
    // A section needs a record of this root at exactly the scan's time and an earlier one,
    // strictly before it, of the same root; the newest such earlier record is the base. The
    // overall change is signed with U+2212 for a drop and stays exact across the full uint64 range
    // either way. Rows leave out the root's own record, show HOME as "~", list the largest changes
    // first and stop at five, so f's 11 MB is dropped.
    const Case cases[] = {
        {"no earlier scan", {record(root, now, 9)}, std::nullopt},
        {"no record of this scan", {record(root, now - 100, 9), record(root, now - 50, 9)}, std::nullopt},
        {"an earlier scan of another root", {record("/home/ann", now - 100, 9), record(root, now, 9)}, std::nullopt},
        {"the same second is not earlier", {record(root, now, 5), record(root, now, 9)}, std::nullopt},
        {"nothing moved", {record(root, now - 100, 50 * MB), record(root, now, 50 * MB)}, "+0 bytes overall"},
        {"it shrank", {record(root, now - 100, 80 * MB), record(root, now, 50 * MB)}, "\u221230.0 MB overall"},
        {"it grew from nothing to the most", {record(root, now - 100, 0), record(root, now, max)},
         "+18446744.07 TB overall"},
        {"it shrank from the most to nothing", {record(root, now - 100, max), record(root, now, 0)},
         "\u221218446744.07 TB overall"},
        {"folders grew and shrank",
         {record(root, now - 100, 200 * MB, {f("", 200 * MB), f("cache", 100 * MB), f("old", 60 * MB)}),
          record(root, now, 210 * MB, {f("", 210 * MB), f("cache", 150 * MB), f("old", 20 * MB)})},
         "+10.0 MB overall",
         {{"~/work/cache", "+50.0 MB", true}, {"~/work/old", "\u221240.0 MB", false}}},
        {"only the root moved",
         {record(root, now - 100, 100 * MB, {f("", 100 * MB)}), record(root, now, 200 * MB, {f("", 200 * MB)})},
         "+100.0 MB overall"},
        {"the newest earlier scan counts",
         {record(root, now - 200, 10 * MB), record(root, now - 100, 40 * MB), record("/x", now - 50, 0),
          record(root, now, 50 * MB)},
         "+10.0 MB overall"},
        {"at most five rows",
         {record(root, now - 100, 0, {f("a", 0), f("b", 0), f("c", 0), f("d", 0), f("e", 0), f("f", 0)}),
          record(root, now, 0,
                 {f("a", 60 * MB), f("b", 50 * MB), f("c", 40 * MB), f("d", 30 * MB), f("e", 20 * MB),
                  f("f", 11 * MB)})},
         "+0 bytes overall",
         {{"~/work/a", "+60.0 MB", true},
          {"~/work/b", "+50.0 MB", true},
          {"~/work/c", "+40.0 MB", true},
          {"~/work/d", "+30.0 MB", true},
          {"~/work/e", "+20.0 MB", true}}},
    };
    // Its scan time is SCANNED_AT, which the cases call now.
    const auto a = analysis_of(root, {{"x", 1}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<app::WhatChanged> w = app::what_changed(*a, c.scans, 1000, fake_width);
        ASSERT_EQ(w.has_value(), c.overall.has_value());
        if (!w) continue;
        EXPECT_EQ(w->overall, *c.overall);
        // Every case with a section has its base record at now - 100, so the date line is the same
        // for all of them.
        EXPECT_EQ(w->since, "Since " + model::date(now - 100, true)) << "the newest earlier scan";
        std::vector<Row> rows;
        for (const app::ChangeRow& r : w->rows) rows.push_back({r.path, r.moved, r.grew});
        EXPECT_EQ(rows, c.rows);
    }
}
