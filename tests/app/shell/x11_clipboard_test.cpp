// The image clipboard under a private Xvfb, read back by xclip and by
// small X clients of the test's own: a reader that looks at the raw
// replies, and a clipboard manager that takes the image at exit.

#include <dirent.h>
#include <poll.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/kit/png_codec.h"
#include "app/kit/share.h"
#include "app/shell/desktop.h"
#include "app/shell/x11_clipboard.h"
#include "tests/support/fixtures.h"
#include "tests/support/run.h"
#include "tests/support/xvfb.h"

// Last: Xlib's macros (Status, Bool, None) would clash with our headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::Xvfb;

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto WAIT = std::chrono::seconds(20);  // for anything the X server or xclip should do at once

// The share picture of a real receipt, as the receipt card puts it.
const std::vector<uint8_t>& share_picture() {
    static const std::vector<uint8_t> pixels =
        share::render(share::Card{"4.2 GB", "moved to the Trash", "37 items, each checked again first"});
    return pixels;
}

// xclip on the given display's clipboard, with a time limit.
testing_support::RunResult xclip(const std::string& display, std::vector<std::string> args) {
    std::vector<std::string> argv = {"/usr/bin/xclip", "-selection", "clipboard"};
    argv.insert(argv.end(), args.begin(), args.end());
    return testing_support::run_program(argv, {"DISPLAY=" + display}, WAIT);
}

std::vector<uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

size_t count_entries(const char* folder) {
    size_t n = 0;
    if (DIR* d = ::opendir(folder)) {
        while (const dirent* e = ::readdir(d)) n += e->d_name[0] != '.';
        ::closedir(d);
    }
    return n;
}

// Waits for the first queued event that `want` accepts, reading the
// connection as it goes; nothing after the deadline.
std::optional<XEvent> next_event(Display* d, const std::function<bool(const XEvent&)>& want,
                                 Clock::time_point deadline) {
    for (;;) {
        while (XPending(d) > 0) {
            XEvent e;
            XNextEvent(d, &e);
            if (want(e)) return e;
        }
        if (Clock::now() > deadline) return std::nullopt;
        pollfd p{ConnectionNumber(d), POLLIN, 0};
        ::poll(&p, 1, 50);
    }
}

// A property as read, all of it.
struct Property {
    Atom type = None;
    int format = 0;
    std::vector<uint8_t> bytes;  // format 8
    std::vector<long> values;    // format 32
};

Property read_property(Display* d, Window w, Atom property, bool remove) {
    Property p;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, property, 0, LONG_MAX / 4, remove ? True : False, AnyPropertyType, &p.type,
                           &p.format, &n, &after, &data) != Success) {
        return p;
    }
    if (p.format == 8) p.bytes.assign(data, data + n);
    if (p.format == 32) p.values.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + n);
    if (data) XFree(data);
    return p;
}

// The server's time, from a zero-length append to a property of our own.
Time server_time(Display* d, Window w) {
    const Atom a = XInternAtom(d, "_TEST_TIME", False);
    static const unsigned char nothing = 0;
    XChangeProperty(d, w, a, XA_INTEGER, 8, PropModeAppend, &nothing, 0);
    const auto got = next_event(
        d, [&](const XEvent& e) { return e.type == PropertyNotify && e.xproperty.atom == a; },
        Clock::now() + WAIT);
    return got ? got->xproperty.time : CurrentTime;
}

// An X client of the test's own, for what xclip does not show: the type of
// a reply, a property left unread, the owner of a selection.
class Peer {
public:
    explicit Peer(const std::string& display) : d_(XOpenDisplay(display.c_str())) {
        if (!d_) return;
        w_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), 0, 0, 1, 1, 0, 0, 0);
        XSelectInput(d_, w_, PropertyChangeMask);
    }
    ~Peer() {
        if (d_) XCloseDisplay(d_);
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    Display* display() const { return d_; }
    Window window() const { return w_; }
    Atom atom(const char* name) const { return XInternAtom(d_, name, False); }
    std::string name(Atom a) const {
        if (a == None) return "None";
        char* n = XGetAtomName(d_, a);
        std::string s = n ? n : "";
        if (n) XFree(n);
        return s;
    }
    Window owner(const char* selection) const { return XGetSelectionOwner(d_, atom(selection)); }

    // The answer to one request, read without deleting it: a reader that
    // stops here leaves an INCR transfer unfinished.
    struct Reply {
        std::string property;  // where the answer is; "None" when refused
        Property value;
    };
    std::optional<Reply> ask(const char* target, bool name_a_property) {
        if (!d_) return std::nullopt;
        const Atom t = atom(target);
        XConvertSelection(d_, atom("CLIPBOARD"), t, name_a_property ? atom("_TEST_REPLY") : None, w_,
                          server_time(d_, w_));
        const auto got = next_event(
            d_, [&](const XEvent& e) { return e.type == SelectionNotify && e.xselection.target == t; },
            Clock::now() + WAIT);
        if (!got) return std::nullopt;
        Reply r{name(got->xselection.property), {}};
        if (got->xselection.property != None) r.value = read_property(d_, w_, got->xselection.property, false);
        return r;
    }

private:
    Display* d_;
    Window w_ = 0;
};

