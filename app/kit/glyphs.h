#pragma once
// The characters that names bring, and the font atlas that grows with them.
//
// At start the atlas holds what the program's own texts need and the small
// scripts for the pairs that draw names; thousands of CJK ideographs at
// every size would make it huge and the start slow. Instead the characters
// of what is shown (the names of each new analysis, the paths of the
// history, the applications' names and paths, the home path, what the user
// types) are gathered, and once some that the atlas lacks turn up, a job
// renders a new atlas with them in every name pair while the old one keeps
// drawing (the missing ones as U+FFFD). Between two frames the UI thread
// swaps the new one in. Nothing is rendered when nothing new turns up.
//
// Characters above U+FFFF stay U+FFFD: Dear ImGui's characters are 16 bits
// wide here.

#include <imgui.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/kit/raster.h"
#include "app/kit/theme.h"
#include "app/model/analysis.h"
#include "app/model/jobs.h"

namespace glyphs {

// A set of code points below U+10000.
class CodePoints {
public:
    // Adds the characters of a text as it is drawn: invalid UTF-8 and
    // characters above U+FFFF draw as U+FFFD, so they add U+FFFD. ASCII,
    // which every face has, adds nothing.
    void add_text(std::string_view utf8);
    void add(uint32_t c);
    void add(const CodePoints& other);
    void add(const raster::Ranges& ranges);
    void remove(const CodePoints& other);
    bool has(uint32_t c) const;
    bool empty() const;
    size_t size() const;
    raster::Ranges ranges() const;

private:
    std::array<uint64_t, 1024> bits_{};
};

// Texts a job reads for itself (a file's): hands each to `text`, and may end
// early once `stop` is set. Runs on the job's thread, so it must touch
// nothing the UI thread changes.
using Source = std::function<void(const std::function<void(std::string_view)>& text, const std::atomic<bool>& stop)>;

// What a growth job is given: the atlas in use and the texts to look at.
struct Request {
    std::shared_ptr<const theme::FontPlan> plan;
    std::shared_ptr<const raster::Sheet> sheet;  // its bitmaps are reused
    theme::Grown grown;                          // what it grew by so far
    // Code points looked at before: the atlas has them, or no face does, or
    // they were left out; they start no atlas again.
    CodePoints known;
    std::shared_ptr<const model::Analysis> analysis;  // whose names to read; may be null
    std::vector<std::string> texts;
    std::vector<Source> sources;
    CodePoints typed;  // decoded already
    std::shared_ptr<const std::atomic<bool>> stop;
    int max_side = 4096;
    // Where the new atlas's pixels are copied for Dear ImGui to take over;
    // without one, the UI thread copies them as it swaps.
    theme::Allocator allocator;
};

// A growth job's answer.
struct Answer {
    std::shared_ptr<const theme::FontPlan> plan;  // the request's
    CodePoints looked_at;                         // new to `known`
    std::optional<theme::Made> atlas;             // to adopt: only when a face has some of them
    CodePoints dropped;  // new characters left out as even one size of them would not fit
    double gather_seconds = 0;
    double render_seconds = 0;
};

// The job: reads the texts, and when a face has characters the atlas lacks,
// renders and packs the atlas with them (at each name pair's size, or at
// fewer sizes when the texture would pass max_side). Plain data in and
// out: any thread.
Answer grow(Request request);

// Where a renderer makes the texture of an atlas to come while the old
// texture still draws: a band of rows per frame, so that no frame carries
// the whole upload. The window sets one while it runs (`set_texture_ahead`);
// without one the atlas comes in as soon as its job is done and the renderer
// makes its texture whole. UI thread only.
class TextureAhead {
public:
    virtual ~TextureAhead() = default;
    // Starts a texture of width × height one-channel pixels for the atlas to
    // come, dropping one begun before; false when none can be made.
    virtual bool begin(int width, int height) = 0;
    // Puts a rectangle of pixels into the texture begun, `stride` bytes from
    // one row to the next.
    virtual void put(int x, int y, int width, int height, const uint8_t* pixels, size_t stride) = 0;
    // The texture begun is not wanted after all.
    virtual void drop() = 0;
    // Whether the texture holds everything put so far; a renderer that
    // makes it on a thread of its own may still be at work.
    virtual bool ready() { return true; }
};
void set_texture_ahead(TextureAhead* ahead);

// About the bytes of pixels put into the texture ahead between two frames,
// and the time given to the fonts of the atlas made ahead meanwhile (a
// piece of work that starts within it may end a little past it).
constexpr size_t BAND_BYTES = size_t{1} << 19;
constexpr std::chrono::microseconds BAND_TIME{250};
// Where frames come further apart than this (a machine whose cores other
// programs keep busy), each step between them carries that much more, up
// to eight times as much: the same small share of the time between frames,
// so that the atlas does not take many seconds to come.
constexpr std::chrono::milliseconds SLOW_FRAMES{16};
// How many times a band a step carries, `since_last_step` after the one
// before.
double step_scale(std::chrono::microseconds since_last_step);
// The time a step gives the fonts, `since_last_step` after the one before:
// BAND_TIME times step_scale while frames come up to twice as far apart as
// usual (a quiet machine's frames that merely vary), and past that half its
// square, up to 32 times. Frames that come three times as far apart mean a
// core shared with other work, where each frame waits mostly for its turn:
// the fonts' 2 % of that time costs less than the frames they would
// otherwise keep every new name waiting.
std::chrono::microseconds fill_time(std::chrono::microseconds since_last_step);

// The growth as the UI thread drives it: it notices texts during frames,
// and between frames takes a finished atlas in and starts the next job.
class Growth {
public:
    explicit Growth(model::RequestFrame request_frame);
    ~Growth();  // a job still running is told to stop
    Growth(const Growth&) = delete;
    Growth& operator=(const Growth&) = delete;

