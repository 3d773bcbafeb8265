#pragma once
// A home folder of its own for one test, with its data folder and Trash.

#include <string>
#include <string_view>
#include <vector>

#include "system/dir.h"
#include "system/folders.h"
#include "system/trash.h"
#include "tests/support/fixtures.h"

namespace testing_support {

// The deletion date every move of a test records.
inline std::string fixed_date() { return "2025-03-07T09:05:00"; }

// home/ inside a fresh temporary folder, its XDG data folder at
// home/.local/share (made when something is first put there). The code
// under test is handed it as parameters (folders(), env()); a program a test
// starts is handed it in its environment (vars()). While the fixture lives,
// HOME and XDG_DATA_HOME point at it too, so programs that inherit the
// test's environment (trash-cli) see the same home.
class Home {
public:
    Home();
    Home(const Home&) = delete;
    Home& operator=(const Home&) = delete;

    // The temporary folder that holds the home.
    const TempDir& dir() const { return dir_; }
    const std::string& home() const { return home_; }
    // A path inside the home.
    std::string operator/(std::string_view rel) const;
    // Writes a file inside the home (with its folders), content "x" unless
    // given; returns its path.
    std::string write(std::string_view rel, std::string_view content = "x") const;
    std::string mkdir(std::string_view rel) const;

    std::string xdg() const { return home_ + "/.local/share"; }
    std::string data() const { return xdg() + "/Kestrane"; }
    std::string trash() const { return xdg() + "/Trash"; }
    std::string files() const { return trash() + "/files"; }
    std::string info() const { return trash() + "/info"; }

    sys::Folders folders() const { return sys::Folders{home_, xdg(), data()}; }
    // Its Trash for this process's user, with the fixed deletion date.
    sys::TrashEnv env(sys::Fs& fs = sys::Fs::real()) const;
    // "HOME=..." and "XDG_DATA_HOME=..." for a program's environment.
    std::vector<std::string> vars() const;

private:
    TempDir dir_;
    std::string home_;
    ScopedEnv home_env_, data_env_;
};

}  // namespace testing_support
