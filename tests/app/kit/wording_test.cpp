/*
 * Checks platform::say, which rewrites platform-specific wording in user-facing text into neutral
 * terms using the pair table platform::WORDING. It returns a Said whose view() holds the result
 * and whose replaced() tells whether anything changed. The tests pin the expected rewrites and the
 * rule that a match needs no letter or digit, in any script, on either side. They also pin the
 * table order that lets a longer text win over a pair it contains, and a per-byte bound on
 * comparisons counted by platform::detail::comparisons. Last, they check that platform::rich
 * carries the rewritten text into a styled Rich, and that platform::label draws it at the width of
 * the rewritten words.
 */
#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "app/kit/label.h"
#include "app/kit/wording.h"
#include "tests/support/frame_harness.h"

// A view can be taken of a Said kept in a variable, never of a temporary one,
// whose rewritten text would be gone by the next statement.
static_assert(std::is_convertible_v<const platform::Said&, std::string_view>);
static_assert(!std::is_convertible_v<platform::Said&&, std::string_view>);
static_assert(!std::is_convertible_v<const platform::Said&&, std::string_view>);
// Direct construction of a string_view from a Said value is rejected as well, not only implicit
// conversion.
static_assert(!std::is_constructible_v<std::string_view, platform::Said>);

// Each case pairs an input with its full expected output. replaced() must be true exactly when the
// two differ, so a case whose output equals its input checks that a near match is left alone.
TEST(Say, EveryPairInContext) {
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    };
    // The cases cover several rewrites: a phrase dropped from a list, a whole sentence removed
    // together with the space before it, and longer phrases that must win over a shorter pair
    // inside them. They also cover several rewrites in one text and a word repeated twice.
    // Repeated with no space, the word stays as is, because each copy touches a letter. Repeated
    // with a space, both copies are rewritten, because the boundary is judged on the input bytes.
    const Case cases[] = {
        {"long caption", "Reviewable: build output, iCloud downloads, removed apps' leftovers and files you can decide on.",
         "Reviewable: build output and files you can decide on."},
        {"whole Mac", "Scan the whole Mac", "Scan the whole computer"},
        {"system data", "macOS and System Data, in parts", "What the system keeps, in parts"},
        {"storage settings", "Storage settings shows one grey bar", "From this scan"},
        {"outside Library", "Files outside Library and project folders", "Files outside app data and project folders"},
        {"clones sentence removed with its space",
         "Each copy is counted once. Copies that already share their space (APFS clones) give back nothing, and "
         "Kestrane says so. Pick one to keep.",
         "Each copy is counted once. Pick one to keep."},
        {"clones or links", "Counted once (APFS clones or hard links)", "Counted once (hard links)"},
        {"Show in Finder before Finder", "Show in Finder", "Show in Files"},
        {"Finder", "Open Finder.", "Open your file manager."},
        {"Match macOS before macOS", "Match macOS", "Match the system"},
        {"macOS with a version", "macOS 14.2", "Linux 14.2"},
        {"this Mac at the start", "this Mac has room", "this computer has room"},
        {"your Mac", "Free up your Mac", "Free up your computer"},
        {"apostrophe is not a letter", "the Mac's disk", "the computer's disk"},
        {"a Mac", "Made for a Mac.", "Made for a computer."},
        {"your Library", "Caches in your Library", "Caches in your home folder"},
        {"Spotlight", "Spotlight index", "search index"},
        {"App Store", "From the App Store", "From the software store"},
        {"Apple silicon", "Built for Apple silicon", "Built for Arm"},
        {"my Mac", "I got 4 GB back on my Mac", "I got 4 GB back on my computer"},
        {"Macintosh HD", "Scan Macintosh HD", "Scan the whole disk"},
        {"APFS counting", "Sizes are shown the way APFS counts it.", "Sizes are shown the way the file system counts it."},
        {"Full Disk Access",
         "Kestrane could not read this folder. Full Disk Access may let it in.",
         "Kestrane could not read this folder. Its permissions may keep you out."},
        {"Quick Look", "Quick Look", "Open in default app"},
        {"Apple's apps before macOS", "Apple's apps are part of macOS and are not offered.",
         "Apps that came with the system are not offered."},
        {"macOS elsewhere in a sentence about apps", "Apple's apps come with macOS.", "Apple's apps come with Linux."},
        {"several in one text", "Show in Finder or search with Spotlight on this Mac",
         "Show in Files or search with search on this computer"},
        {"replacement right after a replacement", "FinderFinder", "FinderFinder"},
        {"after a replacement the next word may match", "Finder Finder", "your file manager your file manager"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const platform::Said said = platform::say(c.in);
        EXPECT_EQ(said.view(), c.out);
        EXPECT_EQ(said.replaced(), c.in != c.out);
    }
}

