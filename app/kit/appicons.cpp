/*
 * Serves application icons to the views without making them wait. index_of turns the installed
 * applications into a map from lower-cased id to icon path, and cache_key and cache_name derive
 * the name of a ready-made PNG in a per-user cache folder, which load opens, checks and decodes.
 * Icons::create starts one thread that builds the index and sends it over a one-shot channel. Each
 * new path that paint meets starts its own decoding thread, which sends a DecodedIcon over the
 * results channel. poll, on the UI thread, drains both channels into index_ and textures_ and asks
 * for a frame; requested_ keeps a path from being started twice.
 */
#include "app/kit/appicons.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <thread>
#include <utility>

#include "base/file.h"
#include "base/paths.h"
#include "base/siphash.h"
#include "base/text.h"
#include "system/dir.h"
#include "system/folders.h"

namespace appicons {

IconIndex index_of(const std::vector<sys::AppInfo>& apps) {
    IconIndex index;
    for (const sys::AppInfo& app : apps) {
        // Applications without an icon are skipped before their id is lower-cased.
        if (!app.icon) continue;
        std::string key = text::lower(app.id);
        if (key.empty()) continue;
        index.insert_or_assign(std::move(key), *app.icon);
    }
    return index;
}

// ---- the cache ----

std::string temp_dir(const char* tmpdir) {
    // The null check covers an unset variable before the first byte is read; a relative value such
    // as "tmp" falls back like an empty one.
    if (tmpdir && tmpdir[0] == '/') return tmpdir;
    return "/tmp";
}

std::string temp_dir() { return temp_dir(std::getenv("TMPDIR")); }

std::string cache_folder(std::string_view temp) { return paths::join(temp, "kestrane-icons"); }

namespace {

template <class T>
void write_le(siphash::Hasher13& h, T value) {
    unsigned char bytes[sizeof(T)];
    // Converting to the unsigned type first keeps the shifts well defined for negative values such
    // as a seconds count before 1970. Byte i takes bits 8i to 8i+7, so the uint16_t 0x0102 is
    // written as 02 01.
    auto bits = static_cast<std::make_unsigned_t<T>>(value);
    for (size_t i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<unsigned char>(bits >> (8 * i));
    h.write(bytes, sizeof bytes);
}

// The components of the path back to back, then their byte count. "a//b",
// "a/./b" and "a/b/" hash alike; a leading "." of a relative path stays.
void hash_components(siphash::Hasher13& h, std::string_view path) {
    uint64_t count = 0;
    size_t start = 0;
    auto component = [&](size_t end) {
        // An empty component, from "//" or from a leading or trailing "/", adds nothing to the
        // hash or the count.
        if (end <= start) return;
        h.write(path.data() + start, end - start);
        count += end - start;
    };
    for (size_t i = 0; i < path.size(); ++i) {
        if (path[i] != '/') continue;
        component(i);
        start = i + 1;
        // A lone "." right after a slash is stepped over. For "a/./b": at i=1, start becomes 2;
        // path[2] is '.' and path[3] is '/', so start becomes 3; at i=3, component(3) is empty and
        // skipped. A "." at position 0 has no slash before it, so it stays.
        if (start < path.size() && path[start] == '.' && (start + 1 == path.size() || path[start + 1] == '/')) {
            ++start;
        }
    }
    component(path.size());
    write_le<uint64_t>(h, count);
}

}  // namespace

uint64_t cache_key(const std::string& icon_path) {
    siphash::Hasher13 h;
    hash_components(h, icon_path);
    struct stat st;
    // stat is skipped when the path holds a NUL, because c_str would end the path early and name
    // another file. When stat fails, the key comes from the path alone. Because the modification
    // time is part of the key, a changed icon file gets a new cache name.
    if (icon_path.find('\0') == std::string::npos && ::stat(icon_path.c_str(), &st) == 0) {
        write_le<int64_t>(h, st.st_mtim.tv_sec);
        write_le<uint32_t>(h, static_cast<uint32_t>(st.st_mtim.tv_nsec));
    }
    return h.finish();
}

std::string cache_name(const std::string& icon_path) {
    char name[32];
    // The name is 16 hex digits plus "-64.png", 23 characters and a NUL, within the 32-byte
    // buffer.
    std::snprintf(name, sizeof name, "%016" PRIx64 "-64.png", cache_key(icon_path));
    return name;
}

std::optional<Image> decode_png(std::span<const uint8_t> bytes) {
    std::optional<Image> image = png_codec::decode(bytes);
    // The buffer must hold exactly four bytes per pixel: a 64 × 64 image needs 16384 bytes. The
    // product is formed in 64 bits.
    if (!image || image->rgba.size() != uint64_t{image->width} * image->height * 4) return std::nullopt;
    return image;
}

namespace {

// The cache folder, made when missing, held open for the reads that follow;
// nothing unless it is a real folder of this user closed to everyone else.
std::optional<sys::Dir> open_cache(const std::string& folder) {
    sys::Fs& fs = sys::Fs::real();
    // Makes the folder first. ENOENT means a parent is missing, so the parents are made and the
    // folder is tried once more.
    Status made = fs.make_dir_at(AT_FDCWD, folder, 0700);
    if (!made && made.error() == IoError::os(ENOENT)) {
        const std::string parent(paths::parent(folder));
        if (!parent.empty() && sys::make_dirs(fs, parent)) made = fs.make_dir_at(AT_FDCWD, folder, 0700);
    }
    // EEXIST is accepted because the folder may already be there; whether it is fit is checked
    // below, on the opened handle.
    if (!made && made.error() != IoError::os(EEXIST)) return std::nullopt;
    Result<sys::Dir> dir = sys::Dir::open(fs, folder, false);
    if (!dir) return std::nullopt;
    const Result<struct stat> st = dir->stat();
    // The checks use the stat of the opened directory, not the path, and the read below goes
    // through that same descriptor.
    if (!st || !S_ISDIR(st->st_mode) || st->st_uid != ::geteuid() || (st->st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return std::nullopt;
    }
    return std::move(*dir);
}

}  // namespace

std::optional<Image> load(const std::string& icon_path, const std::string& folder) {
    const std::optional<sys::Dir> dir = open_cache(folder);
    if (!dir) return std::nullopt;
    const Result<std::string> bytes =
        file::read_small_at_nofollow(dir->fd(), cache_name(icon_path), png_codec::MEMORY_LIMIT);
    if (!bytes) return std::nullopt;
    // The bytes read are viewed as uint8_t in place for the decoder.
    return decode_png(std::span(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()));
}

// ---- the loader ----

bool start_detached(std::function<void()> body) {
    try {
        // std::thread throws std::system_error when no thread can be started; that case becomes
        // false, and the body is dropped unrun.
        std::thread(std::move(body)).detach();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

Icons::Setup Icons::real_setup(model::RequestFrame request_frame) {
    Setup setup;
    // The home folder is read now, on the calling thread. The list of installed applications is
    // read later, on the index thread.
    setup.index = [home = sys::home_dir()] { return index_of(sys::installed_apps(home)); };
    setup.cache = cache_folder(temp_dir());
    setup.start = start_detached;
    setup.request_frame = std::move(request_frame);
    return setup;
}

Icons::Icons(ResultChannel::Sender results_tx, ResultChannel::Receiver results_rx, IndexChannel::Receiver index_rx,
             Setup setup)
    : results_tx_(std::move(results_tx)),
      results_rx_(std::move(results_rx)),
      index_rx_(std::move(index_rx)),
      cache_(std::move(setup.cache)),
      start_(std::move(setup.start)),
      request_frame_(std::move(setup.request_frame)) {}

Icons Icons::create(Setup setup) {
    auto [results_tx, results_rx] = ResultChannel::make();
    auto [index_tx, index_rx] = IndexChannel::make();
    // The body has to be copyable; the one-message sender is not.
    auto sender = std::make_shared<IndexChannel::Sender>(std::move(index_tx));
    std::function<IconIndex()> build = std::move(setup.index);
    model::RequestFrame request_frame = setup.request_frame;
    // When it cannot start, the sender goes with the body: the index stays
    // empty and nothing else changes.
    (void)setup.start([sender, build, request_frame] {
        bool sent = false;
        try {
            // An empty build function sends nothing. Only a send that succeeds asks for a frame.
            sent = build && sender->send(build());
        } catch (const std::exception&) {
            return;  // no index; the icons still work by path
        }
        if (sent && request_frame) request_frame(0);
    });
    // setup.index was moved out above; the constructor takes only the cache folder, the start
    // function and request_frame from what remains.
    return Icons(std::move(results_tx), std::move(results_rx), std::move(index_rx), std::move(setup));
}

void Icons::poll(texture::Factory& factory) {
    bool arrived = false;
    // Resetting index_rx_ after the index arrives makes index_pending false, and later polls skip
    // the channel.
    if (index_rx_) {
        if (std::optional<IconIndex> index = index_rx_->try_recv()) {
            index_ = std::move(*index);
            index_rx_.reset();
            arrived = true;
        }
    }
    // Drains every result queued since the last poll. A failed decode, or a texture the factory
    // could not make, is stored as an absent texture.
    while (std::optional<DecodedIcon> icon = results_rx_.try_recv()) {
        std::optional<texture::Texture> made;
        if (icon->image) {
            const Image& image = *icon->image;
            made = factory.make("icon-" + text::lossy_utf8(icon->path), image.rgba, image.width, image.height);
        }
        textures_.insert_or_assign(std::move(icon->path), std::move(made));
        arrived = true;
    }
    if (arrived && request_frame_) request_frame_(0);
}

std::optional<std::string> Icons::for_bundle(std::string_view bundle) const {
    if (index_.empty()) return std::nullopt;
    std::string key = text::lower(bundle);
    if (key == "google") key = "com.google.chrome";
    std::vector<size_t> dots;  // dots[i] ends the first i + 1 parts
    for (size_t i = 0; i < key.size(); ++i) {
        if (key[i] == '.') dots.push_back(i);
    }
    // A key without a dot has one part; ids with fewer than two parts are never looked up.
    if (dots.empty()) return std::nullopt;
    // The whole key first, then without its last part, down to two parts.
    for (size_t n = dots.size() + 1; n >= 2; --n) {
        const size_t end = n <= dots.size() ? dots[n - 1] : key.size();
        if (auto it = index_.find(key.substr(0, end)); it != index_.end()) return it->second;
    }
    return std::nullopt;
}

bool Icons::paint(paint::Painter& painter, const ImRect& rect, std::string_view path) const {
    if (auto it = textures_.find(path); it != textures_.end()) {
        // A recorded failure answers false at once and starts nothing.
        if (!it->second) return false;
        painter.image(rect, it->second->id(), theme::Rgba{255, 255, 255, 255});
        return true;
    }
    // requested_ is mutable so that this const method can record the path. The emplace fails for a
    // path already started whose result poll has not yet taken in.
    if (!requested_.emplace(path).second) return false;

    std::string owned(path);
    // The body captures copies of the sender, the path, the cache folder and the frame callback,
    // so the thread never touches this Icons object.
    const bool started = start_([tx = results_tx_, owned, cache = cache_, request_frame = request_frame_] {
        std::optional<Image> image;
        try {
            image = load(owned, cache);
        } catch (const std::exception&) {
            image.reset();  // out of memory: this icon fails like any other
        }
        bool sent = false;
        try {
            // When the send throws, nothing arrives; the path stays in requested_ without a
            // texture entry, so paint keeps answering false for it.
            sent = tx.send(DecodedIcon{owned, std::move(image)});
        } catch (const std::exception&) {
            return;
        }
        if (sent && request_frame) request_frame(0);
    });
    // No thread: the path fails now, and the next poll records it.
    if (!started) results_tx_.send(DecodedIcon{std::move(owned), std::nullopt});
    // False even when a thread was started: the texture appears only after a later poll.
    return false;
}

}  // namespace appicons
