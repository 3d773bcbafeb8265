/*
 * Asks the desktop portal's FileChooser, over a private session-bus connection, to let the user
 * choose one folder. pick_folder reads the chooser's version, finds the unique name that owns the
 * portal, listens for a Response on the request path it predicts, sends OpenFile, and then reads
 * messages until that Response comes or the portal leaves the bus. Bus wraps the connection: call
 * waits for the reply that matches its serial and keeps every other message for next, and each
 * empty wait runs the request's idle callback. read_response and path_of_file_uri turn the answer
 * into a local path, a cancel, or an error message.
 */
#include "app/kit/folder_picker.h"

#include <dbus/dbus.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/kit/portal.h"

namespace portal {

namespace {

constexpr const char* FILE_CHOOSER = "org.freedesktop.portal.FileChooser";
constexpr const char* REQUEST = "org.freedesktop.portal.Request";
constexpr const char* BUS_NAME = "org.freedesktop.DBus";
constexpr const char* BUS_PATH = "/org/freedesktop/DBus";
// The first FileChooser that could choose folders.
constexpr uint32_t FOLDERS_SINCE = 3;
// How often `idle` runs while nothing arrives.
constexpr int IDLE_MS = 16;
// How long a method call may take: the bus may have to start the portal
// first. The dialog itself may stay open as long as the user likes.
constexpr auto CALL_LIMIT = std::chrono::seconds(30);

// These texts are the messages carried by the Failure values that the functions below return.
constexpr const char* NO_BUS = "there is no session bus";
constexpr const char* NO_PORTAL = "no desktop portal is running";
constexpr const char* NO_CHOOSER = "the desktop portal has no file chooser";
constexpr const char* NO_FOLDERS = "the desktop portal's file chooser cannot choose folders";
constexpr const char* NO_ANSWER = "the desktop portal did not answer";
constexpr const char* REFUSED = "the desktop portal refused the request";
constexpr const char* FAILED = "the file chooser reported an error";
constexpr const char* UNUSABLE = "the file chooser gave no usable folder";
constexpr const char* STOPPED = "the desktop portal stopped";

// Lets Message drop its reference to the DBusMessage when it goes out of scope.
struct MessageUnref {
    void operator()(DBusMessage* m) const { dbus_message_unref(m); }
};
using Message = std::unique_ptr<DBusMessage, MessageUnref>;

using Failure = std::unexpected<std::string>;

bool same_ascii_letters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// -1 for a character that is not a hex digit, so that the caller can reject a bad escape.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Any other argument type gives an empty view, so a comparison with an expected name simply fails.
std::string_view string_arg(DBusMessageIter* it) {
    if (dbus_message_iter_get_arg_type(it) != DBUS_TYPE_STRING &&
        dbus_message_iter_get_arg_type(it) != DBUS_TYPE_OBJECT_PATH)
        return {};
    const char* s = nullptr;
    dbus_message_iter_get_basic(it, &s);
    return s ? std::string_view(s) : std::string_view();
}

// The NameOwnerChanged signal saying that `owner` no longer owns the
// portal's name.
bool portal_left(DBusMessage* m, std::string_view owner) {
    if (!dbus_message_is_signal(m, BUS_NAME, "NameOwnerChanged")) return false;
    const char* sender = dbus_message_get_sender(m);
    // Only the bus daemon's own signal counts, so another peer sending NameOwnerChanged cannot end
    // the wait.
    if (!sender || std::string_view(sender) != BUS_NAME) return false;
    DBusMessageIter it;
    if (!dbus_message_iter_init(m, &it)) return false;
    const std::string_view name = string_arg(&it);
    if (!dbus_message_iter_next(&it)) return false;
    const std::string_view old_owner = string_arg(&it);
    // The non-empty check keeps an empty old owner, which is the case when a name is first taken,
    // from matching.
    return name == PORTAL_NAME && !owner.empty() && old_owner == owner;
}

// What a Response signal says: the chosen folder, none for a cancel, or
// the error.
platform::FolderChoice read_response(DBusMessage* m) {
    DBusMessageIter it;
    // The first argument is the response code: 1 is a cancel and gives an empty optional, and any
    // code other than 0 or 1 is a failure.
    if (!dbus_message_iter_init(m, &it) || dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_UINT32)
        return Failure(FAILED);
    dbus_uint32_t response = 0;
    dbus_message_iter_get_basic(&it, &response);
    if (response == 1) return std::optional<std::string>();
    if (response != 0) return Failure(FAILED);
    // results a{sv}: the folder is the one entry of "uris".
    std::vector<std::string> uris;
    if (dbus_message_iter_next(&it) && dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_ARRAY) {
        DBusMessageIter dict;
        dbus_message_iter_recurse(&it, &dict);
        for (; dbus_message_iter_get_arg_type(&dict) == DBUS_TYPE_DICT_ENTRY; dbus_message_iter_next(&dict)) {
            DBusMessageIter entry, value;
            dbus_message_iter_recurse(&dict, &entry);
            // Entries other than "uris", or whose value is not a variant, are skipped.
            if (string_arg(&entry) != "uris" || !dbus_message_iter_next(&entry) ||
                dbus_message_iter_get_arg_type(&entry) != DBUS_TYPE_VARIANT)
                continue;
            dbus_message_iter_recurse(&entry, &value);
            if (dbus_message_iter_get_arg_type(&value) != DBUS_TYPE_ARRAY) continue;
            DBusMessageIter list;
            dbus_message_iter_recurse(&value, &list);
            // Only string elements are collected; the walk stops at the first element of another
            // type.
            for (; dbus_message_iter_get_arg_type(&list) == DBUS_TYPE_STRING; dbus_message_iter_next(&list)) {
                uris.emplace_back(string_arg(&list));
            }
        }
    }
    // Exactly one URI is needed: none, or several, gives UNUSABLE.
    if (uris.size() != 1) return Failure(UNUSABLE);
    std::optional<std::string> path = path_of_file_uri(uris.front());
    if (!path) return Failure(UNUSABLE);
    return path;
}

// A private connection to the session bus, and the waiting done on it.
class Bus {
public:
    Bus(const std::string& address, std::function<void()> idle) : idle_(std::move(idle)) {
        // An empty address leaves c_ null, so open() is false and pick_folder reports NO_BUS.
        if (address.empty()) return;
        DBusError err;
        dbus_error_init(&err);
        c_ = dbus_connection_open_private(address.c_str(), &err);
        if (c_) {
            // A lost bus then never ends the process; the loss shows up as gone_ instead.
            dbus_connection_set_exit_on_disconnect(c_, false);
            // Registering gives the connection its unique name, which request_path needs. When
            // registration fails, the connection is closed.
            if (!dbus_bus_register(c_, &err)) close();
        }
        dbus_error_free(&err);
    }
    ~Bus() { close(); }
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    bool open() const { return c_ != nullptr; }
    std::string_view unique_name() const {
        const char* n = dbus_bus_get_unique_name(c_);
        return n ? std::string_view(n) : std::string_view();
    }