// A clipboard manager on a thread of its own: owns CLIPBOARD_MANAGER and,
// asked to SAVE_TARGETS, reads CLIPBOARD's image/png (in pieces when it
// comes by INCR) before it answers, as a manager must.
class Manager {
public:
    explicit Manager(const std::string& display) {
        std::future<bool> owns = ready_.get_future();
        thread_ = std::thread([this, display] { run(display); });
        owns_ = owns.get();
    }
    ~Manager() { join(); }

    bool owns_the_selection() const { return owns_; }
    // Ends the manager; what it saw is final then.
    void join() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    bool answered = false;             // it answered the SAVE_TARGETS request
    std::vector<std::string> targets;  // what the owner asked it to save
    std::vector<uint8_t> saved;

private:
    void run(const std::string& display) {
        Peer p(display);
        Display* d = p.display();
        if (!d) {
            ready_.set_value(false);
            return;
        }
        const Window w = p.window();
        XSetSelectionOwner(d, p.atom("CLIPBOARD_MANAGER"), w, server_time(d, w));
        ready_.set_value(p.owner("CLIPBOARD_MANAGER") == w);
        const Atom save_targets = p.atom("SAVE_TARGETS");
        std::optional<XEvent> save;
        while (!save && !stop_.load()) {
            save = next_event(
                d,
                [&](const XEvent& e) {
                    return e.type == SelectionRequest && e.xselectionrequest.target == save_targets;
                },
                Clock::now() + std::chrono::milliseconds(100));
        }
        if (!save) return;
        const XSelectionRequestEvent& r = save->xselectionrequest;
        for (long a : read_property(d, r.requestor, r.property, false).values) targets.push_back(p.name(Atom(a)));

        const Atom png = p.atom("image/png"), into = p.atom("_TEST_SAVED");
        XConvertSelection(d, p.atom("CLIPBOARD"), png, into, w, r.time);
        const auto got = next_event(
            d, [&](const XEvent& e) { return e.type == SelectionNotify && e.xselection.target == png; },
            Clock::now() + WAIT);
        if (got && got->xselection.property == into) {
            Property first = read_property(d, w, into, true);
            if (first.type == p.atom("INCR")) {
                for (;;) {
                    const auto more = next_event(
                        d,
                        [&](const XEvent& e) {
                            return e.type == PropertyNotify && e.xproperty.atom == into &&
                                   e.xproperty.state == PropertyNewValue;
                        },
                        Clock::now() + WAIT);
                    if (!more) break;
                    const Property piece = read_property(d, w, into, true);
                    if (piece.bytes.empty()) break;
                    saved.insert(saved.end(), piece.bytes.begin(), piece.bytes.end());
                }
            } else {
                saved = first.bytes;
            }
        }
        XEvent done{};
        done.xselection.type = SelectionNotify;
        done.xselection.requestor = r.requestor;
        done.xselection.selection = r.selection;
        done.xselection.target = r.target;
        done.xselection.property = r.property;
        done.xselection.time = r.time;
        XSendEvent(d, r.requestor, False, NoEventMask, &done);
        XSync(d, False);
        answered = true;
    }

    std::promise<bool> ready_;
    bool owns_ = false;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The test's display, and DISPLAY pointing at it.
class X11Clipboard : public ::testing::Test {
protected:
    void SetUp() override {
        if (x_.display().empty()) GTEST_SKIP() << "needs Xvfb";
        env_.emplace("DISPLAY", x_.display());
    }
    const std::string& display() const { return x_.display(); }
    // A test here ends the server and then tries its display again, which
    // must then find no server at all, not another test's new one.
    Xvfb x_{Xvfb::KeepNumber{}};
    std::optional<ScopedEnv> env_;
};

}  // namespace

