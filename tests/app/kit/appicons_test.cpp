/*
 * Tests the app-icon loader: the names its cached icon files get, where its cache folder lies, how
 * the id-to-icon index is built and searched, and how an Icons object hands its work to threads
 * and turns finished decodes into textures. Most tests give it a HeldThreads starter, which keeps
 * each thread body so the test decides when the index or a decode runs; poll() then collects what
 * those bodies produced and asks the fake desktop for frames. Cache names are checked against a
 * SipHash-1-3 worked out by a separate Python process, and the cache-folder checks use inotify to
 * see whether a planted file was opened at all. The last two tests use real threads, for many
 * decodes at once and for a loader dropped while its threads still run.
 */
#include "app/kit/appicons.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/kit/png_codec.h"
#include "tests/support/fake_desktop.h"
#include "tests/support/fake_textures.h"
#include "tests/support/fixtures.h"
#include "tests/support/recording_painter.h"
#include "tests/support/run.h"

using appicons::IconIndex;
using appicons::Icons;
using testing_support::FakeDesktop;
using testing_support::FakeTextures;
using testing_support::RecordingPainter;
using testing_support::TempDir;

namespace {

using namespace std::chrono_literals;

// Appends the bytes of value to out, least significant first; 0x01020304 as uint32_t appends 04 03
// 02 01.
template <class T>
void append_le(std::string& out, T value) {
    // Signed values are taken as unsigned first, so the right shift never drags in copies of the
    // sign bit and -5 comes out as its two's-complement bytes.
    auto bits = static_cast<std::make_unsigned_t<T>>(value);
    for (size_t i = 0; i < sizeof(T); ++i) out += static_cast<char>((bits >> (8 * i)) & 0xFF);
}

// Two lower-case hex digits per byte, the form bytes.fromhex reads back in the script below: "ab"
// becomes "6162".
std::string hex(const std::string& bytes) {
    std::string out;
    // Room for two digits and the terminator snprintf always writes.
    char digits[3];
    for (unsigned char c : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", c);
        out += digits;
    }
    return out;
}

// Python 3.11 hashes bytes with SipHash-1-3, and with PYTHONHASHSEED=0 its
// key is all zeros: an implementation of the hash independent of ours. One
// value per stream, or nothing when no such Python is here.
std::optional<std::vector<uint64_t>> python_siphash13(const std::vector<std::string>& streams) {
    // The script exits with status 3 when this Python hashes bytes some other way; the mask prints
    // the hash, which may be negative, as an unsigned 64-bit number.
    std::vector<std::string> argv = {"/usr/bin/env", "python3", "-c",
                                     "import sys\n"
                                     "if sys.hash_info.algorithm != 'siphash13': sys.exit(3)\n"
                                     "for a in sys.argv[1:]: print(hash(bytes.fromhex(a)) & (2**64 - 1))\n"};
    // Each stream travels as one hex argument after the script, so any byte, zero included,
    // survives the command line.
    for (const std::string& s : streams) argv.push_back(hex(s));
    const testing_support::RunResult r = testing_support::run_program(argv, {"PYTHONHASHSEED=0"});
    // A missing python3 or a different hash algorithm both end here as no oracle.
    if (r.status != 0) return std::nullopt;
    std::vector<uint64_t> out;
    std::istringstream lines(r.out);
    uint64_t v = 0;
    while (lines >> v) out.push_back(v);
    // Output short of one number per stream also counts as no oracle, rather than comparing
    // against the wrong values.
    if (out.size() != streams.size()) return std::nullopt;
    return out;
}

// Byte i of the RGB data is i * 13 + 7 cut to eight bits, a pattern the texture checks below
// recompute pixel by pixel; an empty string when encoding fails.
std::string png_rgb(uint32_t side) {
    std::vector<uint8_t> rgb(size_t{side} * side * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 13 + 7);
    const png_codec::Encoded png = png_codec::encode_rgb(rgb, side, side);
    return png ? std::string(png->begin(), png->end()) : std::string();
}

// Keeps each thread's body instead of starting it, so a test runs the
// bodies when it chooses, on its own thread; or refuses to start any.
struct HeldThreads {
    // Bodies in the order they were started, waiting for run_all.
    std::vector<std::function<void()>> bodies;
    // Counts every start asked for, refused ones included.
    size_t starts = 0;
    bool refuse = false;

