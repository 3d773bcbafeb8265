#pragma once
// Small pictures of installed applications for the views: an index from
// desktop ids to icon files, built once on a thread of its own; each icon
// decoded on a thread of its own the first time a view paints it; and the
// result kept as a texture. Views never wait: an icon that is not ready, or
// cannot be had, paints nothing and the caller draws its own fallback.
//
// The pictures come only from ready-made 64-pixel PNG renderings in a cache
// folder under the temporary folder, which this program only reads. The
// folder has a fixed name in a place every user may write to, so it is used
// only when it is a real folder of this user that no one else may write to,
// and its files are opened without following links.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/kit/paint.h"
#include "app/kit/png_codec.h"
#include "app/kit/texture.h"
#include "app/model/jobs.h"
#include "system/apps.h"

namespace appicons {

// Straight 8-bit RGBA, rows from the top.
using Image = png_codec::Image;

// Lower-cased desktop id to icon file path.
using IconIndex = std::map<std::string, std::string>;

// What a decoding thread sends back: the icon file, and its picture or
// nothing when there is none.
struct DecodedIcon {
    std::string path;
    std::optional<Image> image;
};

// The applications' icons by lower-cased id, in the given order: a later
// application with the same key replaces an earlier one; applications
// without an icon, or whose id lower-cases to nothing, are left out.
IconIndex index_of(const std::vector<sys::AppInfo>& apps);

// ---- the cache ----

// The temporary folder: the value of TMPDIR when it is an absolute path,
// else "/tmp" (also when it is unset, empty or relative).
std::string temp_dir(const char* tmpdir);
// The same, reading TMPDIR.
std::string temp_dir();
// "kestrane-icons" in the temporary folder.
std::string cache_folder(std::string_view temp);

// The cache key of an icon file: SipHash-1-3 with a zero key over the
// path's components back to back (empty ones, and "." right after a "/",
// left out), their byte count as a little-endian u64, and then, when the
// file's modification time can be read (links followed), its seconds as a
// little-endian i64 and nanoseconds as a little-endian u32.
uint64_t cache_key(const std::string& icon_path);
// The key as 16 lower-case hex digits, then "-64.png".
std::string cache_name(const std::string& icon_path);

// A PNG file's picture as RGBA: palettes, low-bit grey, transparency chunks
// and 16-bit samples expanded or reduced to 8-bit RGBA. Nothing for anything
// that does not decode, or past the decoder's memory limit.
std::optional<Image> decode_png(std::span<const uint8_t> bytes);

// Runs on a decoding thread: the picture cached for the icon file in
// `folder` (the icon file itself is never opened), or nothing. The folder
// is made first when missing (mode 0700, its missing parents as the umask
// allows); it is used only when it is a folder, not a link, owned by this
// process's user and not writable by group or others. The cache file is
// opened relative to it without following a link or waiting on a FIFO, and
// read only when it is a regular file of at most png_codec::MEMORY_LIMIT
// bytes.
std::optional<Image> load(const std::string& icon_path, const std::string& folder);

// ---- the loader ----

// Starts `body` on a thread that nobody joins. False when no thread could
// be started; the body has then been dropped without running.
using StartThread = std::function<bool(std::function<void()> body)>;
bool start_detached(std::function<void()> body);

class Icons {
public:
    // Where the loader looks and how it runs its threads; the defaults are
    // the real ones.
    struct Setup {
        // Builds the index on the index thread.
        std::function<IconIndex()> index;
        // The cache folder the decoding threads read.
        std::string cache;
        StartThread start = start_detached;
        // Asked after each thread has sent what it made, so the next frame
        // takes it in; any thread may call it.
        model::RequestFrame request_frame;
    };

    // The index of the installed applications of sys::home_dir(), the cache
    // folder under the temporary folder, detached threads.
    static Setup real_setup(model::RequestFrame request_frame);

    // Makes both channels and the empty maps, and starts the index thread.
    static Icons create(Setup setup);
    // The same with real_setup.
    static Icons create(model::RequestFrame request_frame) { return create(real_setup(std::move(request_frame))); }

    Icons(Icons&&) noexcept = default;
    Icons& operator=(Icons&&) noexcept = default;

    // Once per frame, on the UI thread: takes in the index once it has come
    // and every icon decoded since, each picture made into a texture named
    // "icon-" plus the path, and asks for another frame whenever anything
    // came.
    void poll(texture::Factory& factory);
    // Whether the index has still to come and be taken in by poll, which
    // then asks for a frame.
    bool index_pending() const { return index_rx_.has_value(); }

    // The icon file of an application id: its lower-cased form ("google"
    // reads "com.google.chrome") looked up by its dotted prefixes from the
    // longest down to two parts. Nothing for a one-part id or while the
    // index has not come.
    std::optional<std::string> for_bundle(std::string_view bundle) const;

    // Draws the icon over the rectangle and answers true; false when it is
    // not there (yet). The first call for a path starts its decoding thread;
    // a path whose decoding failed, or whose thread could not start, is
    // never tried again.
    bool paint(paint::Painter& painter, const ImRect& rect, std::string_view path) const;

private:
    using IndexChannel = model::OneShot<IconIndex>;
    using ResultChannel = model::Channel<DecodedIcon>;

    Icons(ResultChannel::Sender results_tx, ResultChannel::Receiver results_rx, IndexChannel::Receiver index_rx,
          Setup setup);

    ResultChannel::Sender results_tx_;
    ResultChannel::Receiver results_rx_;
    std::optional<IndexChannel::Receiver> index_rx_;
    IconIndex index_;
    // An absent texture records a failed icon.
    std::map<std::string, std::optional<texture::Texture>, std::less<>> textures_;
    // Every path whose decoding was started; paint adds to it.
    mutable std::set<std::string, std::less<>> requested_;
    std::string cache_;
    StartThread start_;
    model::RequestFrame request_frame_;
};

}  // namespace appicons