    // With a null error, libdbus sends the rule without waiting for the bus to confirm it.
    void add_match(const std::string& rule) { dbus_bus_add_match(c_, rule.c_str(), nullptr); }
    void remove_match(const std::string& rule) { dbus_bus_remove_match(c_, rule.c_str(), nullptr); }

    // Sends the call and waits for its reply (a method return or an error),
    // keeping every other message that arrives meanwhile. None when the
    // time ran out or the bus went away.
    Message call(DBusMessage* m) {
        dbus_uint32_t serial = 0;
        // send fills in the serial that the reply's reply-serial must equal.
        if (!dbus_connection_send(c_, m, &serial)) return nullptr;
        const auto give_up = std::chrono::steady_clock::now() + CALL_LIMIT;
        while (std::chrono::steady_clock::now() < give_up) {
            Message next = receive();
            // An empty receive with the bus still there means one idle period has passed, so the
            // deadline is checked again about every IDLE_MS.
            if (!next) {
                if (gone_) return nullptr;
                continue;
            }
            const int type = dbus_message_get_type(next.get());
            if ((type == DBUS_MESSAGE_TYPE_METHOD_RETURN || type == DBUS_MESSAGE_TYPE_ERROR) &&
                dbus_message_get_reply_serial(next.get()) == serial)
                return next;
            // A message kept here, such as an early Response or NameOwnerChanged, comes out of
            // next() later in arrival order.
            kept_.push_back(std::move(next));
        }
        return nullptr;
    }