    // The starter holds this, so the HeldThreads must outlive any Icons given it.
    appicons::StartThread starter() {
        return [this](std::function<void()> body) {
            ++starts;
            // A refused start keeps no body and reports false to the loader.
            if (refuse) return false;
            bodies.push_back(std::move(body));
            return true;
        };
    }
    // The bodies are swapped out before running, so any start made while they run is kept for the
    // next call instead of growing the vector being walked.
    void run_all() {
        std::vector<std::function<void()>> now;
        now.swap(bodies);
        for (auto& body : now) body();
    }
};

// The index is copied into the closure and handed out each time the loader calls for it.
Icons::Setup setup_of(IconIndex index, std::string cache, appicons::StartThread start, FakeDesktop& desktop) {
    Icons::Setup s;
    s.index = [index] { return index; };
    s.cache = std::move(cache);
    s.start = std::move(start);
    s.request_frame = desktop.frame_requester();
    return s;
}

// Reports whether a file was opened since the watch began.
class OpenWatch {
public:
    // Non-blocking, so opened() answers at once; watching_ stays false when inotify or the watch
    // cannot be set up.
    explicit OpenWatch(const std::string& path) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ >= 0) watching_ = ::inotify_add_watch(fd_, path.c_str(), IN_OPEN) >= 0;
    }
    ~OpenWatch() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool watching() const { return watching_; }
    // With no IN_OPEN event queued the non-blocking read fails, so only an open since the watch
    // began gives true; a read drains the queued events.
    bool opened() const {
        alignas(inotify_event) char events[4096];
        return ::read(fd_, events, sizeof events) > 0;
    }

private:
    int fd_;
    bool watching_ = false;
};

// lstat reports a link's own mode, not its target's; a missing path gives 0, which no S_IS test
// accepts.
mode_t mode_of(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

}  // namespace