// A match needs a boundary on each side. Any letter or digit next to the found text blocks it,
// whether accented, non-Latin or a non-ASCII digit. Matching is case-sensitive, so lower-case
// input is left alone. A short word that only matches inside its longer phrases is untouched when
// alone, as are empty text and invalid UTF-8.
TEST(Say, WordBoundariesAndUnchangedText) {
    struct Case {
        const char* name;
        std::string in;
    };
    const Case cases[] = {
        {"letter after", "Finders keepers"},
        {"letter before", "MyFinder"},
        {"digit after", "macOS14"},
        {"digit before", "2Spotlight"},
        {"accented letter after", "Finderé"},
        {"non-Latin letter before", "日Finder"},
        {"Arabic-Indic digit after", "Finder\u0663"},
        {"Mac alone", "Mac"},
        {"lower case", "show in finder"},
        {"empty", ""},
        {"clones sentence after a letter", "say so Copies that already share their space (APFS clones) give back "
                                           "nothing, and Kestrane says so."},
        {"invalid UTF-8 kept", "a\xff\xfe b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // When nothing is replaced, the Said views the bytes of c.in itself, so c.in must stay
        // alive for as long as said is used.
        const platform::Said said = platform::say(c.in);
        EXPECT_FALSE(said.replaced());
        EXPECT_EQ(said.view(), c.in);
        // Nothing replaced: the very same bytes, no copy.
        EXPECT_EQ(said.view().data(), c.in.data());
    }

    // Punctuation, symbols, an emoji, an invalid byte or the end of the text all count as
    // boundaries, so the word next to them is still rewritten and the neighbour is kept byte for
    // byte.
    struct Around {
        const char* name;
        std::string in;
        std::string out;
    };
    for (const Around& c : {Around{"punctuation and symbols around", "(Finder)", "(your file manager)"},
                            Around{"emoji after", "Finder😀", "your file manager😀"},
                            Around{"invalid byte after", "Finder\xff", "your file manager\xff"},
                            Around{"at the very end", "Use Finder", "Use your file manager"}}) {
        SCOPED_TRACE(c.name);
        const platform::Said said = platform::say(c.in);
        EXPECT_EQ(said.view(), c.out);
    }
}

// rich accepts an owned string, a const string or a string_view and runs each through the same
// rewrite. The styling calls chain on the result and keep its rewritten text next to the chosen
// family and size.
TEST(Say, RichCarriesTheSaidText) {
    std::string owned = "Show in Finder";
    const std::string kept = "Nothing here";
    EXPECT_EQ(platform::rich(std::move(owned)).text, "Show in Files");
    EXPECT_EQ(platform::rich(kept).text, "Nothing here");
    EXPECT_EQ(platform::rich(std::string_view("this Mac")).text, "this computer");
    const platform::Rich styled = platform::rich("Spotlight").in(theme::Family::Medium).sized(22).coloured(theme::colour(15));
    EXPECT_EQ(styled.text, "search");
    EXPECT_EQ(styled.family, theme::Family::Medium);
    EXPECT_EQ(styled.size, 22);

    // Drawn as one item as wide as its text.
    testing_support::Frames frames;
    // The label is drawn inside one frame of the test harness, and its item rectangle is read back
    // before that frame ends.
    ImVec2 size;
    frames.frame([&] {
        platform::label(platform::rich("this Mac"));
        size = ImGui::GetItemRectSize();
    });
    const theme::Font body = theme::font(theme::TextStyle::Body);
    // The width is measured on the rewritten text with the body style's face and size, so a label
    // that drew the original words would fail here. The height equals the body font size, one
    // line.
    EXPECT_EQ(size.x, body.face->CalcTextSizeA(body.size, FLT_MAX, 0, "this computer").x);
    EXPECT_EQ(size.y, body.size);
}

// For any two pairs where the find text of one holds the other's, the longer one must sit earlier
// in WORDING. That way it is tried first and is not cut short by the shorter pair inside it.
TEST(Say, ALongerTextIsTriedBeforeAnyPairItContains) {
    for (size_t i = 0; i < platform::WORDING.size(); ++i) {
        for (size_t j = 0; j < platform::WORDING.size(); ++j) {
            // Skips a pair compared with itself and any two pairs whose texts do not nest.
            if (i == j || platform::WORDING[i].find.find(platform::WORDING[j].find) == std::string_view::npos) continue;
            EXPECT_LT(i, j) << platform::WORDING[i].find << " contains " << platform::WORDING[j].find;
        }
    }
}

// detail::comparisons counts how many pair comparisons say makes on a text. The test bounds that
// count per byte of input, on texts built to start as many pairs as possible at each position.
TEST(Say, NoPositionCostsMoreComparisonsThanThereArePairs) {
    // Texts that start many pairs at every position: the first bytes the
    // pairs share, near misses of the long ones, and every pair itself.
    std::string every;
    // Each find text followed by a space, so every pair occurs once where it can match.
    for (const platform::Pair& p : platform::WORDING) every += std::string(p.find) + " ";
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"every pair in a row", every},
        {"capital letters the pairs start with", std::string(4000, 'M') + std::string(4000, 'A')},
        {"near misses", "Apple's apps are part of macOS and are not offere Show in Finde Macintosh H Match macO "
                        "the way APFS counts i Full Disk Access may let it in"},
        {"spaces that could start the clones sentence", std::string(3000, ' ')},
        {"after letters nothing is tried", "xFinder qFinder zmacOS"},
        {"plain text", "Nothing here matches any pair at all, 1234567890."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t n = platform::detail::comparisons(c.text);
        // The loose bound: at most one comparison per pair per byte of text.
        EXPECT_LE(n, platform::WORDING.size() * c.text.size());
        // Only pairs starting with the byte at hand are tried: a few, not all.
        EXPECT_LE(n, 4 * c.text.size());
    }
    // A letter before each candidate word rules out every pair before any comparison, so nothing
    // is counted; empty text counts none either.
    EXPECT_EQ(platform::detail::comparisons("xFinder qFinder zmacOS"), 0u);
    EXPECT_EQ(platform::detail::comparisons(""), 0u);
}
