#include "app/shell/x11_clipboard.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "app/kit/png_codec.h"

namespace x11_clipboard {

namespace {

using Bytes = std::shared_ptr<const std::vector<uint8_t>>;

// How long a put waits for the server to confirm the claim; a live server
// answers within milliseconds.
constexpr auto CLAIM_WAIT = std::chrono::seconds(2);
// How long the exit waits for a clipboard manager to take the image.
constexpr auto SAVE_WAIT = std::chrono::seconds(3);
// Room for a ChangeProperty request's own fields within the server's
// largest request.
constexpr size_t REQUEST_HEADER = 64;

// Xlib's error handlers are the process's, and its defaults end the
// program. On our connection errors are expected: a reader's window may be
// gone by the time we write its property or send its answer, and the server
// may go away. So this thread's errors are dropped (a lost connection is
// then noticed by the connection's own exit handler), and every other
// thread's go on to the handlers that were there before.
thread_local bool ON_CLIPBOARD_THREAD = false;
std::atomic<XErrorHandler> PREVIOUS_HANDLER{nullptr};
std::atomic<XIOErrorHandler> PREVIOUS_IO_HANDLER{nullptr};
std::once_flag HANDLERS_ONCE;

int on_error(Display* display, XErrorEvent* error) {
    if (ON_CLIPBOARD_THREAD) return 0;
    const XErrorHandler previous = PREVIOUS_HANDLER.load();
    return previous ? previous(display, error) : 0;
}

int on_io_error(Display* display) {
    if (ON_CLIPBOARD_THREAD) return 0;
    const XIOErrorHandler previous = PREVIOUS_IO_HANDLER.load();
    return previous ? previous(display) : 0;
}

// One image to claim the clipboard for.
struct Request {
    uint64_t id = 0;
    Bytes png;
    std::string display;
};

// An image sent in pieces (INCR): the next piece goes when the reader has
// deleted the property holding the last one.
struct Transfer {
    Window requestor = 0;
    Atom property = 0;
    Bytes data;
    size_t offset = 0;
};

}  // namespace

struct Clipboard::Impl {
    explicit Impl(Options o);
    ~Impl();

    bool put(Request request);
    void run();
    void answer(uint64_t id, bool ok);
    void wake() const;
    void drain_wake() const;

    const Options options;
    int wake_read = -1;
    int wake_write = -1;
    std::thread thread;