    // The next message: first those kept while waiting for a reply, then
    // what arrives. None after one idle period without any, or when the bus
    // went away (gone() tells).
    Message next() {
        if (!kept_.empty()) {
            Message m = std::move(kept_.front());
            kept_.erase(kept_.begin());
            return m;
        }
        return receive();
    }
    bool gone() const { return gone_; }

private:
    // What arrives, as next() says, without those kept.
    Message receive() {
        // Messages already read are taken first, without waiting. read_write then waits up to
        // IDLE_MS and answers false once the connection is closed.
        if (DBusMessage* m = dbus_connection_pop_message(c_)) return Message(m);
        if (!dbus_connection_read_write(c_, IDLE_MS)) {
            gone_ = true;
            return nullptr;
        }
        if (DBusMessage* m = dbus_connection_pop_message(c_)) return Message(m);
        // idle runs only after a full wait that brought nothing.
        if (idle_) idle_();
        return nullptr;
    }

    void close() {
        if (!c_) return;
        // libdbus requires a private connection to be closed before its last reference is dropped.
        dbus_connection_close(c_);
        dbus_connection_unref(c_);
        c_ = nullptr;
    }

    DBusConnection* c_ = nullptr;
    std::function<void()> idle_;
    std::vector<Message> kept_;
    bool gone_ = false;
};

std::string error_name(DBusMessage* m) {
    const char* name = dbus_message_get_error_name(m);
    return name ? name : "";
}

bool no_such_service(const std::string& error) {
    return error == DBUS_ERROR_SERVICE_UNKNOWN || error == DBUS_ERROR_NAME_HAS_NO_OWNER ||
           error.starts_with("org.freedesktop.DBus.Error.Spawn.");
}

// The FileChooser's version, or why it cannot be had.
std::expected<uint32_t, std::string> chooser_version(Bus& bus) {
    // Properties.Get of the FileChooser's "version", sent to the portal's well-known name, which
    // the bus may have to start.
    Message get(dbus_message_new_method_call(PORTAL_NAME, PORTAL_PATH, DBUS_INTERFACE_PROPERTIES, "Get"));
    const char* iface = FILE_CHOOSER;
    const char* property = "version";
    if (!get || !dbus_message_append_args(get.get(), DBUS_TYPE_STRING, &iface, DBUS_TYPE_STRING, &property,
                                          DBUS_TYPE_INVALID))
        return Failure(NO_PORTAL);
    Message reply = bus.call(get.get());
    // Without a reply, a lost bus means NO_BUS; otherwise the time ran out.
    if (!reply) return Failure(bus.gone() ? NO_BUS : NO_ANSWER);
    if (dbus_message_get_type(reply.get()) == DBUS_MESSAGE_TYPE_ERROR)
        return Failure(no_such_service(error_name(reply.get())) ? NO_PORTAL : NO_CHOOSER);
    DBusMessageIter it, value;
    // The reply must be a variant holding a uint32.
    if (!dbus_message_iter_init(reply.get(), &it) || dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_VARIANT)
        return Failure(NO_CHOOSER);
    dbus_message_iter_recurse(&it, &value);
    if (dbus_message_iter_get_arg_type(&value) != DBUS_TYPE_UINT32) return Failure(NO_CHOOSER);
    dbus_uint32_t version = 0;
    dbus_message_iter_get_basic(&value, &version);
    return version;
}

// The unique name owning the portal's name now, or why none does.
std::expected<std::string, std::string> portal_owner(Bus& bus) {
    // Signals carry the sender's unique name, not the well-known one, so the owner is needed both
    // to address OpenFile and to match the portal's signals.
    Message ask(dbus_message_new_method_call(BUS_NAME, BUS_PATH, BUS_NAME, "GetNameOwner"));
    const char* name = PORTAL_NAME;
    if (!ask || !dbus_message_append_args(ask.get(), DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID))
        return Failure(NO_PORTAL);
    Message reply = bus.call(ask.get());
    if (!reply) return Failure(bus.gone() ? NO_BUS : NO_ANSWER);
    const char* owner = nullptr;
    // An empty owner fails too, which portal_left and is_answer rely on.
    if (dbus_message_get_type(reply.get()) != DBUS_MESSAGE_TYPE_METHOD_RETURN ||
        !dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_STRING, &owner, DBUS_TYPE_INVALID) || !owner ||
        !*owner)
        return Failure(NO_PORTAL);
    return std::string(owner);
}

// One dictionary entry of the options: a key and a value of one basic type.
template <class T>
void add_option(DBusMessageIter* dict, const char* key, int type, const char* signature, const T& value) {
    DBusMessageIter entry, variant;
    dbus_message_iter_open_container(dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
    dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
    dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, signature, &variant);
    // libdbus takes the address of the value; for a string option, T is const char*, so the
    // pointer's address is passed.
    dbus_message_iter_append_basic(&variant, type, &value);
    dbus_message_iter_close_container(&entry, &variant);
    dbus_message_iter_close_container(dict, &entry);
}

// OpenFile(parent, title, options) to the portal's owner: a folder, one,
// starting at `start`.
Message open_file_call(const std::string& owner, const FolderRequest& request, const std::string& token) {
    // Addressed to the unique owner rather than the well-known name, so the call reaches the same
    // process whose signals are matched.
    Message m(dbus_message_new_method_call(owner.c_str(), PORTAL_PATH, FILE_CHOOSER, "OpenFile"));
    if (!m) return nullptr;
    DBusMessageIter it, dict;
    dbus_message_iter_init_append(m.get(), &it);
    const char* parent = request.parent.c_str();
    const char* title = "";
    dbus_message_iter_append_basic(&it, DBUS_TYPE_STRING, &parent);
    dbus_message_iter_append_basic(&it, DBUS_TYPE_STRING, &title);
    dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "{sv}", &dict);
    const char* handle_token = token.c_str();
    // handle_token lets the request path be known before the call; see request_path.
    add_option(&dict, "handle_token", DBUS_TYPE_STRING, "s", handle_token);
    add_option(&dict, "directory", DBUS_TYPE_BOOLEAN, "b", dbus_bool_t{TRUE});
    add_option(&dict, "multiple", DBUS_TYPE_BOOLEAN, "b", dbus_bool_t{FALSE});
    {
        // The folder's bytes with a final NUL, as the portal wants a path.
        std::string bytes = request.start;
        // The start folder goes as a byte array ending in NUL.
        bytes.push_back('\0');
        DBusMessageIter entry, variant, array;
        const char* key = "current_folder";
        dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
        dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
        dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "ay", &variant);
        dbus_message_iter_open_container(&variant, DBUS_TYPE_ARRAY, "y", &array);
        const char* data = bytes.data();
        dbus_message_iter_append_fixed_array(&array, DBUS_TYPE_BYTE, &data, static_cast<int>(bytes.size()));
        dbus_message_iter_close_container(&variant, &array);
        dbus_message_iter_close_container(&entry, &variant);
        dbus_message_iter_close_container(&dict, &entry);
    }
    // Only the closing of the outer dictionary is checked.
    if (!dbus_message_iter_close_container(&it, &dict)) return nullptr;
    return m;
}