TEST_F(X11Clipboard, FailsAtOnceWithoutADisplayOrAPicture) {
    const std::vector<uint8_t>& picture = share_picture();
    struct Case {
        const char* name;
        std::optional<std::string> display;  // "live": the Xvfb's
        size_t bytes;
        uint32_t width, height;
    };
    const Case cases[] = {
        {"no DISPLAY", std::nullopt, picture.size(), share::WIDTH, share::HEIGHT},
        {"an empty DISPLAY", "", picture.size(), share::WIDTH, share::HEIGHT},
        {"no server there", ":9876", picture.size(), share::WIDTH, share::HEIGHT},
        {"fewer pixels than the size says", "live", picture.size() - 4, share::WIDTH, share::HEIGHT},
        {"no pixels at all", "live", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv env("DISPLAY", c.display == "live" ? display() : c.display);
        x11_clipboard::Clipboard clipboard;
        EXPECT_FALSE(clipboard.put_image(std::span(picture).first(c.bytes), c.width, c.height));
    }
}

TEST_F(X11Clipboard, ReadersGetTheSharePictureAsPngWholeOrInPieces) {
    const std::vector<uint8_t>& picture = share_picture();
    const std::vector<uint8_t> png = *png_codec::encode_rgba(picture, share::WIDTH, share::HEIGHT);
    ASSERT_GT(png.size(), 8192u);
    struct Case {
        const char* name;
        size_t chunk_limit;
        const char* sent_as;  // the type of the first reply to image/png
    };
    const Case cases[] = {
        {"in one piece", 0, "image/png"},
        {"by INCR in pieces of 4 KiB", 4096, "INCR"},
        {"by INCR in pieces of 1000 bytes", 1000, "INCR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        x11_clipboard::Clipboard clipboard({.chunk_limit = c.chunk_limit});
        ASSERT_TRUE(clipboard.put_image(picture, share::WIDTH, share::HEIGHT));

        const auto targets = xclip(display(), {"-t", "TARGETS", "-o"});
        EXPECT_EQ(targets.status, 0) << targets.err;
        EXPECT_NE(targets.out.find("image/png\n"), std::string::npos) << targets.out;

        const auto read = xclip(display(), {"-t", "image/png", "-o"});
        EXPECT_EQ(read.status, 0) << read.err;
        EXPECT_EQ(bytes_of(read.out), png);
        const auto image = png_codec::decode(bytes_of(read.out));
        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(image->width, share::WIDTH);
        EXPECT_EQ(image->height, share::HEIGHT);
        EXPECT_TRUE(image->rgba == picture);

        Peer peer(display());
        const auto first = peer.ask("image/png", true);
        ASSERT_TRUE(first.has_value());
        EXPECT_EQ(peer.name(first->value.type), c.sent_as);
    }
}

TEST_F(X11Clipboard, AnswersTargetsTimestampAndPngAndRefusesTheRest) {
    x11_clipboard::Clipboard clipboard;
    ASSERT_TRUE(clipboard.put_image(share_picture(), share::WIDTH, share::HEIGHT));
    Peer peer(display());
    struct Case {
        const char* target;
        bool name_a_property;
        const char* property;  // where the answer lands
        const char* type;
    };
    const Case cases[] = {
        {"TARGETS", true, "_TEST_REPLY", "ATOM"},
        {"TARGETS", false, "TARGETS", "ATOM"},
        {"TIMESTAMP", true, "_TEST_REPLY", "INTEGER"},
        {"image/png", false, "image/png", "image/png"},
        {"STRING", true, "None", "None"},
        {"UTF8_STRING", true, "None", "None"},
        {"MULTIPLE", true, "None", "None"},
        {"image/jpeg", false, "None", "None"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.target) + (c.name_a_property ? " into a property" : " with property None"));
        const auto reply = peer.ask(c.target, c.name_a_property);
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(reply->property, c.property);
        EXPECT_EQ(peer.name(reply->value.type), c.type);
        if (std::string(c.target) == "TARGETS") {
            std::vector<std::string> names;
            for (long a : reply->value.values) names.push_back(peer.name(Atom(a)));
            EXPECT_EQ(names, (std::vector<std::string>{"TARGETS", "TIMESTAMP", "image/png"}));
        }
        if (std::string(c.target) == "TIMESTAMP") {
            ASSERT_EQ(reply->value.values.size(), 1u);
            EXPECT_NE(reply->value.values[0], CurrentTime);  // the claim's real time
        }
    }
}

TEST_F(X11Clipboard, AfterAnotherProgramTakesTheClipboardTheNextPutWinsItBack) {
    TempDir dir;
    const std::string text = dir.write("text", "plain words");
    x11_clipboard::Clipboard clipboard;
    ASSERT_TRUE(clipboard.put_image(share_picture(), share::WIDTH, share::HEIGHT));

    // xclip stays in front and serves the text until someone takes the
    // clipboard from it.
    testing_support::Child taker({"/bin/sh", "-c",
                                  "exec timeout 30 xclip -quiet -selection clipboard -i \"$0\" >/dev/null 2>&1", text});
    ASSERT_TRUE(taker.started());
    const auto give_up = Clock::now() + WAIT;
    std::string read;
    while ((read = xclip(display(), {"-o"}).out) != "plain words" && Clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(read, "plain words");
    EXPECT_EQ(xclip(display(), {"-t", "TARGETS", "-o"}).out.find("image/png"), std::string::npos);

    std::vector<uint8_t> second = share::render(share::Card{"12 MB", "moved to the Trash", "1 item"});
    ASSERT_TRUE(clipboard.put_image(second, share::WIDTH, share::HEIGHT));
    const auto image = png_codec::decode(bytes_of(xclip(display(), {"-t", "image/png", "-o"}).out));
    ASSERT_TRUE(image.has_value());
    EXPECT_TRUE(image->rgba == second);
    // xclip lost the clipboard and ended.
    int status = -1;
    const auto ended_by = Clock::now() + WAIT;
    while (::waitpid(taker.pid(), &status, WNOHANG) == 0 && Clock::now() < ended_by) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(X11Clipboard, FiftyPutsKeepOneThreadAndOneConnectionWhileAReaderStalls) {
    x11_clipboard::Clipboard clipboard({.chunk_limit = 4096});
    Peer stalled(display());
    ASSERT_NE(stalled.display(), nullptr);
    const size_t threads = count_entries("/proc/self/task");
    const size_t fds = count_entries("/proc/self/fd");

    ASSERT_TRUE(clipboard.put_image(share_picture(), share::WIDTH, share::HEIGHT));
    // A reader that starts an INCR transfer and never takes a piece.
    const auto reply = stalled.ask("image/png", true);
    ASSERT_TRUE(reply.has_value());
    ASSERT_EQ(stalled.name(reply->value.type), "INCR");

    std::vector<uint8_t> pixels = share_picture();
    for (int i = 0; i < 50; ++i) {
        SCOPED_TRACE(i);
        pixels[static_cast<size_t>(i) * 4] ^= 0xff;  // a different picture each time
        ASSERT_TRUE(clipboard.put_image(pixels, share::WIDTH, share::HEIGHT));
    }
    EXPECT_EQ(count_entries("/proc/self/task"), threads + 1);
    EXPECT_EQ(count_entries("/proc/self/fd"), fds + 1);
    const auto image = png_codec::decode(bytes_of(xclip(display(), {"-t", "image/png", "-o"}).out));
    ASSERT_TRUE(image.has_value());
    EXPECT_TRUE(image->rgba == pixels);
}

TEST_F(X11Clipboard, AtExitTheImageGoesToAClipboardManagerIfOneRuns) {
    const std::vector<uint8_t> png = *png_codec::encode_rgba(share_picture(), share::WIDTH, share::HEIGHT);
    for (const bool manager_runs : {true, false}) {
        SCOPED_TRACE(manager_runs ? "with a manager" : "without one");
        std::optional<Manager> manager;
        if (manager_runs) {
            manager.emplace(display());
            ASSERT_TRUE(manager->owns_the_selection());
        }
        {
            x11_clipboard::Clipboard clipboard({.chunk_limit = 4096});
            ASSERT_TRUE(clipboard.put_image(share_picture(), share::WIDTH, share::HEIGHT));
        }
        // Without a manager the image left with its owner. (This manager
        // does not take the clipboard over, as a real one would.)
        Peer after(display());
        ASSERT_NE(after.display(), nullptr);
        EXPECT_EQ(after.owner("CLIPBOARD"), Window(None));
        if (manager) {
            manager->join();
            EXPECT_TRUE(manager->answered);
            EXPECT_EQ(manager->targets, std::vector<std::string>{"image/png"});
            EXPECT_EQ(manager->saved, png);
        }
    }
}

TEST_F(X11Clipboard, AServerThatGoesAwayIsAFailureNotTheEnd) {
    x11_clipboard::Clipboard clipboard;
    ASSERT_TRUE(clipboard.put_image(share_picture(), share::WIDTH, share::HEIGHT));
    x_.kill();
    // The server has exited and its display refuses connections.
    Display* gone = XOpenDisplay(display().c_str());
    EXPECT_EQ(gone, nullptr);
    if (gone) XCloseDisplay(gone);
    EXPECT_FALSE(clipboard.put_image(share_picture(), share::WIDTH, share::HEIGHT));
    EXPECT_FALSE(clipboard.put_image(share_picture(), share::WIDTH, share::HEIGHT));
}

TEST_F(X11Clipboard, TheProgramsDesktopCopiesThroughIt) {
    app::SdlDesktop desktop;
    ASSERT_TRUE(desktop.copy_image(share_picture(), share::WIDTH, share::HEIGHT));
    const auto image = png_codec::decode(bytes_of(xclip(display(), {"-t", "image/png", "-o"}).out));
    ASSERT_TRUE(image.has_value());
    EXPECT_TRUE(image->rgba == share_picture());
}