    std::mutex lock;
    std::condition_variable answered;
    std::optional<Request> pending;  // the newest image not yet taken by the thread
    bool stop = false;
    uint64_t asked = 0;  // the id of the newest request
    uint64_t done = 0;   // the id of the newest answered request, and its answer
    bool done_ok = false;
};

namespace {

// The thread's connection to the X server: its window, the image it holds
// and the readers being served in pieces. Used by the clipboard thread only.
class Connection {
public:
    Connection(Clipboard::Impl& owner, size_t chunk_limit) : owner_(owner), chunk_limit_(chunk_limit) {}
    ~Connection() { close(); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool open(const std::string& name);
    bool is_open() const { return display_ != nullptr; }
    int fd() const { return display_ ? ConnectionNumber(display_) : -1; }

    // Claims CLIPBOARD for the request's image once the server has told the
    // time; the answer goes to the owner then.
    void claim(Request request);
    // Handles every event the server has sent and sends what is written;
    // closes the connection when it broke.
    void pump();
    // At exit: asks a running clipboard manager to take the image, and
    // serves it until the manager is done or the wait runs out.
    void hand_over();

private:
    static void on_broken(Display*, void* self) { static_cast<Connection*>(self)->broken_ = true; }

    void close();
    void ask_time();
    void handle(const XEvent& e);
    void on_time(Time t);
    void on_request(const XSelectionRequestEvent& r);
    void send_png(Window requestor, Atom property);
    void on_deleted(Window window, Atom property);
    void forget(Window window);

    Clipboard::Impl& owner_;
    const size_t chunk_limit_;
    Display* display_ = nullptr;
    bool broken_ = false;
    Window window_ = 0;
    size_t chunk_ = 0;

    Atom clipboard_ = 0, targets_ = 0, timestamp_ = 0, png_ = 0, incr_ = 0, manager_ = 0, save_targets_ = 0;
    Atom time_property_ = 0, save_property_ = 0;

    std::optional<Request> claiming_;  // waiting for the server's time
    bool save_waiting_ = false;        // the hand-over waits for the server's time
    bool saved_ = false;               // the manager has answered the hand-over
    Bytes data_;                       // the image while we own CLIPBOARD
    Time since_ = 0;                   // when we took it
    std::vector<Transfer> transfers_;
};

bool Connection::open(const std::string& name) {
    display_ = XOpenDisplay(name.c_str());
    if (!display_) return false;
    // Without this Xlib ends the program when the server goes away.
    XSetIOErrorExitHandler(display_, on_broken, this);

    const char* names[] = {"CLIPBOARD",         "TARGETS",      "TIMESTAMP",     "image/png",     "INCR",
                           "CLIPBOARD_MANAGER", "SAVE_TARGETS", "_KESTRANE_TIME", "_KESTRANE_SAVE"};
    Atom atoms[std::size(names)] = {};
    XInternAtoms(display_, const_cast<char**>(names), static_cast<int>(std::size(names)), False, atoms);
    clipboard_ = atoms[0];
    targets_ = atoms[1];
    timestamp_ = atoms[2];
    png_ = atoms[3];
    incr_ = atoms[4];
    manager_ = atoms[5];
    save_targets_ = atoms[6];
    time_property_ = atoms[7];
    save_property_ = atoms[8];

    XSetWindowAttributes attributes{};
    attributes.event_mask = PropertyChangeMask;
    window_ = XCreateWindow(display_, DefaultRootWindow(display_), -10, -10, 1, 1, 0, 0, InputOnly,
                            CopyFromParent, CWEventMask, &attributes);

    long units = XExtendedMaxRequestSize(display_);
    if (units <= 0) units = XMaxRequestSize(display_);
    const size_t server = static_cast<size_t>(units) * 4 - REQUEST_HEADER;
    chunk_ = chunk_limit_ > 0 ? std::min(chunk_limit_, server) : server;

    XSync(display_, False);
    if (broken_ || window_ == 0) {
        close();
        return false;
    }
    return true;
}

void Connection::close() {
    if (!display_) return;
    if (claiming_) owner_.answer(claiming_->id, false);
    claiming_.reset();
    save_waiting_ = false;
    data_.reset();
    transfers_.clear();
    if (!broken_ && window_ != 0) XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
    display_ = nullptr;
    window_ = 0;
    broken_ = false;
}

// A zero-length append to our own property: its PropertyNotify carries the
// server's time, which the claim and the hand-over need (ICCCM forbids
// CurrentTime there).
void Connection::ask_time() {
    static const unsigned char nothing = 0;
    XChangeProperty(display_, window_, time_property_, XA_INTEGER, 8, PropModeAppend, &nothing, 0);
}

void Connection::claim(Request request) {
    if (claiming_) owner_.answer(claiming_->id, false);  // replaced before the server answered
    claiming_ = std::move(request);
    ask_time();
}

void Connection::pump() {
    while (display_ && !broken_ && XPending(display_) > 0) {
        XEvent e;
        XNextEvent(display_, &e);
        handle(e);
    }
    if (broken_) close();
}

void Connection::handle(const XEvent& e) {
    switch (e.type) {
        case PropertyNotify: {
            const XPropertyEvent& p = e.xproperty;
            if (p.window == window_) {
                if (p.atom == time_property_ && p.state == PropertyNewValue) on_time(p.time);
            } else if (p.state == PropertyDelete) {
                on_deleted(p.window, p.atom);
            }
            break;
        }
        case SelectionRequest: on_request(e.xselectionrequest); break;
        case SelectionClear:
            // A clear from before our latest claim may still arrive; only
            // the server's word on the owner counts.
            if (e.xselectionclear.selection == clipboard_ && XGetSelectionOwner(display_, clipboard_) != window_) {
                data_.reset();
            }
            break;
        case SelectionNotify:
            if (e.xselection.selection == manager_ && e.xselection.target == save_targets_) saved_ = true;
            break;
        case DestroyNotify: forget(e.xdestroywindow.window); break;
        default: break;
    }
}

void Connection::on_time(Time t) {
    if (claiming_) {
        const Request request = std::move(*claiming_);
        claiming_.reset();
        XSetSelectionOwner(display_, clipboard_, window_, t);
        const bool ok = XGetSelectionOwner(display_, clipboard_) == window_ && !broken_;
        if (ok) {
            data_ = request.png;
            since_ = t;
        } else {
            data_.reset();
        }
        owner_.answer(request.id, ok);
    }
    if (save_waiting_) {
        save_waiting_ = false;
        // The targets for the manager to take: only the image.
        const long wanted[] = {static_cast<long>(png_)};
        XChangeProperty(display_, window_, save_property_, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(wanted), 1);
        XConvertSelection(display_, manager_, save_targets_, save_property_, window_, t);
    }
}

void Connection::on_request(const XSelectionRequestEvent& r) {
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = display_;
    reply.xselection.requestor = r.requestor;
    reply.xselection.selection = r.selection;
    reply.xselection.target = r.target;
    reply.xselection.time = r.time;
    reply.xselection.property = None;
    // Requests that name no property come from old clients: the target's
    // name is the property then.
    const Atom property = r.property != None ? r.property : r.target;
    // A request from before our claim asks for what was there then.
    const bool ours = r.selection == clipboard_ && data_ &&
                      (r.time == CurrentTime || static_cast<int32_t>(static_cast<uint32_t>(r.time - since_)) >= 0);
    if (ours && r.target == targets_) {
        const long list[] = {static_cast<long>(targets_), static_cast<long>(timestamp_), static_cast<long>(png_)};
        XChangeProperty(display_, r.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(list), static_cast<int>(std::size(list)));
        reply.xselection.property = property;
    } else if (ours && r.target == timestamp_) {
        const long when = static_cast<long>(since_);
        XChangeProperty(display_, r.requestor, property, XA_INTEGER, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&when), 1);
        reply.xselection.property = property;
    } else if (ours && r.target == png_) {
        send_png(r.requestor, property);
        reply.xselection.property = property;
    }
    XSendEvent(display_, r.requestor, False, NoEventMask, &reply);
}

void Connection::send_png(Window requestor, Atom property) {
    const std::vector<uint8_t>& bytes = *data_;
    if (bytes.size() <= chunk_) {
        XChangeProperty(display_, requestor, property, png_, 8, PropModeReplace, bytes.data(),
                        static_cast<int>(bytes.size()));
        return;
    }
    // Larger than one request: INCR. The reader's deletions of the property
    // are what we wait for, so they are watched before the reader hears of
    // it, and so is the window's end.
    std::erase_if(transfers_, [&](const Transfer& t) { return t.requestor == requestor && t.property == property; });
    XSelectInput(display_, requestor, PropertyChangeMask | StructureNotifyMask);
    const long size = static_cast<long>(std::min<size_t>(bytes.size(), INT32_MAX));  // a lower bound
    XChangeProperty(display_, requestor, property, incr_, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&size), 1);
    transfers_.push_back({requestor, property, data_, 0});
}

void Connection::on_deleted(Window window, Atom property) {
    const auto it = std::find_if(transfers_.begin(), transfers_.end(), [&](const Transfer& t) {
        return t.requestor == window && t.property == property;
    });
    if (it == transfers_.end()) return;
    const std::vector<uint8_t>& bytes = *it->data;
    const size_t n = std::min(chunk_, bytes.size() - it->offset);
    // The last piece is empty: it tells the reader that the data ends.
    XChangeProperty(display_, window, property, png_, 8, PropModeReplace, bytes.data() + it->offset,
                    static_cast<int>(n));
    it->offset += n;
    if (n > 0) return;
    transfers_.erase(it);
    if (std::none_of(transfers_.begin(), transfers_.end(), [&](const Transfer& t) { return t.requestor == window; })) {
        XSelectInput(display_, window, NoEventMask);
    }
}

void Connection::forget(Window window) {
    std::erase_if(transfers_, [&](const Transfer& t) { return t.requestor == window; });
}

void Connection::hand_over() {
    if (!display_ || broken_ || !data_) return;
    if (XGetSelectionOwner(display_, clipboard_) != window_ || XGetSelectionOwner(display_, manager_) == None) return;
    save_waiting_ = true;
    saved_ = false;
    ask_time();
    const auto give_up = std::chrono::steady_clock::now() + SAVE_WAIT;
    for (;;) {
        pump();
        if (!display_ || saved_) return;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now());
        if (left.count() <= 0) return;
        pollfd p{fd(), POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count()) + 1) < 0 && errno != EINTR) return;
    }
}

}  // namespace

