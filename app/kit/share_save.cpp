// Saving the share picture: a PNG in Downloads under the first free name,
// never written through a symbolic link or into a file that was already
// there, and never left half-written.

#include <optional>

#include "app/kit/share.h"
#include "base/paths.h"

namespace share {

namespace {

constexpr std::string_view FIRST = "Kestrane result.png";
constexpr int LAST_NUMBER = 999;

std::string name_of(int n) { return n == 1 ? std::string(FIRST) : "Kestrane result " + std::to_string(n) + ".png"; }

// Writes the bytes into the file this call has just made as `name`; on any
// failure the file is removed again.
Status fill(const sys::Dir& dir, const std::string& name, file::Fd out, std::span<const uint8_t> bytes) {
    Status written = sys::write_all(dir.fs(), out.get(),
                                    std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    Status closed = dir.fs().close(std::move(out));
    if (written && closed) return {};
    (void)dir.unlink_at(name);
    return written ? closed : written;
}

std::unexpected<std::string> failed(const IoError& e) { return std::unexpected(e.text()); }

}  // namespace

std::expected<std::string, std::string> save(std::span<const uint8_t> pixels, std::string_view home_folder,
                                             sys::Fs& fs) {
    // A relative or empty home would put the picture wherever the program
    // happens to run.
    const std::string home(home_folder);
    if (home.empty() || home.front() != '/') {
        return std::unexpected(std::string("the home folder is not known: HOME is not an absolute path"));
    }

    // Encoded first, so a picture that cannot be encoded leaves no file.
    std::vector<uint8_t> rgb;
    rgb.reserve(pixels.size() / 4 * 3);
    for (size_t i = 0; i + 4 <= pixels.size(); i += 4) rgb.insert(rgb.end(), &pixels[i], &pixels[i] + 3);
    const png_codec::Encoded png = png_codec::encode_rgb(rgb, WIDTH, HEIGHT);
    if (!png) return std::unexpected(png.error());

    Result<sys::Dir> home_dir = sys::Dir::open(fs, home, true);
    if (!home_dir) return failed(home_dir.error());
    std::string folder = home;
    Result<sys::Dir> dir = home_dir->open_at("Downloads", true);  // a link to a folder is followed
    if (dir) {
        folder = paths::join(home, "Downloads");
    } else {
        dir = std::move(home_dir);
    }

    for (int n = 1; n <= LAST_NUMBER; ++n) {
        const std::string name = name_of(n);
        Result<file::Fd> made = dir->create_at(name, 0666);
        if (!made) {
            if (made.error().code == EEXIST) continue;  // taken, by anything at all: a link too
            return failed(made.error());
        }
        if (Status s = fill(*dir, name, std::move(*made), *png); !s) return failed(s.error());
        return paths::join(folder, name);
    }

    // Every name is taken: the first is replaced by a whole new file, renamed
    // over it (over a link, never through it).
    const std::string first(FIRST);
    auto made = sys::create_temp_at(fs, dir->fd(), first, 0666);
    if (!made) return failed(made.error());
    auto& [tmp, out] = *made;
    if (Status s = fill(*dir, tmp, std::move(out), *png); !s) return failed(s.error());
    if (Status moved = fs.rename_at(dir->fd(), tmp, dir->fd(), first, 0); !moved) {
        (void)dir->unlink_at(tmp);
        return failed(moved.error());
    }
    return paths::join(folder, first);
}

}  // namespace share