TEST(AppIcons, CacheNameIsSipHash13OfComponentsCountAndFollowedTime) {
    TempDir t;
    const std::string file = t.write("icons/app.png", "not read");
    const std::string old = t.write("icons/old.png");
    const std::string link = t.symlink("icons/link.png", "app.png");
    // The access time is left alone and the modification time set to seconds plus nanoseconds, the
    // time the cases below expect for this file and for the link to it.
    const timespec times[2] = {{0, UTIME_OMIT}, {1'700'000'000, 123'456'789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    // A negative seconds value, so the stream must carry the seconds as a signed 64-bit number.
    const timespec before_1970[2] = {{0, UTIME_OMIT}, {-5, 7}};
    ASSERT_EQ(::utimensat(AT_FDCWD, old.c_str(), before_1970, 0), 0);
    // The temporary folder's components back to back: its canonical path
    // has no empty or "." components, so that is the path without its "/".
    std::string base;
    for (char ch : t.path()) {
        if (ch != '/') base += ch;
    }

    struct Time {
        int64_t sec;
        uint32_t nsec;
    };
    struct Case {
        const char* name;
        std::string path;
        std::string components;  // what the stream starts with
        std::optional<Time> time;
    };
    // Each expected stream is the path's components back to back, then their byte count as 64
    // little-endian bits, then, only when the file exists, its modification seconds (64 bits) and
    // nanoseconds (32 bits). For "plain" the components are "kestrane-missingxy", 18 bytes, so the
    // stream ends with 18 and no time. A ".." component stays as text; it is not resolved.
    const Case cases[] = {
        {"plain", "/kestrane-missing/x/y", "kestrane-missingxy", {}},
        {"doubled separator", "/kestrane-missing/x//y", "kestrane-missingxy", {}},
        {"a dot component", "/kestrane-missing/./x/./y", "kestrane-missingxy", {}},
        {"trailing separator", "/kestrane-missing/x/", "kestrane-missingx", {}},
        {"trailing dot", "/kestrane-missing/x/.", "kestrane-missingx", {}},
        {"leading dot of a relative path stays", "./kestrane-missing", ".kestrane-missing", {}},
        {"dot names that are not '.' stay", "/kestrane-missing/.x/../y.", "kestrane-missing.x..y.", {}},
        {"a file with a nanosecond time", file, base + "iconsapp.png", Time{1'700'000'000, 123'456'789}},
        {"a link: its own path, the target's time", link, base + "iconslink.png", Time{1'700'000'000, 123'456'789}},
        {"a time before 1970", old, base + "iconsold.png", Time{-5, 7}},
        {"a missing file", t / "icons/gone.png", base + "iconsgone.png", {}},
    };
    std::vector<std::string> streams;
    for (const Case& c : cases) {
        std::string s = c.components;
        append_le<uint64_t>(s, c.components.size());
        if (c.time) {
            append_le<int64_t>(s, c.time->sec);
            append_le<uint32_t>(s, c.time->nsec);
        }
        streams.push_back(s);
    }
    const auto oracle = python_siphash13(streams);
    // Without the oracle nothing can be compared, so the test is skipped rather than failed.
    if (!oracle) GTEST_SKIP() << "needs python3 of 3.11 or later";
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(appicons::cache_key(c.path), (*oracle)[i]);
        char want[32];
        // A name is the key as 16 zero-padded lower-case hex digits followed by "-64.png".
        std::snprintf(want, sizeof want, "%016" PRIx64 "-64.png", (*oracle)[i]);
        EXPECT_EQ(appicons::cache_name(c.path), want);
    }
    // Small keys keep their leading zeros.
    EXPECT_EQ(appicons::cache_name("/x").size(), 16u + 7u);
}

// Only an absolute TMPDIR value is taken; unset, empty or relative values fall back to /tmp, and a
// trailing slash is not doubled.
TEST(AppIcons, TemporaryFolderIsAnAbsoluteTmpdirElseTmp) {
    struct Case {
        const char* name;
        const char* tmpdir;
        const char* folder;
    };
    const Case cases[] = {
        {"unset", nullptr, "/tmp/kestrane-icons"},
        {"empty", "", "/tmp/kestrane-icons"},
        {"relative", "scratch", "/tmp/kestrane-icons"},
        {"relative with a dot", "./scratch", "/tmp/kestrane-icons"},
        {"absolute", "/var/tmp", "/var/tmp/kestrane-icons"},
        {"absolute with a trailing slash", "/run/user/1000/", "/run/user/1000/kestrane-icons"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(appicons::cache_folder(appicons::temp_dir(c.tmpdir)), c.folder);
    }
}

// Ids are lower-cased, non-ASCII letters included; apps without an icon or with an empty id are
// left out, and of two ids equal once lower-cased the later app's icon wins.
TEST(AppIcons, IndexKeysAreLowerCasedIdsOfAppsWithIcons) {
    auto app = [](std::string id, std::optional<std::string> icon) {
        sys::AppInfo a;
        a.id = std::move(id);
        a.icon = std::move(icon);
        return a;
    };
    const std::vector<sys::AppInfo> apps = {
        app("Com.Spotify.Client", "/icons/first.png"),
        app("org.example.NoIcon", std::nullopt),
        app("", "/icons/empty-id.png"),
        app("com.spotify.client", "/icons/second.png"),
        app("ÉDITEUR", "/icons/editeur.png"),
    };
    const IconIndex want = {{"com.spotify.client", "/icons/second.png"}, {"éditeur", "/icons/editeur.png"}};
    EXPECT_EQ(appicons::index_of(apps), want);
}

// The bundle id is lower-cased and looked up whole, then with its last dotted part dropped each
// time, stopping at two parts: "com.spotify.Client.beta" tries "com.spotify.client.beta", then
// finds "com.spotify.client". The bare id "Google" is looked up as "com.google.chrome", then
// "com.google"; "google.chrome" is not.
TEST(AppIcons, ForBundleLooksUpDottedPrefixesLongestFirst) {
    FakeDesktop desktop;
    FakeTextures textures;
    struct Case {
        const char* name;
        IconIndex index;
        const char* bundle;
        std::optional<std::string> want;
    };
    const IconIndex spotify = {{"com.spotify.client", "/i/spotify.png"}, {"com.spotify", "/i/short.png"},
                               {"spotify", "/i/one-part.png"}, {"com", "/i/com.png"}};
    const IconIndex google = {{"com.google.chrome", "/i/chrome.png"}, {"com.google", "/i/google.png"}};
    const IconIndex google_only = {{"com.google", "/i/google.png"}};
    const Case cases[] = {
        {"a longer id finds its prefix", spotify, "com.spotify.Client.beta", "/i/spotify.png"},
        {"the whole id first", spotify, "COM.SPOTIFY.CLIENT", "/i/spotify.png"},
        {"down to two parts", spotify, "com.spotify.other", "/i/short.png"},
        {"never one part", spotify, "com.example", std::nullopt},
        {"a one-part id gives nothing", spotify, "spotify", std::nullopt},
        {"Google is the browser", google, "Google", "/i/chrome.png"},
        {"Google without the browser", google_only, "Google", "/i/google.png"},
        {"only exactly google", google, "google.chrome", std::nullopt},
        {"an empty index", {}, "com.spotify.client", std::nullopt},
        {"an empty id", spotify, "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeldThreads threads;
        // A fresh loader per case, since the index comes only once; "/nonexistent" is never used,
        // as nothing is painted.
        Icons icons = Icons::create(setup_of(c.index, "/nonexistent", threads.starter(), desktop));
        icons.poll(textures);
        // The index is there in the setup, but lookups find nothing until its thread body has run
        // and poll has taken the result.
        EXPECT_EQ(icons.for_bundle(c.bundle), std::nullopt) << "before the index came";
        threads.run_all();
        icons.poll(textures);
        EXPECT_EQ(icons.for_bundle(c.bundle), c.want);
    }
}

TEST(AppIcons, IndexArrivalAsksForOneFrame) {
    FakeDesktop desktop;
    FakeTextures textures;
    HeldThreads threads;
    Icons icons = Icons::create(setup_of({{"org.example.app", "/i/app.png"}}, "/nonexistent", threads.starter(), desktop));
    // Creating the loader starts exactly one thread, the one that builds the index.
    EXPECT_EQ(threads.starts, 1u);
    icons.poll(textures);
    EXPECT_TRUE(desktop.frames().empty()) << "nothing came yet";
    threads.run_all();
    // The index body asks for a frame itself; clearing that leaves only what poll asks for.
    desktop.clear_frames();  // the thread's own wake-up
    icons.poll(textures);
    // Taking the index asks for one frame, and a second poll asks for none.
    EXPECT_EQ(desktop.frames(), std::vector<uint32_t>{0});
    icons.poll(textures);
    EXPECT_EQ(desktop.frames(), std::vector<uint32_t>{0}) << "the index comes once";
    EXPECT_EQ(icons.for_bundle("org.example.app"), "/i/app.png");
}

TEST(AppIcons, EachPathDecodesOnceAndFailuresStay) {
    TempDir t;
    const std::string cache = t / "kestrane-icons";
    FakeDesktop desktop;
    FakeTextures textures;
    RecordingPainter painter;
    HeldThreads threads;
    const std::string icon64 = t.write("apps/spotify.png", "the icon file is never read");
    const std::string icon32 = t.write("apps/small.png");
    const std::string missing = t / "apps/missing.png";
    std::optional<Icons> icons = Icons::create(setup_of({}, cache, threads.starter(), desktop));
    threads.run_all();  // the index
    // Later counts are taken relative to this, so only decode threads are counted.
    const size_t index_starts = threads.starts;

    // Whether the icon was drawn; nothing is painted when it was not.
    const ImRect rect(10, 20, 42, 52);
    // Checks on each call that the painter got shapes exactly when paint reports the icon drawn.
    auto paint = [&](const std::string& path) {
        painter.clear();
        const bool drawn = icons->paint(painter, rect, path);
        EXPECT_EQ(painter.shapes.empty(), !drawn);
        return drawn;
    };

    // Two frames before the decode ends: one thread, both false.
    EXPECT_FALSE(paint(missing));
    icons->poll(textures);
    EXPECT_FALSE(paint(missing));
    EXPECT_EQ(threads.starts, index_starts + 1);

    // No cache file: stored as failed, never tried again.
    threads.run_all();
    desktop.clear_frames();
    icons->poll(textures);
    EXPECT_EQ(desktop.frames(), std::vector<uint32_t>{0});
    EXPECT_FALSE(paint(missing));
    EXPECT_FALSE(paint(missing));
    EXPECT_EQ(threads.starts, index_starts + 1);
    EXPECT_EQ(textures.attempts, 0u);

    // Pictures in the cache become textures, whatever their size.
    std::filesystem::create_directories(cache);
    // The cache files are planted after the loader exists and under the names cache_name gives;
    // the icon file itself holds text, so only the cached picture can make a texture.
    t.write("kestrane-icons/" + appicons::cache_name(icon64), png_rgb(64));
    t.write("kestrane-icons/" + appicons::cache_name(icon32), png_rgb(32));
    EXPECT_FALSE(paint(icon64));
    EXPECT_FALSE(paint(icon32));
    threads.run_all();
    icons->poll(textures);
    // Textures are made in the order the decodes were started, icon64 first, which the index below
    // relies on.
    ASSERT_EQ(textures.count(), 2u);
    struct Want {
        const std::string& path;
        uint32_t side;
    };
    for (const Want& w : {Want{icon64, 64}, Want{icon32, 32}}) {
        SCOPED_TRACE(w.side);
        const FakeTextures::Made& m = textures.made[w.side == 64 ? 0 : 1];
        EXPECT_EQ(m.name, "icon-" + w.path);
        EXPECT_EQ(m.width, w.side);
        EXPECT_EQ(m.height, w.side);
        // Linear filtering both ways, edges clamped.
        EXPECT_EQ(m.options, (texture::Options{texture::Filter::Linear, texture::Filter::Linear, texture::Edge::Clamp}));
        ASSERT_EQ(m.rgba.size(), size_t{w.side} * w.side * 4);
        bool opaque = true, colours = true;
        // The RGB picture becomes RGBA with every alpha 255 and every colour as png_rgb wrote it.
        for (size_t p = 0; p < size_t{w.side} * w.side; ++p) {
            opaque = opaque && m.rgba[p * 4 + 3] == 255;
            for (size_t c = 0; c < 3; ++c) colours = colours && m.rgba[p * 4 + c] == static_cast<uint8_t>((p * 3 + c) * 13 + 7);
        }
        EXPECT_TRUE(opaque);
        EXPECT_TRUE(colours);

        // Drawn over the whole rectangle, untinted.
        ASSERT_TRUE(paint(w.path));
        ASSERT_EQ(painter.shapes.size(), 1u);
        const RecordingPainter::Shape& image = painter.shapes[0];
        EXPECT_EQ(image.kind, RecordingPainter::Kind::Image);
        // The texture handle is what the painter is given as the Dear ImGui texture id.
        EXPECT_EQ(image.texture, reinterpret_cast<ImTextureID>(static_cast<intptr_t>(m.handle)));
        const float at[] = {image.rect.Min.x, image.rect.Min.y, image.rect.Max.x, image.rect.Max.y,
                            image.uv0.x,      image.uv0.y,      image.uv1.x,      image.uv1.y};
        // The image spans the rectangle passed to paint, with UV 0..1 covering the whole texture.
        EXPECT_EQ(std::vector<float>(std::begin(at), std::end(at)), (std::vector<float>{10, 20, 42, 52, 0, 0, 1, 1}));
        EXPECT_EQ(image.colour, (theme::Rgba{255, 255, 255, 255}));
        EXPECT_EQ(image.radius, 0);
    }
    // One thread per path ever painted: missing, icon64 and icon32.
    EXPECT_EQ(threads.starts, index_starts + 3);

    // Dropping the loader frees its textures.
    icons.reset();
    EXPECT_EQ(textures.live(), 0u);
    EXPECT_EQ(textures.freed.size(), 2u);
}

TEST(AppIcons, ThreadsThatCannotStartFailTheirPath) {
    FakeDesktop desktop;
    FakeTextures textures;
    HeldThreads threads;
    threads.refuse = true;
    Icons icons = Icons::create(setup_of({{"a.b", "/i/a.png"}}, "/nonexistent", threads.starter(), desktop));
    RecordingPainter painter;
    icons.poll(textures);
    EXPECT_EQ(icons.for_bundle("a.b"), std::nullopt) << "no index thread, no index";
    EXPECT_FALSE(icons.paint(painter, ImRect(0, 0, 8, 8), "/i/a.png"));
    // Two starts asked for, the index and one decode, both refused.
    EXPECT_EQ(threads.starts, 2u);
    icons.poll(textures);
    // Even with nothing started, poll asks for one frame.
    EXPECT_EQ(desktop.frames(), std::vector<uint32_t>{0});
    EXPECT_FALSE(icons.paint(painter, ImRect(0, 0, 8, 8), "/i/a.png"));
    EXPECT_EQ(threads.starts, 2u) << "a failed path is not tried again";

    // The real starter, where the system refuses threads: a plain user whose
    // process limit is used up.
    const int status = testing_support::run_as(testing_support::NOBODY, testing_support::NOBODY, [] {
        const rlimit none{0, 0};
        if (::setrlimit(RLIMIT_NPROC, &none) != 0) return 10;
        // If a thread starts anyway, the real starter's refusal cannot be shown here, so the test
        // is skipped.
        if (appicons::start_detached([] {})) return 11;  // a thread started after all: nothing to show
        FakeDesktop desk;
        FakeTextures tex;
        // The setup holding only a frame requester leaves the loader with its own starter.
        Icons loader = Icons::create(desk.frame_requester());
        RecordingPainter inner;
        if (loader.paint(inner, ImRect(0, 0, 8, 8), "/i/a.png")) return 12;
        loader.poll(tex);
        if (loader.paint(inner, ImRect(0, 0, 8, 8), "/i/a.png")) return 13;
        return 0;
    });
    if (status == 11) GTEST_SKIP() << "threads start here whatever the process limit";
    EXPECT_EQ(status, 0);
}

// A planted picture counts only when the folder is a real directory, not a link, owned by this
// user and not writable by group or others, and the entry is a regular file, not a link or a FIFO.
TEST(AppIcons, CacheFolderIsUsedOnlyWhenItIsPrivateAndOurs) {
    const std::string png = png_rgb(64);
    const std::string icon = "/kestrane-missing/app.png";
    const std::string name = appicons::cache_name(icon);
    struct Case {
        const char* name;
        // Makes the cache folder at `folder` in `t` and plants the picture;
        // returns the planted file to watch, or "" for none.
        std::function<std::string(const TempDir& t, const std::string& folder)> plant;
        bool image;
    };
    auto private_folder = [&](const TempDir& t, const std::string& folder) {
        ::mkdir(folder.c_str(), 0700);
        // The folder's path relative to t, which is what write takes.
        return t.write(folder.substr(t.path().size() + 1) + "/" + name, png);
    };
    auto with_mode = [&](mode_t mode) {
        // The mode is captured by value, since this lambda is stored in a case and called after
        // with_mode returns.
        return [&, mode](const TempDir& t, const std::string& folder) {
            const std::string planted = private_folder(t, folder);
            ::chmod(folder.c_str(), mode);
            return planted;
        };
    };
    const Case cases[] = {
        {"a private folder of ours", private_folder, true},
        {"a link to a private folder of ours",
         [&](const TempDir& t, const std::string& folder) {
             // The picture lies in a private folder of ours; only the cache path is a link to it.
             const std::string planted = private_folder(t, t / "real");
             ::symlink((t / "real").c_str(), folder.c_str());
             return planted;
         },
         false},
        {"owned by user 65534",
         [&](const TempDir& t, const std::string& folder) {
             const std::string planted = private_folder(t, folder);
             EXPECT_EQ(::chown(folder.c_str(), testing_support::NOBODY, testing_support::NOBODY), 0);
             return planted;
         },
         false},
        {"mode 0777", with_mode(0777), false},
        {"writable by the group", with_mode(0770), false},
        {"a link inside",
         [&](const TempDir& t, const std::string& folder) {
             ::mkdir(folder.c_str(), 0700);
             // The picture lies outside the cache folder, reached only through the link planted
             // inside it.
             const std::string planted = t.write("elsewhere.png", png);
             ::symlink(planted.c_str(), (folder + "/" + name).c_str());
             return planted;
         },
         false},
        {"a FIFO inside",
         [&](const TempDir&, const std::string& folder) {
             ::mkdir(folder.c_str(), 0700);
             ::mkfifo((folder + "/" + name).c_str(), 0600);
             // Nothing to watch: the FIFO holds no picture, and load must return without one.
             return std::string();
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir t;
        const std::string folder = t / "kestrane-icons";
        const std::string planted = c.plant(t, folder);
        std::optional<OpenWatch> watch;
        if (!planted.empty()) {
            watch.emplace(planted);
            ASSERT_TRUE(watch->watching());
        }
        const std::optional<appicons::Image> image = appicons::load(icon, folder);
        EXPECT_EQ(image.has_value(), c.image);
        if (watch) {
            // Rejected cases must not even open the planted file, which the inotify watch shows.
            EXPECT_EQ(watch->opened(), c.image) << "the planted file is opened only when it may be used";
        }
    }

    // An absent folder is made private, with its missing parents.
    TempDir t;
    // The folder and two of its parents do not exist yet.
    const std::string folder = t / "deeper/tmp/kestrane-icons";
    // No picture can be found there, but load makes the folder anyway.
    EXPECT_FALSE(appicons::load(icon, folder).has_value());
    EXPECT_TRUE(S_ISDIR(mode_of(folder)));
    // The mask drops the file type bits, leaving permissions, set-id and sticky bits.
    EXPECT_EQ(mode_of(folder) & 07777, 0700u);
}

// Run under AddressSanitizer: many decoding threads at once, and a loader
// dropped while its threads still run.
TEST(AppIcons, ManyThreadsAtOnce) {
    TempDir t;
    const std::string cache = t / "kestrane-icons";
    ASSERT_EQ(::mkdir(cache.c_str(), 0700), 0);
    const std::string png = png_rgb(64);
    std::vector<std::string> paths;
    for (int i = 0; i < 200; ++i) {
        paths.push_back(t / ("apps/app" + std::to_string(i) + ".png"));
        // Only the even paths get a cached picture: 100 of the 200.
        if (i % 2 == 0) t.write("kestrane-icons/" + appicons::cache_name(paths.back()), png);
    }
    FakeDesktop desktop;
    FakeTextures textures;
    size_t starts = 0;
    // Real detached threads, each start counted.
    Icons::Setup s = setup_of({}, cache, [&](std::function<void()> body) {
        ++starts;
        return appicons::start_detached(std::move(body));
    }, desktop);
    Icons icons = Icons::create(std::move(s));
    RecordingPainter painter;
    // Each path's first paint starts its decode and draws nothing yet.
    for (const std::string& p : paths) EXPECT_FALSE(icons.paint(painter, ImRect(0, 0, 8, 8), p));
    // Each thread asks for a frame once it has sent; the bound only keeps a
    // broken run from hanging.
    const auto give_up = std::chrono::steady_clock::now() + 120s;
    // Waits for one frame request from the index and one from each of the 200 decodes.
    while (desktop.frames().size() < 1 + paths.size() && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(1ms);
    }
    icons.poll(textures);
    // Only the 100 cached pictures become textures; the other paths fail and draw nothing.
    EXPECT_EQ(textures.count(), 100u);
    size_t painted = 0;
    for (const std::string& p : paths) painted += icons.paint(painter, ImRect(0, 0, 8, 8), p) ? 1 : 0;
    EXPECT_EQ(painted, 100u);
    // One thread for the index plus one per path.
    EXPECT_EQ(starts, 1 + paths.size());
}

TEST(AppIcons, DroppingTheLoaderWhileThreadsRunIsHarmless) {
    TempDir t;
    const std::string cache = t / "kestrane-icons";
    ASSERT_EQ(::mkdir(cache.c_str(), 0700), 0);
    const std::string png = png_rgb(64);
    FakeDesktop desktop;
    // Every thread waits on this gate, so none runs its body until the loader and its textures are
    // gone.
    std::promise<void> gate;
    std::shared_future<void> open = gate.get_future().share();
    std::vector<std::thread> threads;
    // Shared, so the counter lives as long as the threads that add to it.
    auto ended = std::make_shared<std::atomic<int>>(0);
    {
        FakeTextures textures;
        Icons::Setup s = setup_of({{"a.b", "/i/a.png"}}, cache, [&](std::function<void()> body) {
            // Each body runs on a real thread, kept to be joined after the gate opens.
            threads.emplace_back([open, ended, body = std::move(body)] {
                open.wait();
                body();
                ended->fetch_add(1);
            });
            return true;
        }, desktop);
        Icons icons = Icons::create(std::move(s));
        RecordingPainter painter;
        for (int i = 0; i < 50; ++i) {
            const std::string p = t / ("apps/app" + std::to_string(i) + ".png");
            if (i % 2 == 0) t.write("kestrane-icons/" + appicons::cache_name(p), png);
            EXPECT_FALSE(icons.paint(painter, ImRect(0, 0, 8, 8), p));
        }
        // This poll comes before any body has run, so nothing arrives.
        icons.poll(textures);
    }
    // The loader is destroyed by now; the bodies still run to the end, and whatever they produce
    // must reach nothing.
    gate.set_value();
    for (std::thread& th : threads) th.join();
    // 51 threads: the index and one decode for each of the 50 paths.
    EXPECT_EQ(threads.size(), 51u);
    EXPECT_EQ(ended->load(), 51);
    EXPECT_TRUE(desktop.frames().empty()) << "what the threads made went nowhere";
}