Clipboard::Impl::Impl(Options o) : options(o) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        wake_read = fds[0];
        wake_write = fds[1];
    }
}

Clipboard::Impl::~Impl() {
    if (thread.joinable()) {
        {
            std::lock_guard g(lock);
            stop = true;
        }
        wake();
        thread.join();
    }
    if (wake_read >= 0) ::close(wake_read);
    if (wake_write >= 0) ::close(wake_write);
}

void Clipboard::Impl::wake() const {
    const char byte = 1;
    // A full pipe already holds a wake-up.
    [[maybe_unused]] const ssize_t n = ::write(wake_write, &byte, 1);
}

void Clipboard::Impl::drain_wake() const {
    char buf[64];
    while (::read(wake_read, buf, sizeof buf) > 0) {
    }
}

void Clipboard::Impl::answer(uint64_t id, bool ok) {
    {
        std::lock_guard g(lock);
        if (id < done) return;
        done = id;
        done_ok = ok;
    }
    answered.notify_all();
}

bool Clipboard::Impl::put(Request request) {
    if (wake_read < 0) return false;
    // Installed from the caller's thread, which is the one that set up the
    // window: the toolkit's own changes of the handlers happen there too,
    // so they keep these.
    std::call_once(HANDLERS_ONCE, [] {
        PREVIOUS_HANDLER.store(XSetErrorHandler(on_error));
        PREVIOUS_IO_HANDLER.store(XSetIOErrorHandler(on_io_error));
    });
    if (!thread.joinable()) thread = std::thread([this] { run(); });

    std::unique_lock g(lock);
    const uint64_t id = ++asked;
    request.id = id;
    pending = std::move(request);
    wake();
    if (!answered.wait_for(g, CLAIM_WAIT, [&] { return done >= id; })) return false;
    return done == id && done_ok;
}

