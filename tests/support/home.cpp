/*
 * Gives a test its own home folder inside a temporary folder, with HOME and XDG_DATA_HOME pointing
 * at it while the fixture lives.
 */
#include "tests/support/home.h"

#include <unistd.h>

namespace testing_support {

// Members are set in declaration order, so home_ is ready before data_env_ reads it through xdg().
Home::Home() : home_(dir_.mkdir("home")), home_env_("HOME", home_), data_env_("XDG_DATA_HOME", xdg()) {}

std::string Home::operator/(std::string_view rel) const { return home_ + "/" + std::string(rel); }

std::string Home::write(std::string_view rel, std::string_view content) const {
    return dir_.write("home/" + std::string(rel), content);
}

std::string Home::mkdir(std::string_view rel) const { return dir_.mkdir("home/" + std::string(rel)); }

sys::TrashEnv Home::env(sys::Fs& fs) const { return sys::TrashEnv{home_, xdg(), ::getuid(), &fixed_date, &fs}; }

std::vector<std::string> Home::vars() const { return {"HOME=" + home_, "XDG_DATA_HOME=" + xdg()}; }

}  // namespace testing_support
