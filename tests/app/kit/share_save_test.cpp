/*
 * Tests share::save, which writes an RGBA canvas of share::CANVAS_BYTES as an RGB PNG into the
 * home folder's Downloads, or into the home folder itself when Downloads is missing or is a plain
 * file. It takes the plain name or the first free numbered name from 2 to 999, replaces the plain
 * name only when all are taken, and does not follow a link at the chosen name. Writes go through a
 * sys::Fs, so ChoppyFs can force short and failing writes; a failure removes the new file and
 * keeps old ones, and bad input is refused before anything is written.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/kit/share.h"
#include "tests/support/fixtures.h"
#include "tests/support/run.h"

namespace {

using testing_support::names_in;
using testing_support::read_text;
using testing_support::TempDir;

// A picture whose every pixel differs from its neighbours, alpha not 255, so
// a dropped or shifted channel shows.
std::vector<uint8_t> picture() {
    std::vector<uint8_t> px(share::CANVAS_BYTES);
    // Each byte is computed from its own index alone, so the expected value of any channel can be
    // checked against this buffer directly.
    for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>((i * 7 + i / 4801) & 0xFF);
    return px;
}

// The view borrows the string's bytes and is valid only while the string lives.
std::span<const uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// The saved file holds the picture: same colours, alpha dropped.
bool holds_picture(const std::string& path, const std::vector<uint8_t>& px) {
    const std::string file = read_text(path);
    // The whole file is decoded again, so a file cut short, sized wrongly or with a shifted
    // channel fails.
    const auto back = png_codec::decode(bytes_of(file));
    if (!back || back->width != share::WIDTH || back->height != share::HEIGHT) return false;
    // Steps one RGBA pixel at a time: colour must match exactly and alpha must read 255, since the
    // saved file carries no alpha.
    for (size_t i = 0; i < px.size(); i += 4) {
        if (back->rgba[i] != px[i] || back->rgba[i + 1] != px[i + 1] || back->rgba[i + 2] != px[i + 2] ||
            back->rgba[i + 3] != 255) {
            return false;
        }
    }
    return true;
}

bool is_link_to(const std::string& path, const std::string& target) {
    char buf[4096];
    // readlink does not terminate the buffer, so the result is built from the returned length; -1,
    // for a path that is no link or does not exist, gives false.
    const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
    return n >= 0 && std::string(buf, static_cast<size_t>(n)) == target;
}

bool exists(const std::string& path) {
    struct stat st;
    // lstat rather than stat, so a dangling link still counts as existing.
    return ::lstat(path.c_str(), &st) == 0;
}

// Numbered names put a space and the number before the extension, the form save uses from 2 up.
std::string numbered(int n) { return "Kestrane result " + std::to_string(n) + ".png"; }

// Writes through the real calls, but at most `chunk` bytes per write and,
// when `fail_at` is set, failing that write (counted from 0) with ENOSPC.
class ChoppyFs : public sys::Fs {
public:
    // Largest size_t, so by default no write is cut short.
    size_t chunk = SIZE_MAX;
    // -1 never equals the counter, so by default no write fails.
    int fail_at = -1;

    Result<size_t> write_some(int fd, std::string_view data) override {
        // The counter advances on every call, the failing one included: fail_at 3 lets writes 0, 1
        // and 2 through and fails the fourth.
        if (writes++ == fail_at) return fail_errno(ENOSPC);
        // At most chunk bytes go out per call, so a save that did not loop on short writes would
        // leave a truncated file.
        return Fs::write_some(fd, data.substr(0, chunk));
    }

private:
    int writes = 0;
};

}  // namespace

TEST(ShareSave, ChoosesTheFolderAndAFreeName) {
    const std::vector<uint8_t> px = picture();
    struct Case {
        const char* name;
        std::function<void(const TempDir&)> setup;
        std::string saved;  // relative to the home folder
        std::function<void(const TempDir&)> check;
    };
    const auto none = [](const TempDir&) {};
    const Case cases[] = {
        {"the plain name", [](const TempDir& h) { h.mkdir("Downloads"); }, "Downloads/Kestrane result.png",
         [](const TempDir& h) { EXPECT_EQ(names_in(h / "Downloads").size(), 1u); }},
        {"plain and 2 taken gives 3",
         [](const TempDir& h) {
             h.write("Downloads/Kestrane result.png", "one");
             h.write("Downloads/Kestrane result 2.png", "two");
         },
         "Downloads/Kestrane result 3.png",
         [](const TempDir& h) {
             EXPECT_EQ(read_text(h / "Downloads/Kestrane result.png"), "one");
             EXPECT_EQ(read_text(h / "Downloads/Kestrane result 2.png"), "two");
         }},
        {"no Downloads", none, "Kestrane result.png", none},
        {"Downloads is a file", [](const TempDir& h) { h.write("Downloads", "x"); }, "Kestrane result.png",
         [](const TempDir& h) { EXPECT_EQ(read_text(h / "Downloads"), "x"); }},
        {"Downloads links to a folder",
         [](const TempDir& h) {
             h.mkdir("elsewhere");
             h.symlink("Downloads", "elsewhere");
         },
         "Downloads/Kestrane result.png",
         [](const TempDir& h) { EXPECT_TRUE(exists(h / "elsewhere/Kestrane result.png")); }},
        {"a dangling link at the first name stays",
         [](const TempDir& h) { h.symlink("Downloads/Kestrane result.png", h / "planted.png"); },
         "Downloads/Kestrane result 2.png",
         [](const TempDir& h) {
             // The link still points at planted.png and planted.png was not created, so the save
             // neither followed nor removed it and took number 2 instead.
             EXPECT_TRUE(is_link_to(h / "Downloads/Kestrane result.png", h / "planted.png"));
             EXPECT_FALSE(exists(h / "planted.png"));
         }},
        {"all 999 taken replaces only the first",
         [](const TempDir& h) {
             h.write("Downloads/Kestrane result.png", "old");
             // With the plain name this fills every name from 1 to 999.
             for (int n = 2; n <= 999; ++n) h.write("Downloads/" + numbered(n), "old " + std::to_string(n));
         },
         "Downloads/Kestrane result.png",
         [](const TempDir& h) {
             EXPECT_EQ(names_in(h / "Downloads").size(), 999u);  // no temporary file left
             // Only the plain name was replaced; every numbered file keeps its own text.
             for (int n = 2; n <= 999; ++n) EXPECT_EQ(read_text(h / ("Downloads/" + numbered(n))), "old " + std::to_string(n));
         }},
        {"all taken, the first a dangling link: the link is replaced, not followed",
         [](const TempDir& h) {
             h.symlink("Downloads/Kestrane result.png", h / "planted.png");
             for (int n = 2; n <= 999; ++n) h.write("Downloads/" + numbered(n), "old");
         },
         "Downloads/Kestrane result.png",
         [](const TempDir& h) {
             // Writing through the link would have created planted.png; its absence shows the link
             // itself was swapped for the new file.
             EXPECT_FALSE(exists(h / "planted.png"));
             EXPECT_EQ(names_in(h / "Downloads").size(), 999u);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh home per case, so files from one case cannot take names in the next.
        TempDir home;
        c.setup(home);
        const auto saved = share::save(px, home.path());
        ASSERT_TRUE(saved) << saved.error();
        EXPECT_EQ(*saved, home / c.saved);
        EXPECT_TRUE(holds_picture(*saved, px));
        c.check(home);
    }
}

TEST(ShareSave, PngcheckReadsAnRgbPicture) {
    TempDir home;
    home.mkdir("Downloads");
    const auto saved = share::save(picture(), home.path());
    ASSERT_TRUE(saved) << saved.error();
    const auto run = testing_support::run_program({"/usr/bin/pngcheck", "-v", *saved});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    // 24-bit RGB shows the alpha channel is left out of the file itself, not just ignored when
    // read.
    EXPECT_NE(run.out.find("1200 x 630 image, 24-bit RGB, non-interlaced"), std::string::npos) << run.out;
}

TEST(ShareSave, ShortAndFailedWrites) {
    const std::vector<uint8_t> px = picture();
    struct Case {
        const char* name;
        bool all_taken;
        size_t chunk;
        int fail_at;
        std::string error;  // empty: saved
    };
    const Case cases[] = {
        {"short writes go on", false, 1000, -1, ""},
        {"a failed write removes the new file", false, 1000, 3, "No space left on device (os error 28)"},
        {"a failed first write removes the new file", false, SIZE_MAX, 0, "No space left on device (os error 28)"},
        {"a failed write keeps the first name as it was", true, 1000, 3, "No space left on device (os error 28)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir home;
        home.mkdir("Downloads");
        if (c.all_taken) {
            // Fills the plain name and 2 to 999, so the save must replace the plain name.
            for (int n = 1; n <= 999; ++n) home.write("Downloads/" + (n == 1 ? "Kestrane result.png" : numbered(n)), "old");
        }
        ChoppyFs fs;
        fs.chunk = c.chunk;
        fs.fail_at = c.fail_at;
        // save writes through fs, so the chunk and failure settings above govern each write it
        // makes.
        const auto saved = share::save(px, home.path(), fs);
        if (c.error.empty()) {
            ASSERT_TRUE(saved) << saved.error();
            EXPECT_TRUE(holds_picture(*saved, px));
            continue;
        }
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error(), c.error);
        // After a failure Downloads holds what it held before: nothing, or the 999 old files with
        // no temporary left over.
        EXPECT_EQ(names_in(home / "Downloads").size(), c.all_taken ? 999u : 0u);
        if (c.all_taken) {
            // A failed replacement leaves the old file's text intact.
            EXPECT_EQ(read_text(home / "Downloads/Kestrane result.png"), "old");
        }
    }
}

TEST(ShareSave, RefusedWithoutWritingAnything) {
    struct Case {
        const char* name;
        std::string home;
        size_t pixels;
    };
    TempDir home;
    home.mkdir("Downloads");
    const Case cases[] = {
        {"home empty", "", share::CANVAS_BYTES},
        {"home relative", "Downloads", share::CANVAS_BYTES},
        {"pixels short of the picture", home.path(), share::CANVAS_BYTES - 4},
        {"pixels past the picture", home.path(), share::CANVAS_BYTES + 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every pixel is 0x40, so content cannot matter; each case fails on the home path or the
        // buffer size alone.
        const auto saved = share::save(std::vector<uint8_t>(c.pixels, 0x40), c.home);
        ASSERT_FALSE(saved);
        EXPECT_FALSE(saved.error().empty());
        // These relative names look in the working directory, where a relative home would have led
        // the save.
        EXPECT_FALSE(exists("Kestrane result.png"));
        EXPECT_FALSE(exists("Downloads/Kestrane result.png"));
        EXPECT_TRUE(names_in(home / "Downloads").empty());
    }
}

TEST(ShareSave, ReadOnlyDownloadsIsAnError) {
    // CI runs as root, which may write anywhere: the save runs as nobody, in
    // a home of its own whose Downloads it may not write.
    TempDir dir;
    // nobody must be able to search the temp folder, or the save would fail on the path before
    // reaching Downloads.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::string home = dir.mkdir("home");
    const std::string downloads = dir.mkdir("home/Downloads");
    ASSERT_EQ(::chown(home.c_str(), testing_support::NOBODY, testing_support::NOBODY), 0);
    ASSERT_EQ(::chown(downloads.c_str(), testing_support::NOBODY, testing_support::NOBODY), 0);
    // Owned by nobody but with no write bit, so creating any file inside is refused with error 13.
    ASSERT_EQ(::chmod(downloads.c_str(), 0555), 0);
    const std::vector<uint8_t> px = picture();

    // The lambda's return value comes back as the status, so each wrong outcome has its own code.
    const int status = testing_support::run_as(testing_support::NOBODY, testing_support::NOBODY, [&] {
        const auto saved = share::save(px, home);
        if (saved) return 10;
        return saved.error() == "Permission denied (os error 13)" ? 0 : 11;
    });
    EXPECT_EQ(status, 0) << "10 saved anyway, 11 another error";
    EXPECT_TRUE(names_in(downloads).empty());
    // The home gains nothing either: an unwritable Downloads is an error, not a reason to save
    // beside it.
    EXPECT_EQ(names_in(home), std::vector<std::string>{"Downloads"});
}