std::string response_rule(const std::string& owner, const std::string& path) {
    return "type='signal',sender='" + owner + "',interface='" + REQUEST + "',member='Response',path='" + path + "'";
}

// A Response of the trusted owner on the request's path.
bool is_answer(DBusMessage* m, const std::string& owner, const std::string& path) {
    if (!dbus_message_is_signal(m, REQUEST, "Response")) return false;
    const char* sender = dbus_message_get_sender(m);
    const char* at = dbus_message_get_path(m);
    return sender && at && owner == sender && path == at;
}

std::string next_token() {
    // An atomic counter keeps tokens distinct across threads within the process; the first is
    // "kestrane1".
    static std::atomic<unsigned> count{0};
    return "kestrane" + std::to_string(count.fetch_add(1) + 1);
}

}  // namespace

std::string request_path(std::string_view unique_name, std::string_view token) {
    // The unique name ":1.42" with token "kestrane1" gives PORTAL_PATH +
    // "/request/1_42/kestrane1": the leading colon is dropped and dots become underscores.
    std::string sender(unique_name.starts_with(':') ? unique_name.substr(1) : unique_name);
    for (char& c : sender) {
        if (c == '.') c = '_';
    }
    return std::string(PORTAL_PATH) + "/request/" + sender + "/" + std::string(token);
}

