/*
 * Reads the desktop's colour scheme from the XDG portal's Settings interface on a background
 * thread. The constructor finds a bus address and starts a thread that runs watch(): it opens a
 * private connection, subscribes to SettingChanged, asks ReadOne (falling back to Read once), then
 * loops, draining messages and waiting on the socket for up to POLL_MS. Each value reaches set(),
 * which stores the scheme, counts the answer and wakes first_answer() through settle(). The
 * destructor raises stop_, which the loop checks each round before it is joined.
 */
#include "app/kit/portal.h"

#include <dbus/dbus.h>
#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <system_error>


namespace portal {

namespace {

// The interface, namespace and key shared by the questions, the reply checks and the signal
// filter.
constexpr const char* SETTINGS = "org.freedesktop.portal.Settings";
constexpr const char* NAMESPACE = "org.freedesktop.appearance";
constexpr const char* KEY = "color-scheme";
constexpr int POLL_MS = 100;  // how soon the thread notices that it should stop

// The first unsigned 32-bit number inside the argument, looking through
// variants (the older Read method wraps the value in two).
std::optional<uint32_t> find_uint32(DBusMessageIter* it) {
    // Recurses once per variant layer, so a value nested two variants deep, as Read returns it,
    // still comes out.
    switch (dbus_message_iter_get_arg_type(it)) {
        case DBUS_TYPE_UINT32: {
            dbus_uint32_t v = 0;
            dbus_message_iter_get_basic(it, &v);
            return v;
        }
        case DBUS_TYPE_VARIANT: {
            DBusMessageIter inner;
            dbus_message_iter_recurse(it, &inner);
            return find_uint32(&inner);
        }
        default: return std::nullopt;
    }
}

std::optional<uint32_t> reply_value(DBusMessage* reply) {
    // A null reply or an error reply gives nothing, which is what makes watch() fall back to Read.
    if (!reply || dbus_message_get_type(reply) != DBUS_MESSAGE_TYPE_METHOD_RETURN) return std::nullopt;
    DBusMessageIter it;
    if (!dbus_message_iter_init(reply, &it)) return std::nullopt;
    return find_uint32(&it);
}

// SettingChanged(namespace, key, value) for the colour scheme.
std::optional<uint32_t> signal_value(DBusMessage* m) {
    if (!dbus_message_is_signal(m, SETTINGS, "SettingChanged")) return std::nullopt;
    DBusMessageIter it;
    if (!dbus_message_iter_init(m, &it)) return std::nullopt;
    // Each of the two strings must be followed by a further argument, so the value is known to
    // exist before find_uint32 looks at it.
    const char* strings[2] = {};
    for (const char*& s : strings) {
        if (dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_STRING) return std::nullopt;
        dbus_message_iter_get_basic(&it, &s);
        if (!dbus_message_iter_next(&it)) return std::nullopt;
    }
    // The namespace and key are checked here as well as in the bus match rule.
    if (std::string_view(strings[0]) != NAMESPACE || std::string_view(strings[1]) != KEY) return std::nullopt;
    return find_uint32(&it);
}

// Sends the question; its reply is told apart from signals by its serial.
dbus_uint32_t ask(DBusConnection* c, const char* method) {
    DBusMessage* m = dbus_message_new_method_call(PORTAL_NAME, PORTAL_PATH, SETTINGS, method);
    if (!m) return 0;
    const char* ns = NAMESPACE;
    const char* key = KEY;
    dbus_uint32_t serial = 0;
    // D-Bus serials are never 0, so 0 serves as "nothing to wait for" in watch().
    if (!dbus_message_append_args(m, DBUS_TYPE_STRING, &ns, DBUS_TYPE_STRING, &key, DBUS_TYPE_INVALID) ||
        !dbus_connection_send(c, m, &serial)) {
        serial = 0;
    }
    dbus_message_unref(m);
    return serial;
}

}  // namespace

theme::Scheme scheme_from_value(uint32_t value) {
    switch (value) {
        case 1: return theme::Scheme::Dark;
        case 2: return theme::Scheme::Light;
        default: return theme::Scheme::Unknown;
    }
}

std::string session_bus_address() {
    // A set but empty DBUS_SESSION_BUS_ADDRESS is passed over; the fallback needs an absolute
    // XDG_RUNTIME_DIR whose "bus" entry is a socket, e.g. /run/user/1000 gives
    // "unix:path=/run/user/1000/bus" after escaping.
    if (const char* a = std::getenv("DBUS_SESSION_BUS_ADDRESS"); a && *a) return a;
    const char* run = std::getenv("XDG_RUNTIME_DIR");
    if (!run || *run != '/') return {};
    const std::string socket = std::string(run) + "/bus";
    struct stat st {};
    if (::stat(socket.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return {};
    char* escaped = dbus_address_escape_value(socket.c_str());
    if (!escaped) return {};
    std::string address = std::string("unix:path=") + escaped;
    dbus_free(escaped);
    return address;
}

SchemeWatcher::SchemeWatcher(model::RequestFrame request_frame)
    : SchemeWatcher(session_bus_address(), std::move(request_frame)) {}

SchemeWatcher::SchemeWatcher(std::string bus_address, model::RequestFrame request_frame)
    : request_frame_(std::move(request_frame)) {
    // With no address there is no thread: settle() at once lets first_answer() return Unknown
    // without waiting.
    if (bus_address.empty()) {
        settle();
        return;
    }
    try {
        // settle() after watch() wakes first_answer() however watch() ends, including when the
        // connection fails.
        thread_ = std::thread([this, address = std::move(bus_address)] {
            watch(address);
            settle();
        });
    } catch (const std::system_error&) {
        settle();  // no thread, no answer: the scheme stays unknown
    }
}

void SchemeWatcher::settle() {
    {
        // settled_ is written under the lock so the waiter's predicate cannot miss it; the notify
        // comes after release.
        std::lock_guard g(settled_lock_);
        settled_ = true;
    }
    settled_changed_.notify_all();
}

theme::Scheme SchemeWatcher::first_answer(model::Instant deadline) {
    std::unique_lock g(settled_lock_);
    // settled_ is never reset, so once settled every later call returns at once; on timeout the
    // scheme is returned as it stands.
    settled_changed_.wait_until(g, deadline, [this] { return settled_; });
    return scheme();
}

SchemeWatcher::~SchemeWatcher() {
    // The loop sees the flag at most about POLL_MS later, so the join waits roughly that long plus
    // message handling.
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
}

void SchemeWatcher::set(uint32_t value) {
    const auto s = static_cast<uint8_t>(scheme_from_value(value));
    // Counted before it shows: whoever sees the new scheme sees its answer.
    answers_.fetch_add(1, std::memory_order_release);
    // exchange yields the old value, so a frame is asked for only on a real change, while every
    // answer still settles.
    const bool changed = scheme_.exchange(s, std::memory_order_acq_rel) != s;
    settle();
    if (changed && request_frame_) request_frame_(0);
}

void SchemeWatcher::watch(const std::string& address) {
    DBusError err;
    dbus_error_init(&err);
    // A private connection is closed and released by this function alone at its end.
    DBusConnection* c = dbus_connection_open_private(address.c_str(), &err);
    if (!c) {
        dbus_error_free(&err);
        return;
    }
    // Keeps a lost bus from ending the process; read_write then returns false and the loop ends.
    dbus_connection_set_exit_on_disconnect(c, false);
    // Registration (the bus's Hello) is needed before the match or any method call.
    if (dbus_bus_register(c, &err)) {
        dbus_bus_add_match(c,
                           "type='signal',interface='org.freedesktop.portal.Settings',member='SettingChanged',"
                           "arg0='org.freedesktop.appearance',arg1='color-scheme'",
                           &err);
        // A failed match only costs change signals; replies still arrive.
        dbus_error_free(&err);

        // ReadOne first; portals older than it only know Read. The portal
        // may be started by the bus on the first question, so the reply is
        // awaited in the loop rather than blocked on.
        dbus_uint32_t waiting = ask(c, "ReadOne");
        bool tried_read = false;
        // If the question could not be sent, first_answer() is released now while the loop still
        // listens for changes.
        if (waiting == 0) settle();
        while (!stop_.load()) {
            while (DBusMessage* m = dbus_connection_pop_message(c)) {
                const int type = dbus_message_get_type(m);
                // The reply, or an error reply, is recognised by its reply serial; everything else
                // is tried as a signal.
                if (waiting != 0 && (type == DBUS_MESSAGE_TYPE_METHOD_RETURN || type == DBUS_MESSAGE_TYPE_ERROR) &&
                    dbus_message_get_reply_serial(m) == waiting) {
                    waiting = 0;
                    if (auto v = reply_value(m)) {
                        set(*v);
                    } else if (!tried_read) {
                        // Read is tried once; a second failure leaves the scheme unknown.
                        tried_read = true;
                        waiting = ask(c, "Read");
                    }
                    if (waiting == 0) settle();  // no answer to wait for; a change may still come
                } else if (auto v = signal_value(m)) {
                    set(*v);
                }
                dbus_message_unref(m);
            }
            if (!dbus_connection_read_write(c, POLL_MS)) break;  // the bus went away
        }
    }
    // A private connection must be closed before its last reference is dropped.
    dbus_error_free(&err);
    dbus_connection_close(c);
    dbus_connection_unref(c);
}

}  // namespace portal
