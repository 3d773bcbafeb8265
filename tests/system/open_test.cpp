/*
 * Checks that sys::xdg_open and the named openers built on it start the xdg-open found first on
 * PATH with exactly one argument, never through a shell, and without leaving children or inherited
 * descriptors behind. FakeOpener writes a shell script named xdg-open into a temporary bin folder
 * placed ahead of the system folders on PATH, and points OPEN_LOG at a log folder. Each run of the
 * script leaves a NUL-separated record there, which runs() polls for and parses into OpenerRun
 * values. own_children() scans /proc for processes whose parent is this test. A FakeOpener must
 * exist before the call under test, because its ScopedEnv members set the environment that call
 * sees.
 */
#include "system/open.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/fixtures.h"

using testing_support::read_text;
using testing_support::ScopedEnv;
using testing_support::TempDir;

namespace {

// A stand-in xdg-open first on PATH. Each run writes "<pid>.done": its
// argument count and arguments, NUL-separated, plus "<pid>.fds" with what its
// inherited descriptors point at. With OPEN_GATE set it first waits (for at
// most ten seconds) until that file exists and records whether it did.
const char* const FAKE = R"(#!/bin/sh
out="$OPEN_LOG/$$"
gate=none
if [ -n "$OPEN_GATE" ]; then
  gate=closed
  i=0
  while [ $i -lt 200 ]; do
    if [ -e "$OPEN_GATE" ]; then gate=open; break; fi
    sleep 0.05
    i=$((i+1))
  done
fi
for f in /proc/$$/fd/*; do readlink "$f"; done > "$out.fds" 2>/dev/null
{ printf '%s\0' "$gate" "$#"; for a in "$@"; do printf '%s\0' "$a"; done; } > "$out.tmp"
mv "$out.tmp" "$out.done"
)";

// One finished run of the script: gate is "none", "open" or "closed" as the script recorded it,
// args holds its arguments in order, and fds holds the readlink targets of its descriptors, one
// per line.
struct OpenerRun {
    std::string gate;
    std::vector<std::string> args;
    std::string fds;
};

class FakeOpener {
public:
    // bin_ comes first on PATH so the script shadows any installed xdg-open, while /usr/bin and
    // /bin still supply sh, sleep, readlink and mv. The script is made executable after writing,
    // or a PATH lookup would pass over it.
    FakeOpener()
        : path_("PATH", bin_.path() + ":/usr/bin:/bin"), log_("OPEN_LOG", logs_.path()), gate_("OPEN_GATE", std::nullopt) {
        std::string script = bin_.write("xdg-open", FAKE);
        ::chmod(script.c_str(), 0755);
    }

    // Waits until `count` runs have finished and returns them, sorted by
    // their first argument.
    std::vector<OpenerRun> runs(size_t count) const {
        // Polls every 10 ms for at most 1000 tries, about ten seconds, then reads whatever has
        // finished. Callers that need exactly count runs compare the size themselves. Only ".done"
        // files are counted, and the script renames to that name after writing, so each counted
        // record is complete.
        for (int i = 0; i < 1000 && done().size() < count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::vector<OpenerRun> out;
        for (const std::string& name : done()) {
            std::string raw = read_text(logs_ / name);
            std::vector<std::string> fields;
            // Every field the script prints ends in a NUL, so the last field's NUL ends the loop.
            // For example "open\0" "1\0" "/x\0" gives the fields open, 1 and /x.
            for (size_t at = 0; at < raw.size();) {
                size_t nul = raw.find('\0', at);
                fields.push_back(raw.substr(at, nul - at));
                at = nul + 1;
            }
            OpenerRun r;
            r.gate = fields.at(0);
            // The recorded $# must equal the number of fields after gate and count; a mismatch
            // would mean the record was split wrongly.
            EXPECT_EQ(fields.at(1), std::to_string(fields.size() - 2)) << "argument count";
            r.args.assign(fields.begin() + 2, fields.end());
            // Dropping the five characters of ".done" from "<pid>.done" gives the "<pid>.fds"
            // written earlier by the same run.
            r.fds = read_text(logs_ / (name.substr(0, name.size() - 5) + ".fds"));
            out.push_back(r);
        }
        // Directory order is arbitrary, so runs are sorted by their argument lists, and callers
        // compare them against a sorted list of expected targets.
        std::sort(out.begin(), out.end(), [](const OpenerRun& a, const OpenerRun& b) { return a.args < b.args; });
        return out;
    }

    const TempDir& scratch() const { return scratch_; }

private:
    // Keeps names longer than ".done" that end in it, so the ".tmp" files of runs still writing
    // are skipped; an unreadable log folder gives an empty list.
    std::vector<std::string> done() const {
        std::vector<std::string> names;
        if (DIR* d = ::opendir(logs_.path().c_str())) {
            while (dirent* e = ::readdir(d)) {
                std::string n = e->d_name;
                if (n.size() > 5 && n.ends_with(".done")) names.push_back(n);
            }
            ::closedir(d);
        }
        return names;
    }

    TempDir bin_, logs_, scratch_;
    // Built after the folders whose paths they put into PATH and OPEN_LOG.
    ScopedEnv path_, log_, gate_;
};

// Processes whose parent is this one: a reaped child leaves none behind.
std::vector<int> own_children() {
    std::vector<int> out;
    DIR* d = ::opendir("/proc");
    if (!d) return out;
    while (dirent* e = ::readdir(d)) {
        int pid = std::atoi(e->d_name);
        // atoi gives 0 for non-numeric entries such as "self", and those are skipped.
        if (pid <= 0) continue;
        std::string stat = read_text("/proc/" + std::string(e->d_name) + "/stat");
        // The command name in parentheses may itself hold spaces or ')', so the state and parent
        // pid are read after the last ')'.
        size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        int ppid = 0;
        // A zombie has state Z but still names this process as its parent until it is reaped, so
        // unreaped children are counted as well.
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == ::getpid())
            out.push_back(pid);
    }
    ::closedir(d);
    return out;
}

}  // namespace

// Each target must arrive as a single argument, byte for byte, except that one starting with '-'
// gains a "./" prefix so xdg-open cannot take it as an option. The pwned file can appear only if a
// shell expanded the $(...) or backquote text.
TEST(XdgOpen, PassesOneRawArgumentWithoutAShell) {
    FakeOpener fake;
    std::string pwned = fake.scratch() / "pwned";
    struct Case {
        const char* name;
        std::string target;
        std::string want;
    };
    const std::vector<Case> cases = {
        {"spaces", "/home/u/a b  c", "/home/u/a b  c"},
        {"command substitution", "/tmp/$(touch " + pwned + ")", "/tmp/$(touch " + pwned + ")"},
        {"backquotes and semicolon", "/tmp/`touch " + pwned + "`;x", "/tmp/`touch " + pwned + "`;x"},
        {"leading dash", "-rf", "./-rf"},
        {"leading dash with a slash", "--help/x", "./--help/x"},
        {"dash inside", "/a/-b", "/a/-b"},
        {"invalid UTF-8", "/tmp/\xff\xfe name", "/tmp/\xff\xfe name"},
        {"url", "https://example.org/?q=a&b=c", "https://example.org/?q=a&b=c"},
        {"newline", "/tmp/a\nb", "/tmp/a\nb"},
    };
    // All calls are made before any result is collected, so the openers may run at once; results
    // are matched as sorted lists, not in call order.
    for (const Case& c : cases) sys::xdg_open(c.target);
    std::vector<OpenerRun> runs = fake.runs(cases.size());
    ASSERT_EQ(runs.size(), cases.size());
    std::vector<std::string> got, want;
    for (const OpenerRun& r : runs) {
        ASSERT_EQ(r.args.size(), 1u);
        got.push_back(r.args[0]);
    }
    for (const Case& c : cases) want.push_back(c.want);
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
    struct stat st;
    // lstat failing shows that no touch command from the targets ever ran.
    EXPECT_NE(::lstat(pwned.c_str(), &st), 0) << "a shell ran the target";
}

// reveal hands over the parent folder: a trailing slash is ignored, the root and its children give
// "/", a bare name gives ".", and a parent starting with '-' gets "./".
TEST(XdgOpen, NamedOpenersHandOverTheirTarget) {
    struct Case {
        const char* name;
        void (*call)();
        const char* want;
    };
    const Case cases[] = {
        {"trash", [] { sys::open_trash(); }, "trash:///"},
        {"url", [] { sys::open_url("mailto:a@b.example"); }, "mailto:a@b.example"},
        {"folder", [] { sys::open_folder("/home/u/My Files"); }, "/home/u/My Files"},
        {"preview", [] { sys::preview("/home/u/a.png"); }, "/home/u/a.png"},
        {"reveal a file", [] { sys::reveal("/home/u/a.txt"); }, "/home/u"},
        {"reveal a folder with a trailing slash", [] { sys::reveal("/home/u/docs/"); }, "/home/u"},
        {"reveal the root", [] { sys::reveal("/"); }, "/"},
        {"reveal a child of the root", [] { sys::reveal("/etc"); }, "/"},
        {"reveal a bare relative name", [] { sys::reveal("a.txt"); }, "."},
        {"reveal below a dash folder", [] { sys::reveal("-x/a.txt"); }, "./-x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh FakeOpener per case gives each case its own log folder, so runs(1) sees only
        // that case's run.
        FakeOpener fake;
        c.call();
        std::vector<OpenerRun> runs = fake.runs(1);
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].args, std::vector<std::string>{c.want});
    }
}

TEST(XdgOpen, ATargetWithANulByteIsRefused) {
    FakeOpener fake;
    // The length argument keeps the NUL and the bytes after it, which a plain C string would cut
    // off; that call must start no opener.
    sys::xdg_open(std::string("/tmp/a\0/etc/passwd", 17));
    // A later ordinary call shows that xdg_open still works, and gives runs(1) a run to wait for.
    sys::xdg_open("/after");
    std::vector<OpenerRun> runs = fake.runs(1);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].args, std::vector<std::string>{"/after"});
}

// With OPEN_GATE set every script waits for the gate file, so the five openers are still alive
// while own_children() runs.
TEST(XdgOpen, ReturnsAtOnceAndLeavesNoChildOrDescriptorBehind) {
    FakeOpener fake;
    std::string gate = fake.scratch() / "gate";
    ScopedEnv gate_env("OPEN_GATE", gate);
    // A descriptor the caller left inheritable must not reach the opener.
    std::string marker = fake.scratch().write("inherited-marker", "x");
    // Opened without O_CLOEXEC, so it stays inheritable unless xdg_open closes it; the script's
    // fds list would then name the marker.
    int fd = ::open(marker.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);

    for (int i = 0; i < 5; ++i) sys::xdg_open("/call " + std::to_string(i));
    // Every opener is still waiting on the gate, yet all calls returned and
    // none of them is a child (running or zombie) of this process.
    EXPECT_EQ(own_children(), std::vector<int>{});
    // Creating the gate file releases all five waiting scripts.
    fake.scratch().write("gate");

    std::vector<OpenerRun> runs = fake.runs(5);
    ::close(fd);
    ASSERT_EQ(runs.size(), 5u);
    for (const OpenerRun& r : runs) {
        SCOPED_TRACE(r.args.at(0));
        // "open" shows the script was still waiting when the gate appeared, so the call returned
        // before the opener finished.
        EXPECT_EQ(r.gate, "open") << "the caller waited for the opener";
        EXPECT_EQ(r.fds.find("inherited-marker"), std::string::npos) << r.fds;
    }
    // After every opener has finished, none may remain as a zombie child of this process.
    EXPECT_EQ(own_children(), std::vector<int>{});
}

TEST(XdgOpen, MissingProgramIsIgnored) {
    TempDir empty;
    // With PATH naming an empty folder no xdg-open can be found; the calls must still return and
    // leave no child.
    ScopedEnv path("PATH", empty.path());
    sys::xdg_open("/tmp");
    sys::reveal("/tmp/x");
    EXPECT_EQ(own_children(), std::vector<int>{});
}
