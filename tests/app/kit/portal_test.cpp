/*
 * Runs the colour-scheme watcher against a private D-Bus session bus on which FakePortal owns the
 * portal's name. FakePortal's constructor connects and claims the name. Its thread answers
 * Settings Read or ReadOne with a fixed value and sends the SettingChanged signals that change()
 * queues from the test thread. The tests check the value-to-scheme mapping, that the first answer
 * and later changes come through with a frame request per scheme change, and that without a bus or
 * portal the first wait ends with Unknown.
 */
#include <dbus/dbus.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "app/kit/portal.h"
#include "tests/support/dbus_session.h"

using theme::Scheme;

namespace {

using Bus = testing_support::SessionBus;

// Answers the colour-scheme questions the way a portal does, through
// ReadOne (newer portals) or only through Read (older ones), and announces
// changes.
class FakePortal {
public:
    // The serving thread starts only once the name is obtained, and ready() reports that.
    // DO_NOT_QUEUE makes the request fail instead of waiting behind another owner.
    FakePortal(const std::string& address, bool read_one, uint32_t value) : read_one_(read_one), value_(value) {
        DBusError err;
        dbus_error_init(&err);
        c_ = dbus_connection_open_private(address.c_str(), &err);
        if (c_ && dbus_bus_register(c_, &err)) {
            named_ = dbus_bus_request_name(c_, "org.freedesktop.portal.Desktop", DBUS_NAME_FLAG_DO_NOT_QUEUE, &err) ==
                     DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER;
        }
        dbus_error_free(&err);
        if (named_) thread_ = std::thread([this] { serve(); });
    }
    // Stops and joins the serving thread before closing the connection, since that thread uses c_
    // until it exits. It sees stop_ within one 20 ms read timeout.
    ~FakePortal() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (c_) {
            dbus_connection_close(c_);
            dbus_connection_unref(c_);
        }
    }
    bool ready() const { return named_; }
    // Announces a new value for a key of the appearance namespace.
    void change(const char* key, uint32_t value) {
        // Only queues the signal. The serving thread sends queued signals on its next turn, in the
        // order change was called.
        std::lock_guard lock(m_);
        announcements_.emplace_back(key, value);
    }

private:
    // Depth 1 nests the uint32 in one variant, as ReadOne answers. Depth 2 nests it in a variant
    // inside a variant, as Read answers, so both shapes reach the watcher.
    static void append_value(DBusMessage* m, uint32_t v, int depth) {
        DBusMessageIter it;
        dbus_message_iter_init_append(m, &it);
        DBusMessageIter outer, inner;
        dbus_message_iter_open_container(&it, DBUS_TYPE_VARIANT, depth == 2 ? "v" : "u", &outer);
        if (depth == 2) {
            dbus_message_iter_open_container(&outer, DBUS_TYPE_VARIANT, "u", &inner);
            dbus_message_iter_append_basic(&inner, DBUS_TYPE_UINT32, &v);
            dbus_message_iter_close_container(&outer, &inner);
        } else {
            dbus_message_iter_append_basic(&outer, DBUS_TYPE_UINT32, &v);
        }
        dbus_message_iter_close_container(&it, &outer);
    }

    void serve() {
        while (!stop_) {
            // Waits at most 20 ms for traffic, so the stop flag is checked regularly.
            dbus_connection_read_write(c_, 20);
            // Any other message gets no reply and is only released.
            while (DBusMessage* m = dbus_connection_pop_message(c_)) {
                DBusMessage* reply = nullptr;
                if (dbus_message_is_method_call(m, "org.freedesktop.portal.Settings", "ReadOne")) {
                    if (read_one_) {
                        reply = dbus_message_new_method_return(m);
                        append_value(reply, value_, 1);
                    } else {
                        // Without ReadOne the fake answers with an unknown-method error, as an
                        // older portal would, which leaves Read as the way to the value.
                        reply = dbus_message_new_error(m, DBUS_ERROR_UNKNOWN_METHOD, "no ReadOne here");
                    }
                } else if (dbus_message_is_method_call(m, "org.freedesktop.portal.Settings", "Read")) {
                    reply = dbus_message_new_method_return(m);
                    append_value(reply, value_, 2);
                }
                if (reply) {
                    dbus_connection_send(c_, reply, nullptr);
                    dbus_message_unref(reply);
                }
                dbus_message_unref(m);
            }
            // Takes the queue under the lock and sends outside it, so change() never waits on bus
            // traffic.
            std::vector<std::pair<std::string, uint32_t>> due;
            {
                std::lock_guard lock(m_);
                due.swap(announcements_);
            }
            for (auto& [key, value] : due) {
                DBusMessage* s = dbus_message_new_signal("/org/freedesktop/portal/desktop",
                                                         "org.freedesktop.portal.Settings", "SettingChanged");
                const char* ns = "org.freedesktop.appearance";
                const char* k = key.c_str();
                // SettingChanged carries the namespace, the key, and then the value in a variant.
                dbus_message_append_args(s, DBUS_TYPE_STRING, &ns, DBUS_TYPE_STRING, &k, DBUS_TYPE_INVALID);
                DBusMessageIter it, var;
                dbus_message_iter_init_append(s, &it);
                dbus_message_iter_open_container(&it, DBUS_TYPE_VARIANT, "u", &var);
                dbus_message_iter_append_basic(&var, DBUS_TYPE_UINT32, &value);
                dbus_message_iter_close_container(&it, &var);
                dbus_connection_send(c_, s, nullptr);
                dbus_message_unref(s);
            }
            // Flushes replies and signals every turn so they leave before the next 20 ms wait.
            dbus_connection_flush(c_);
        }
    }

