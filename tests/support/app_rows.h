#pragma once
// Rows of the installed-apps job made by hand, for the tests of the Apps
// page and of the app detail panel, and a fixture brought to that page.

#include <cstdint>
#include <string>
#include <utility>

#include "app/shell/app.h"
#include "tests/support/app_fixture.h"

namespace testing_support {

// The row of an application whose desktop entry lies in
// /usr/share/applications, named by its id, with nothing left behind.
inline app::AppRow app_row(std::string name, std::string id, uint64_t size = 12'288) {
    app::AppRow r;
    r.info.path = "/usr/share/applications/" + id + ".desktop";
    r.info.name = std::move(name);
    r.info.id = std::move(id);
    r.size = size;
    return r;
}

// The fixture past its first scan, on the Apps page; the next frame draws
// it.
inline void open_apps(AppFixture& f) {
    f.frame();
    f.finish_scan(f.analysis("/r", {{"a/x.bin", 5'000}}));
    f.frame();
    f.app().view = app::View::Apps;
}

}  // namespace testing_support