void Clipboard::Impl::run() {
    ON_CLIPBOARD_THREAD = true;
    Connection c(*this, options.chunk_limit);
    for (;;) {
        std::optional<Request> request;
        bool stopping = false;
        {
            std::lock_guard g(lock);
            request = std::exchange(pending, std::nullopt);
            stopping = stop;
        }
        if (request) {
            if (c.is_open() || c.open(request->display)) {
                c.claim(std::move(*request));
            } else {
                answer(request->id, false);
            }
        }
        c.pump();
        if (stopping) {
            c.hand_over();
            return;
        }
        // Asleep until the server writes or a put wakes us.
        pollfd fds[2] = {{wake_read, POLLIN, 0}, {c.fd(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
        if (fds[0].revents != 0) drain_wake();
    }
}

Clipboard::Clipboard(Options options) : impl_(std::make_unique<Impl>(options)) {}

Clipboard::~Clipboard() = default;

bool Clipboard::put_image(std::span<const uint8_t> rgba, uint32_t width, uint32_t height) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return false;
    png_codec::Encoded png = png_codec::encode_rgba(rgba, width, height);
    if (!png) return false;
    return impl_->put(Request{0, std::make_shared<const std::vector<uint8_t>>(std::move(*png)), display});
}

}  // namespace x11_clipboard
