/*
 * Tests the portal folder picker in two steps. `path_of_file_uri` turns a file URI into raw path
 * bytes or refuses it, and `request_path` builds the object path a request's answer comes back on.
 * The second test starts a private D-Bus session with `SessionBus`. For each case it runs a
 * `FakeFileChooser` in a named mode, which records the call it got as JSON in a temporary file,
 * and then calls `pick_folder`. It compares the returned `FolderChoice` with the expected one and,
 * for the answering modes, checks the recorded parent, title, options and handle.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "app/kit/folder_picker.h"
#include "tests/support/dbus_session.h"
#include "tests/support/fixtures.h"

namespace {

using testing_support::FakeFileChooser;
using testing_support::SessionBus;

// Escapes decode to plain bytes with no UTF-8 check: `%ff%FE` gives 0xFF 0xFE, `%2e` gives '.',
// and `%25` gives a literal '%'. The scheme and the `localhost` host match in any letter case.
TEST(FolderPicker, FileUrisGiveTheirPathsAsBytes) {
    struct Case {
        const char* uri;
        // `std::nullopt` means the URI is refused.
        std::optional<std::string> path;
    };
    const Case cases[] = {
        {"file:///home/u/My%20Folder%20%C3%A9", "/home/u/My Folder \xC3\xA9"},
        {"file://localhost/tmp/a", "/tmp/a"},
        {"FILE://LocalHost/tmp/a", "/tmp/a"},
        {"file:///", "/"},
        {"file:///odd%ff%FEbytes/%2e%25", "/odd\xFF\xFE" "bytes/.%"},
        {"file:///raw é", "/raw \xC3\xA9"},
        // Refused: another host, another scheme, no absolute path, broken
        // escapes, a NUL, a query or a fragment.
        {"file://server/tmp/a", std::nullopt},
        {"https://example.com/a", std::nullopt},
        {"file:tmp/a", std::nullopt},
        {"file://", std::nullopt},
        {"file:///a%2", std::nullopt},
        {"file:///a%zz", std::nullopt},
        {"file:///a%00b", std::nullopt},
        {"file:///a?b", std::nullopt},
        {"file:///a#b", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        EXPECT_EQ(portal::path_of_file_uri(c.uri), c.path);
    }
    // The sender `:1.42` loses its colon and its dot becomes an underscore, giving `1_42`, and the
    // token becomes the last path element.
    EXPECT_EQ(portal::request_path(":1.42", "kestrane7"), "/org/freedesktop/portal/desktop/request/1_42/kestrane7");
}

// The picker against a stand-in portal on a private bus, one case at a
// time: what it answers, and what the portal was asked.
TEST(FolderPicker, AnswersOnlyWhatTheTrustedPortalSaysOnItsRequest) {
    if (!testing_support::fake_portal_runs()) GTEST_SKIP() << "needs python3 with dbus and gi";
    SessionBus bus;
    if (bus.address().empty()) GTEST_SKIP() << "needs dbus-daemon";
    testing_support::TempDir dir;
    const std::string record = dir / "call.json";
    // The start folder goes as bytes, whatever they are.
    const std::string start = "/home/u/\xFFodd";
    const std::string chosen = "/home/u/My Folder \xC3\xA9";
    const std::string uri = "file:///home/u/My%20Folder%20%C3%A9";
    const std::string stopped = "the desktop portal stopped";

    struct Case {
        const char* name;
        std::optional<const char*> mode;  // none: no portal on the bus
        std::string uri;
        // Judging by how `got` is printed below, an outer error holds a message, and an empty
        // inner optional means the user cancelled.
        platform::FolderChoice want;
    };
    const Case cases[] = {
        {"a folder", "answer", uri, chosen},
        {"cancelled", "cancel", uri, std::optional<std::string>()},
        {"response 2", "fail", uri, std::unexpected(std::string("the file chooser reported an error"))},
        {"a forged answer first", "forged", uri, chosen},
        {"the request on another path", "moved", uri, chosen},
        {"not a file URI", "answer", "https://example.com/My%20Folder",
         std::unexpected(std::string("the file chooser gave no usable folder"))},
        {"the portal leaves", "exit", uri, std::unexpected(stopped)},
        {"version 2", "version2", uri,
         std::unexpected(std::string("the desktop portal's file chooser cannot choose folders"))},
        {"no portal", std::nullopt, uri, std::unexpected(std::string("no desktop portal is running"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(record.c_str());
        std::optional<FakeFileChooser> fake;
        if (c.mode) {
            fake.emplace(bus.address(), *c.mode, record, c.uri);
            // The chooser must be serving on the bus before `pick_folder` asks it anything.
            ASSERT_TRUE(fake->ready());
        }
        // Counts the calls to the callback given as the last field, which `pick_folder` makes
        // while it waits for the answer.
        int idles = 0;
        const platform::FolderChoice got =
            portal::pick_folder({bus.address(), "x11:1a2b3c", start, [&] { ++idles; }});
        // On failure the message shows the chosen path, "cancelled", or the error text.
        EXPECT_EQ(got, c.want) << (got ? (*got ? **got : std::string("cancelled")) : got.error());
        const std::string mode = c.mode.value_or("");
        // Only these two modes get their recorded call checked; all other cases stop at comparing
        // the result.
        if (mode != "answer" && mode != "moved") continue;
        // The dialog took a while: the caller's window was kept answering.
        EXPECT_GT(idles, 0);
        const nlohmann::json call = nlohmann::json::parse(testing_support::read_text(record));
        EXPECT_EQ(call["parent"], "x11:1a2b3c");
        EXPECT_EQ(call["title"], "");
        const nlohmann::json& options = call["options"];
        // There are exactly four options: `directory`, `multiple`, `current_folder` and
        // `handle_token`.
        EXPECT_EQ(options.size(), 4u) << options.dump();
        EXPECT_EQ(options["directory"], true);
        EXPECT_EQ(options["multiple"], false);
        std::vector<int> bytes(start.begin(), start.end());
        // Where `char` is signed, 0xFF widens to -1, so masking restores 255 and the expected
        // array matches the bytes sent.
        for (int& b : bytes) b &= 0xFF;
        // `current_folder` is expected to carry a trailing NUL.
        bytes.push_back(0);
        EXPECT_EQ(options["current_folder"], bytes);
        const std::string token = options["handle_token"];
        // In "moved" the request lives on a different path, so the handle can match `request_path`
        // only in "answer".
        if (mode == "answer") {
            // The path the picker listened on before asking is the one the
            // portal gave.
            EXPECT_EQ(call["handle"], portal::request_path(call["sender"].get<std::string>(), token));
        }
    }
    // Without a session bus there is nothing to ask.
    EXPECT_EQ(portal::pick_folder({"", "", start}),
              platform::FolderChoice(std::unexpected(std::string("there is no session bus"))));
}

}  // namespace