    // The names of a new analysis. A job still reading or rendering what
    // was noticed before is stopped, and what it had goes into the next job
    // with the names: a scan's names come in one atlas.
    void notice(std::shared_ptr<const model::Analysis> analysis);
    // Texts to read on the job (records of the history, applications).
    void notice(std::vector<std::string> texts);
    // Texts the job reads for itself (the history's file).
    void notice(Source source);
    // A short text, read at once (the home path, what the user types).
    void notice_text(std::string_view text);

    // Before a frame begins: puts the next band of a finished job's atlas
    // into the texture ahead, or once all of it is there (or there is no
    // texture ahead) adopts that atlas (true when the context's atlas was
    // replaced, so that whatever was measured with the old one must go and
    // the renderer takes the texture ahead or makes one); then starts a job
    // when texts wait and none runs.
    bool between_frames(ImGuiContext* ctx);

    // A job runs, its atlas waits to come in, or texts wait for a job.
    bool busy() const {
        return rx_.has_value() || waiting_.has_value() || analysis_ || !texts_.empty() || !sources_.empty() ||
               !typed_.empty();
    }
    // A finished job's atlas waits while its texture and fonts are made,
    // a band a frame.
    bool preparing() const { return waiting_.has_value(); }
    // The last answer taken, without its atlas: for tests and benchmarks.
    const std::optional<Answer>& last() const { return last_; }

private:
    // What a job was given (its texts as a source), to give again to the
    // job that replaces it.
    struct Given {
        std::shared_ptr<const model::Analysis> analysis;
        std::vector<Source> sources;
        CodePoints typed;
    };

    void start();
    // How long since the last step (zero for the first).
    std::chrono::microseconds since_last_step();
    // Takes the waiting atlas in; true when it came.
    bool take_waiting(ImGuiContext* ctx);

    model::RequestFrame request_frame_;
    std::shared_ptr<const theme::FontPlan> plan_;
    CodePoints known_;
    std::shared_ptr<const model::Analysis> analysis_;
    std::vector<std::string> texts_;
    std::vector<Source> sources_;
    CodePoints typed_;
    std::optional<model::OneShot<Answer>::Receiver> rx_;
    Given running_;  // what the job of `rx_` was given
    // A finished job's answer whose atlas waits for its texture, and the
    // rows of it the texture ahead has; none when there is no texture ahead.
    std::optional<Answer> waiting_;
    std::optional<int> rows_ahead_;
    // Its atlas being made into Dear ImGui's form meanwhile.
    std::optional<theme::Coming> coming_;
    std::optional<theme::Coming> spent_;  // holds the atlas it replaced, until the next step
    std::optional<std::chrono::steady_clock::time_point> last_step_;  // of its fonts
    std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);  // the running job's
    std::optional<Answer> last_;
};

}  // namespace glyphs