    DBusConnection* c_ = nullptr;
    bool named_ = false;
    bool read_one_;
    uint32_t value_;
    // Atomic because the destructor sets it on the test thread while serve reads it on its own.
    std::atomic<bool> stop_{false};
    std::mutex m_;
    std::vector<std::pair<std::string, uint32_t>> announcements_;
    std::thread thread_;
};

// Waits for a condition that another thread brings about; the bound only
// keeps a broken run from hanging.
bool eventually(const std::function<bool()>& done) {
    // Polls every 5 ms. A false result after 20 s means the condition never came about.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace

TEST(Portal, ValuesMapToSchemes) {
    struct Case {
        uint32_t value;
        Scheme scheme;
    };
    // Only 1 and 2 name a scheme. 0, 3 and the largest uint32 all map to Unknown.
    for (const Case& c : {Case{0, Scheme::Unknown}, Case{1, Scheme::Dark}, Case{2, Scheme::Light}, Case{3, Scheme::Unknown},
                          Case{0xFFFFFFFF, Scheme::Unknown}}) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(portal::scheme_from_value(c.value), c.scheme);
    }
}

TEST(Portal, WatcherReadsTheSchemeAndFollowsChanges) {
    // The fake serves libdbus from its own thread while the test uses it too, so libdbus's thread
    // locking is switched on before any connection.
    dbus_threads_init_default();
    struct Case {
        const char* name;
        bool read_one;
        uint32_t first;
        Scheme first_scheme;
        uint32_t then;
        Scheme then_scheme;
    };
    const Case cases[] = {
        {"ReadOne, light then dark", true, 2, Scheme::Light, 1, Scheme::Dark},
        {"Read only, dark then light", false, 1, Scheme::Dark, 2, Scheme::Light},
        {"no preference, then light", true, 0, Scheme::Unknown, 2, Scheme::Light},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bus bus;
        // An empty address means no bus daemon could be started, and the test is skipped.
        if (bus.address().empty()) GTEST_SKIP() << "needs dbus-daemon";
        FakePortal fake(bus.address(), c.read_one, c.first);
        ASSERT_TRUE(fake.ready());

        // The callback holds its own shared reference to the counter.
        auto frames = std::make_shared<std::atomic<int>>(0);
        portal::SchemeWatcher watcher(bus.address(), [frames](uint32_t) { frames->fetch_add(1); });
        // The first frame's wait: the answer, well before the deadline that
        // only keeps a broken run from hanging.
        EXPECT_EQ(watcher.first_answer(std::chrono::steady_clock::now() + std::chrono::seconds(20)), c.first_scheme);
        EXPECT_EQ(watcher.answers(), 1u);

        // Another key of the namespace is not the scheme. The bus keeps one
        // sender's messages in order, so once the scheme's change is in, the
        // other one was seen first and not counted.
        fake.change("accent-color", 7);
        fake.change("color-scheme", c.then);
        ASSERT_TRUE(eventually([&] { return watcher.scheme() == c.then_scheme; }));
        EXPECT_EQ(watcher.answers(), 2u);
        // A frame for each change of the scheme, none for the other key.
        const int want_frames = c.first_scheme == Scheme::Unknown ? 1 : 2;
        EXPECT_TRUE(eventually([&] { return frames->load() >= want_frames; }));
        // Reaching the count and then matching it exactly catches an extra frame, such as one for
        // the accent key.
        EXPECT_EQ(frames->load(), want_frames);
    }
}

TEST(Portal, WithoutABusOrAPortalTheSchemeStaysUnknownAndNothingWaits) {
    dbus_threads_init_default();
    Bus bus;  // a bus with no portal on it: the question gets an error
    if (bus.address().empty()) GTEST_SKIP() << "needs dbus-daemon";
    struct Case {
        const char* name;
        std::string address;
    };
    // An empty address, an address with no bus behind it, and a live bus on which no one owns the
    // portal name.
    const Case cases[] = {{"no bus", ""}, {"a bus that is not there", "unix:path=/nonexistent/bus"}, {"no portal", bus.address()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        portal::SchemeWatcher watcher{c.address, model::RequestFrame()};
        // Settled without an answer: the wait ends long before this deadline.
        EXPECT_EQ(watcher.first_answer(std::chrono::steady_clock::now() + std::chrono::hours(1)), Scheme::Unknown);
        EXPECT_EQ(watcher.scheme(), Scheme::Unknown);
    }
}
