// kestrane_gui: reads its command line, opens the window and runs the
// application in it until the window closes.

#include <cstdio>
#include <memory>
#include <string_view>
#include <vector>

#include "app/kit/texture.h"
#include "app/shell/app.h"
#include "app/shell/command_line.h"
#include "app/shell/desktop.h"
#include "app/shell/window.h"
#include "system/folders.h"

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    const app::CommandLine line = app::read_command_line(args);
    // The desktop is asked for its light or dark preference here, so the
    // answer arrives while the window and the fonts are being made.
    app::SdlDesktop desktop;
    // The user's folders, read once: HOME and XDG_DATA_HOME.
    const sys::Folders folders = sys::Folders::current();
    // The application's textures live in the window's OpenGL context and go
    // with the App, before the context does.
    texture::GlFactory textures;
    auto ran = window::run(app::window_options(line), [&](ImGuiContext* ctx) {
        return app::App::create(ctx, desktop, textures, folders, app::App::Startup{line.scan, line.view, line.query});
    });
    if (!ran) {
        std::fprintf(stderr, "Error: %s\n", ran.error().c_str());
        return 1;
    }
    return 0;
}
