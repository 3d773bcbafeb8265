/*
 * Tests how desktop entries are read into app records, how ids come from file names, and how
 * entries are listed across application folders, the first folder holding an id taking it. It also
 * tests which folders under a home are reported as leftovers of an app. Most tests are tables that
 * run one call per row with SCOPED_TRACE naming the row, so a failure shows which row broke.
 * Temporary folders hold the files. The helpers turn app lists into plain string vectors, so a
 * whole ordering can be checked in one comparison.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "system/apps.h"
#include "tests/support/fixtures.h"

using testing_support::TempDir;

namespace {

// Keeps the list's order, so comparing the result also checks how the apps were sorted.
std::vector<std::string> names_of(const std::vector<sys::AppInfo>& apps) {
    std::vector<std::string> out;
    for (const auto& a : apps) out.push_back(a.name);
    return out;
}

std::vector<std::string> ids_of(const std::vector<sys::AppInfo>& apps) {
    std::vector<std::string> out;
    for (const auto& a : apps) out.push_back(a.id);
    return out;
}

// Builds the smallest entry that is listed. `extra` goes right after the Name line, so it lands in
// the Desktop Entry group and must bring its own line feed: entry("E", "Hidden=true\n") gives
// "[Desktop Entry]\nType=Application\nName=E\nHidden=true\n".
std::string entry(std::string_view name, std::string_view extra = {}) {
    return "[Desktop Entry]\nType=Application\nName=" + std::string(name) + "\n" + std::string(extra);
}

}  // namespace

TEST(DesktopEntry, Table) {
    struct Case {
        const char* name;
        const char* text;
        std::optional<std::string> app_name;  // nothing: the entry is not listed
    };
    // Only lines in a group headed exactly "[Desktop Entry]" count. The first Name is used and the
    // last Type. A true NoDisplay or Hidden is never undone by a later false. Keys with spaces
    // before "=" are not recognised, so "Type = Application" leaves no type. Values are trimmed of
    // ASCII and Unicode white space and of CR, but backslash escapes are kept as written.
    const Case cases[] = {
        {"plain", "[Desktop Entry]\nType=Application\nName=Editor\n", "Editor"},
        {"only a localised name", "[Desktop Entry]\nType=Application\nName[de]=Bearbeiter\n", std::nullopt},
        {"localised name first", "[Desktop Entry]\nName[de]=Bearbeiter\nName=Editor\nType=Application\n",
         "Editor"},
        {"first name wins", "[Desktop Entry]\nName=One\nName=Two\nType=Application\n", "One"},
        {"empty name counts", "[Desktop Entry]\nName=\nType=Application\n", ""},
        {"no name", "[Desktop Entry]\nType=Application\n", std::nullopt},
        {"no display", "[Desktop Entry]\nType=Application\nName=E\nNoDisplay=true\n", std::nullopt},
        {"hidden", "[Desktop Entry]\nHidden=true\nType=Application\nName=E\n", std::nullopt},
        {"hidden=false keeps", "[Desktop Entry]\nType=Application\nName=E\nHidden=false\nNoDisplay=false\n", "E"},
        {"hidden in another group",
         "[Desktop Entry]\nType=Application\nName=E\n[Desktop Action new]\nNoDisplay=true\nHidden=true\n", "E"},
        {"hidden with spaces", "[Desktop Entry]\nType=Application\nName=E\nNoDisplay = true\nHidden =true\n", "E"},
        {"hidden mark is not cleared", "[Desktop Entry]\nNoDisplay=true\nNoDisplay=false\nType=Application\nName=E\n",
         std::nullopt},
        {"type link", "[Desktop Entry]\nType=Link\nName=E\n", std::nullopt},
        {"no type", "[Desktop Entry]\nName=E\n", std::nullopt},
        {"later type replaces", "[Desktop Entry]\nType=Service\nName=E\nType=Application\n", "E"},
        {"type replaced by a later one", "[Desktop Entry]\nType=Application\nName=E\nType=Link\n", std::nullopt},
        {"type with spaces", "[Desktop Entry]\nType = Application\nName=E\n", std::nullopt},
        {"lines outside the group", "Type=Application\nName=E\n[Desktop Entry]\n", std::nullopt},
        {"name from another group", "[Desktop Action x]\nName=Other\n[Desktop Entry]\nType=Application\n",
         std::nullopt},
        {"group closed and reopened",
         "[Desktop Entry]\nType=Application\n[Other]\nName=Other\n[Desktop Entry]\nName=E\n", "E"},
        {"header trimmed", " [Desktop Entry] \nType=Application\nName=E\n", "E"},
        {"header case matters", "[desktop entry]\nType=Application\nName=E\n", std::nullopt},
        {"header with other text", "[Desktop Entry]x\nType=Application\nName=E\n", std::nullopt},
        {"crlf and white space trimmed", "  [Desktop Entry]\r\n\tType=Application \r\n Name=Éditeur  \r\n",
         "Éditeur"},
        {"inner spaces kept, escapes verbatim", "[Desktop Entry]\nType=Application\nName=A \\s B\\n\n",
         "A \\s B\\n"},
        {"unicode white space trimmed", "[Desktop Entry]\nType=Application\nName=E\xC2\xA0\xE2\x80\x83\n", "E"},
        {"no final line feed", "[Desktop Entry]\nType=Application\nName=E", "E"},
        {"empty", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto app = sys::parse_desktop_entry("/apps/editor.desktop", c.text);
        // Asserting first makes the row stop here when one side has a value and the other does
        // not, so `*c.app_name` below is only read when both are present.
        ASSERT_EQ(app.has_value(), c.app_name.has_value());
        if (!app) continue;
        EXPECT_EQ(app->name, *c.app_name);
        EXPECT_EQ(app->path, "/apps/editor.desktop");
        // The id comes from the path's file name ("editor.desktop" less its extension), whatever
        // the text holds. The same path is used for every row.
        EXPECT_EQ(app->id, "editor");
        EXPECT_EQ(app->extra, "");
        EXPECT_FALSE(app->icon.has_value());
    }
}

TEST(DesktopEntry, IdsFromFileNames) {
    struct Case {
        const char* name;
        std::string path;
        std::optional<std::string> id;
    };
    // Only one trailing ".desktop" is dropped. A name that is nothing but ".desktop" is kept
    // whole. An invalid byte becomes U+FFFD (EF BF BD). A path with no file name, or one ending in
    // "..", has no id.
    const Case cases[] = {
        {"plain", "/a/editor.desktop", "editor"},
        {"dotted id", "/a/org.gnome.Nautilus.desktop", "org.gnome.Nautilus"},
        {"only the last extension", "/a/x.desktop.desktop", "x.desktop"},
        {"no extension", "/a/editor", "editor"},
        {"hidden name", "/a/.desktop", ".desktop"},
        {"invalid utf-8", "/a/ed\xFFit.desktop", "ed\xEF\xBF\xBDit"},
        {"no name", "/", std::nullopt},
        {"dot dot", "/a/..", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sys::desktop_id(c.path), c.id);
        // A path with no id gives no record even for valid text.
        auto app = sys::parse_desktop_entry(c.path, entry("E"));
        EXPECT_EQ(app.has_value(), c.id.has_value());
    }
}

// app_info reads through a symbolic link but keeps the link's own path and id. It gives nothing
// for text that is not valid UTF-8, for a named pipe, for a folder, or for a missing file.
TEST(DesktopEntry, FilesThatCannotBeReadGiveNothing) {
    TempDir dir;
    std::string good = dir.write("good.desktop", entry("Good"));
    std::string link = dir.symlink("link.desktop", good);
    std::string bad = dir.write("bad.desktop", entry("Bad\xFF"));
    std::string fifo = dir / "fifo.desktop";
    // Asserted, so that a failure to make the pipe stops the test instead of passing as a missing
    // file.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    std::string folder = dir.mkdir("folder.desktop");

    auto via_link = sys::app_info(link);
    ASSERT_TRUE(via_link.has_value());
    EXPECT_EQ(via_link->name, "Good");
    EXPECT_EQ(via_link->path, link);
    EXPECT_EQ(via_link->id, "link");
    EXPECT_FALSE(sys::app_info(bad).has_value());
    EXPECT_FALSE(sys::app_info(fifo).has_value());  // returns at once: no writer is waited for
    EXPECT_FALSE(sys::app_info(folder).has_value());
    EXPECT_FALSE(sys::app_info(dir / "missing.desktop").has_value());
}

// Every case here goes through one call over the folders in the order user, missing, flat, sys.
TEST(InstalledApps, FirstIdWinsAndNamesSortCaseless) {
    TempDir dir;
    std::string user = dir.mkdir("user"), flat = dir.mkdir("flat"), sys = dir.mkdir("sys");
    dir.write("user/editor.desktop", entry("My Editor"));
    dir.write("sys/editor.desktop", entry("System Editor"));
    // A hidden user copy takes no id, so the system copy stays listed.
    dir.write("user/viewer.desktop", entry("Hidden Viewer", "Hidden=true\n"));
    dir.write("sys/viewer.desktop", entry("Viewer"));
    dir.write("flat/beta.desktop", entry("beta"));
    dir.write("sys/alpha.desktop", entry("Alpha"));
    dir.write("sys/zed.desktop", entry("\xC3\x89" "cole"));  // É lower-cases to é, after every ASCII letter
    dir.write("sys/upper.Desktop", entry("Wrong Case"));
    dir.write("sys/nested/inner.desktop", entry("Nested"));
    dir.write("sys/notes.txt", entry("Not An Entry"));

    // The missing folder is skipped without failing the call. Only files directly in each folder
    // whose names end in lower-case ".desktop" are read, so upper.Desktop, nested/inner.desktop
    // and notes.txt give nothing. Names sort without regard to case: "alpha" < "beta" < "my
    // editor" < "viewer" < "école".
    auto apps = sys::apps_in_folders({user, dir / "missing", flat, sys});
    EXPECT_EQ(names_of(apps), (std::vector<std::string>{"Alpha", "beta", "My Editor", "Viewer", "\xC3\x89" "cole"}));
    EXPECT_EQ(ids_of(apps), (std::vector<std::string>{"alpha", "beta", "editor", "viewer", "zed"}));
    // The user folder comes first in the list, so its editor.desktop takes the id and the sys copy
    // is dropped.
    EXPECT_EQ(apps[2].path, user + "/editor.desktop");
    EXPECT_EQ(apps[3].path, sys + "/viewer.desktop");

    // The ids are those of the listed apps, "viewer" included through its sys copy, and here they
    // come out in alphabetical order.
    EXPECT_EQ(sys::all_desktop_ids({user, dir / "missing", flat, sys}),
              (std::vector<std::string>{"alpha", "beta", "editor", "viewer", "zed"}));
}

// With only a home given, the home's own applications folder is searched before its flatpak
// exports. "Probe One" therefore wins the kestrel-probe id over "Probe Two", and sorting puts
// "Probe Flat" first.
TEST(InstalledApps, HomeFoldersComeFirst) {
    TempDir home;
    home.write(".local/share/applications/kestrel-probe.desktop", entry("Probe One"));
    home.write(".local/share/flatpak/exports/share/applications/kestrel-probe.desktop", entry("Probe Two"));
    home.write(".local/share/flatpak/exports/share/applications/kestrel-flat.desktop", entry("Probe Flat"));
    // Entries from the system folders are listed as well, which is why only the kestrel- ids are
    // compared below.
    auto apps = sys::installed_apps(home.path());
    std::vector<std::string> ours;
    for (const auto& a : apps)
        if (a.id.starts_with("kestrel-")) ours.push_back(a.name);
    EXPECT_EQ(ours, (std::vector<std::string>{"Probe Flat", "Probe One"}));
}

// Depends on the host's packages: a row is skipped when its file cannot be read, and the whole
// test is skipped when no row ran.
TEST(InstalledApps, RealEntriesFromInstalledPackages) {
    // Entries that Debian packages ship: vim-common's is listed, python3.11's
    // says NoDisplay=true.
    struct Case {
        const char* file;
        std::optional<std::string> name;
    };
    const Case cases[] = {
        {"/usr/share/applications/vim.desktop", "Vim"},
        {"/usr/share/applications/python3.11.desktop", std::nullopt},
    };
    TempDir home;
    auto apps = sys::installed_apps(home.path());
    int seen = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        if (::access(c.file, R_OK) != 0) continue;
        ++seen;
        auto app = sys::app_info(c.file);
        ASSERT_EQ(app.has_value(), c.name.has_value());
        bool listed = false;
        // Scans the whole list without stopping early. An entry counts as listed when any app's
        // path equals the file's path.
        for (const auto& a : apps) listed |= a.path == c.file;
        if (!app) {
            EXPECT_FALSE(listed);
            continue;
        }
        EXPECT_EQ(app->name, *c.name);
        EXPECT_TRUE(listed);
    }
    // Skipped only after the loop, so the rows that did run still report their results.
    if (seen == 0) GTEST_SKIP() << "none of the packaged entries is installed";
}

namespace {

// One row of the leftover table: the app's id, the other installed ids, what is made under home,
// and what is expected back.
struct LeftoverCase {
    const char* name;
    std::string id;
    std::vector<std::string> installed;  // desktop ids besides the app's own
    std::vector<std::string> entries;    // created under home; a trailing "/" makes a folder
    std::vector<std::string> expected;   // relative to home
};

}  // namespace

// The key is the part of the id after its last dot ("code" for com.visualstudio.code). It matches
// whole names in .config, .local/share and .cache, case-insensitively for ASCII, so "Code" and
// "CODE" match while Code-OSS and code.bak do not. .var/app/<id> also matches. Results come in
// that folder order. A key shorter than four bytes, an empty key, a key shared with another
// installed id, and the ids with a space or a non-ASCII key here all give nothing. The Kelvin sign
// does not fold to "k".
TEST(Leftovers, Table) {
    // Made in every row. None of them matches any row's key, so these names must never appear in a
    // result.
    const std::vector<std::string> noise = {".config/Code-OSS/", ".config/dconf/", ".cache/other/"};
    const LeftoverCase cases[] = {
        {"key and whole id, in folder order",
         "com.visualstudio.code",
         {},
         {".config/Code/", ".config/Code-OSS/", ".cache/code", ".var/app/com.visualstudio.code/",
          ".local/share/CODE/", ".config/code.bak/"},
         {".config/Code", ".local/share/CODE", ".cache/code", ".var/app/com.visualstudio.code"}},
        {"excluded key", "org.gnome.Nautilus", {}, {".config/nautilus/", ".local/share/nautilus/"}, {}},
        {"excluded key in another case", "org.example.Fonts", {}, {".local/share/fonts/"}, {}},
        {"key shorter than four bytes", "vlc", {}, {".config/vlc/", ".cache/vlc/"}, {}},
        {"another id shares the key", "org.example.Notes", {"com.other.notes"}, {".config/notes/"}, {}},
        {"a different key is no conflict", "org.example.Notes", {"com.other.notebook"}, {".config/notes/"},
         {".config/notes"}},
        {"id without dots", "keeper", {}, {".config/keeper/", ".cache/KEEPER"}, {".config/keeper", ".cache/KEEPER"}},
        {"kelvin sign is not k", "org.example.Keeper", {}, {".config/\xE2\x84\xAA" "eeper/", ".config/keeper/"},
         {".config/keeper"}},
        {"unusual character in the id", "org.example.my notes", {}, {".config/my notes/"}, {}},
        {"non-ascii id", "org.example.\xC3\xA9tude", {}, {".config/\xC3\xA9tude/"}, {}},
        {"empty key", "org.example.", {}, {".config/org.example./"}, {}},
    };
    for (const LeftoverCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir home;
        std::string apps = home.mkdir("desktop");
        // The app's own entry is installed too, so its own id must not count as a second owner of
        // the key.
        home.write("desktop/" + c.id + ".desktop", entry("App"));
        for (const std::string& other : c.installed) home.write("desktop/" + other + ".desktop", entry("Other"));
        for (const std::string& rel : noise) home.mkdir(rel);
        for (const std::string& rel : c.entries) {
            if (rel.ends_with('/'))
                home.mkdir(rel);
            else
                home.write(rel, "x");
        }
        // Fields in order: path, name, id, extra, icon.
        sys::AppInfo app{home / ("desktop/" + c.id + ".desktop"), "App", c.id, {}, std::nullopt};
        std::vector<std::string> expected;
        // Expected paths are absolute, joined to this row's home.
        for (const std::string& rel : c.expected) expected.push_back(home / rel);
        // Only the given entry folder is searched for other ids here, so the host's installed apps
        // cannot change the result.
        EXPECT_EQ(sys::app_leftovers(home.path(), app, {apps}), expected);
    }
}

// With no folder list given, the home's applications folder and its flatpak exports are searched
// for other ids. An id from a different vendor, whose key differs only in case, still counts as a
// conflict.
TEST(Leftovers, IdsInTheHomeEntryFoldersCount) {
    TempDir home;
    home.mkdir(".config/zqxnotes");
    home.write(".local/share/applications/org.example.Zqxnotes.desktop", entry("Notes"));
    sys::AppInfo app{home / ".local/share/applications/org.example.Zqxnotes.desktop", "Notes",
                        "org.example.Zqxnotes", {}, std::nullopt};
    EXPECT_EQ(sys::app_leftovers(home.path(), app), (std::vector<std::string>{home / ".config/zqxnotes"}));
    // A second application ending in the same key, in the user's flatpak
    // exports, makes the key ambiguous.
    home.write(".local/share/flatpak/exports/share/applications/net.other.ZQXNOTES.desktop", entry("Other"));
    EXPECT_TRUE(sys::app_leftovers(home.path(), app).empty());
}