std::optional<std::string> path_of_file_uri(std::string_view uri) {
    constexpr std::string_view SCHEME = "file://";
    if (uri.size() < SCHEME.size() || !same_ascii_letters(uri.substr(0, SCHEME.size()), SCHEME)) return std::nullopt;
    const std::string_view rest = uri.substr(SCHEME.size());
    const size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view host = rest.substr(0, slash);
    if (!host.empty() && !same_ascii_letters(host, "localhost")) return std::nullopt;
    const std::string_view encoded = rest.substr(slash);
    // A query or fragment rejects the URI rather than being cut off.
    if (encoded.find_first_of("?#") != std::string_view::npos) return std::nullopt;
    std::string path;
    path.reserve(encoded.size());
    for (size_t i = 0; i < encoded.size(); ++i) {
        if (encoded[i] != '%') {
            path += encoded[i];
            continue;
        }
        // "/a%20b" decodes to "/a b". A truncated escape such as a final "%2" fails because i + 2
        // is past the end.
        const int hi = i + 2 < encoded.size() ? hex_digit(encoded[i + 1]) : -1;
        const int lo = hi >= 0 ? hex_digit(encoded[i + 2]) : -1;
        if (lo < 0) return std::nullopt;
        path += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    // A decoded NUL is rejected because a C path cannot hold it.
    if (path.find('\0') != std::string::npos) return std::nullopt;
    return path;
}

platform::FolderChoice pick_folder(const FolderRequest& request) {
    Bus bus(request.bus_address, request.idle);
    if (!bus.open()) return Failure(NO_BUS);
    // Heard from the start, so that the portal leaving at any point ends the
    // wait.
    bus.add_match(std::string("type='signal',sender='") + BUS_NAME + "',interface='" + BUS_NAME +
                  "',member='NameOwnerChanged',arg0='" + PORTAL_NAME + "'");

    const auto version = chooser_version(bus);
    if (!version) return Failure(version.error());
    // The version is checked before the owner is asked, so an old portal fails without a second
    // call.
    if (*version < FOLDERS_SINCE) return Failure(NO_FOLDERS);
    const auto owner = portal_owner(bus);
    if (!owner) return Failure(owner.error());

    // Listening on the path the request will have before asking, so that a
    // quick answer is not missed.
    const std::string token = next_token();
    std::string path = request_path(bus.unique_name(), token);
    std::string rule = response_rule(*owner, path);
    bus.add_match(rule);

    // The call is built only after the Response rule is in place.
    const Message call = open_file_call(*owner, request, token);
    if (!call) return Failure(REFUSED);
    const Message reply = bus.call(call.get());
    // Here a lost bus is STOPPED rather than NO_BUS, because the portal had already answered once.
    if (!reply) return Failure(bus.gone() ? STOPPED : NO_ANSWER);
    if (dbus_message_get_type(reply.get()) == DBUS_MESSAGE_TYPE_ERROR) {
        return Failure(no_such_service(error_name(reply.get())) ? STOPPED : REFUSED);
    }
    const char* handle = nullptr;
    // The reply's single argument is the object path of the request handle.
    if (!dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_OBJECT_PATH, &handle, DBUS_TYPE_INVALID) || !handle)
        return Failure(REFUSED);
    if (path != handle) {
        // An older portal chose its own path: the answer comes there.
        path = handle;
        // The old rule is dropped, so signals on the predicted path no longer arrive.
        bus.remove_match(rule);
        rule = response_rule(*owner, path);
        bus.add_match(rule);
    }

    // Waits without a time limit while the dialog is open. It ends only on the answer, on the
    // portal leaving, or on the bus going away; other messages are dropped.
    for (;;) {
        const Message m = bus.next();
        if (!m) {
            if (bus.gone()) return Failure(STOPPED);
            continue;
        }
        // The portal leaving is checked before the answer, on each message in turn.
        if (portal_left(m.get(), *owner)) return Failure(STOPPED);
        if (is_answer(m.get(), *owner, path)) return read_response(m.get());
    }
}

}  // namespace portal
