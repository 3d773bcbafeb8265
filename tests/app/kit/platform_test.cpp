#include <gtest/gtest.h>

#include <string>

#include "app/kit/platform.h"
#include "tests/app/kit/frame_harness.h"
#include "tests/support/fixtures.h"

using testing_support::TempDir;

TEST(Say, EveryPairInContext) {
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    };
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
        const platform::Said said = platform::say(c.in);
        EXPECT_FALSE(said.replaced());
        EXPECT_EQ(said.view(), c.in);
        // Nothing replaced: the very same bytes, no copy.
        EXPECT_EQ(said.view().data(), c.in.data());
    }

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
        EXPECT_EQ(platform::say(c.in).view(), c.out);
    }
}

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
    ImVec2 size;
    frames.frame([&] {
        platform::label(platform::rich("this Mac"));
        size = ImGui::GetItemRectSize();
    });
    const theme::Font body = theme::font(theme::TextStyle::Body);
    EXPECT_EQ(size.x, body.face->CalcTextSizeA(body.size, FLT_MAX, 0, "this computer").x);
    EXPECT_EQ(size.y, body.size);
}

TEST(OsVersion, PrettyNameOfTheFile) {
    TempDir dir;
    struct Case {
        const char* name;
        const char* content;
        const char* want;
    };
    const Case cases[] = {
        {"quoted", "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n",
         "Debian GNU/Linux 12 (bookworm)"},
        {"unquoted", "PRETTY_NAME=Arch Linux\n", "Arch Linux"},
        {"only two quotes", "PRETTY_NAME=\"\"\n", "unknown"},
        {"empty value", "PRETTY_NAME=\n", "unknown"},
        {"no key", "NAME=Debian\nID=debian\n", "unknown"},
        {"first one counts", "PRETTY_NAME=\"First\"\nPRETTY_NAME=\"Second\"\n", "First"},
        {"carriage returns", "ID=x\r\nPRETTY_NAME=\"Fedora Linux 40\"\r\n", "Fedora Linux 40"},
        {"many quotes, single quotes kept", "PRETTY_NAME=\"\"'Odd' name\"\"\"\n", "'Odd' name"},
        {"spaces kept", "PRETTY_NAME=\" Spaced \"\n", " Spaced "},
        {"key must start the line", " PRETTY_NAME=\"Indented\"\nPRETTY_NAMES=x\n", "unknown"},
        {"no final newline", "PRETTY_NAME=\"Last\"", "Last"},
        {"empty file", "", "unknown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::os_version(dir.write("os-release", c.content)), c.want);
    }
    EXPECT_EQ(platform::os_version(dir / "missing"), "unknown");
    EXPECT_EQ(platform::os_version(dir.path()), "unknown");  // a folder
}
