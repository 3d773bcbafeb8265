#include "app/kit/glyphs.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>

#include "base/text.h"
#include "base/threads.h"

namespace glyphs {

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

TextureAhead* AHEAD = nullptr;  // UI thread only

bool stopped(const Request& r) { return r.stop && r.stop->load(std::memory_order_relaxed); }

// Of the texture's area, what packed glyphs are taken to fill: the packer
// leaves gaps, and an estimate that passes the texture costs a build.
constexpr double FILL = 0.85;

// Gives each wanted code point to the first lender of that weight that has
// it; the code points some lender took.
CodePoints lend(const theme::FontPlan& plan, size_t weight, const CodePoints& wanted, theme::Grown& grown) {
    const std::vector<theme::FontPlan::Lender>& lenders = plan.lenders[weight];
    std::vector<const raster::Facts*> facts;
    for (const theme::FontPlan::Lender& lender : lenders) {
        facts.push_back(&raster::facts(fonts::map_file(lender.path.c_str()), lender.index));
    }
    auto in = [](const raster::Ranges& ranges, uint32_t c) {
        const auto it = std::upper_bound(ranges.begin(), ranges.end(), std::make_pair(c, UINT32_MAX));
        return it != ranges.begin() && std::prev(it)->second >= c;
    };
    std::vector<CodePoints> given(lenders.size());
    CodePoints taken;
    for (auto [lo, hi] : wanted.ranges()) {
        for (uint32_t c = lo; c <= hi; ++c) {
            for (size_t l = 0; l < lenders.size(); ++l) {
                if (!facts[l]->usable || !in(facts[l]->cover, c)) continue;
                if (!lenders[l].limit.empty() && !in(lenders[l].limit, c)) continue;
                given[l].add(c);
                taken.add(c);
                break;
            }
        }
    }
    std::vector<raster::Ranges>& by_lender = grown.by_lender[weight];
    by_lender.resize(lenders.size());
    for (size_t l = 0; l < lenders.size(); ++l) {
        if (given[l].empty()) continue;
        CodePoints all;
        all.add(by_lender[l]);
        all.add(given[l]);
        by_lender[l] = all.ranges();
    }
    return taken;
}

// The grown atlas for these sizes, if it fits.
std::optional<theme::Made> build(const Request& r, const theme::Grown& grown, bool& was_stopped) {
    const double budget = FILL * static_cast<double>(r.max_side) * static_cast<double>(r.max_side);
    if (static_cast<double>(r.plan->start_area + theme::grown_area(*r.plan, grown)) > budget) return std::nullopt;
    theme::Made made;
    made.plan = r.plan;
    made.grown = grown;
    made.recipe = theme::recipe(*r.plan, grown);
    made.recipe.max_side = r.max_side;
    raster::Failure why{};
    std::optional<raster::Sheet> sheet = raster::build(made.recipe, r.sheet.get(), r.stop.get(), &why);
    if (!sheet) {
        was_stopped = why == raster::Failure::Stopped;
        return std::nullopt;
    }
    if (r.allocator.alloc) {
        made.pixels = theme::ImGuiBlock(r.allocator, sheet->pixels.size());
        if (made.pixels.data()) std::memcpy(made.pixels.data(), sheet->pixels.data(), sheet->pixels.size());
    }
    made.sheet = std::make_shared<const raster::Sheet>(std::move(*sheet));
    return made;
}

}  // namespace

// ---- CodePoints -----------------------------------------------------------

void CodePoints::add_text(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        const auto byte = static_cast<unsigned char>(s[i]);
        if (byte < 0x80) {
            ++i;
            continue;  // ASCII, which every face has
        }
        const char32_t c = text::next_code_point(s, i);
        add(c <= 0xFFFF ? c : 0xFFFD);
    }
}

void CodePoints::add(uint32_t c) {
    if (c <= 0xFFFF) bits_[c >> 6] |= uint64_t{1} << (c & 63);
}

void CodePoints::add(const CodePoints& other) {
    for (size_t i = 0; i < bits_.size(); ++i) bits_[i] |= other.bits_[i];
}

void CodePoints::add(const raster::Ranges& ranges) {
    for (auto [lo, hi] : ranges) {
        for (uint32_t c = lo; c <= std::min<uint32_t>(hi, 0xFFFF); ++c) add(c);
    }
}

void CodePoints::remove(const CodePoints& other) {
    for (size_t i = 0; i < bits_.size(); ++i) bits_[i] &= ~other.bits_[i];
}

bool CodePoints::has(uint32_t c) const { return c <= 0xFFFF && (bits_[c >> 6] >> (c & 63) & 1) != 0; }

bool CodePoints::empty() const {
    return std::all_of(bits_.begin(), bits_.end(), [](uint64_t w) { return w == 0; });
}

size_t CodePoints::size() const {
    size_t n = 0;
    for (uint64_t w : bits_) n += static_cast<size_t>(std::popcount(w));
    return n;
}

raster::Ranges CodePoints::ranges() const {
    raster::Ranges out;
    for (uint32_t c = 0; c <= 0xFFFF; ++c) {
        if (!has(c)) continue;
        if (!out.empty() && out.back().second + 1 == c) {
            out.back().second = c;
        } else {
            out.emplace_back(c, c);
        }
    }
    return out;
}

// ---- The job ----------------------------------------------------------------

Answer grow(Request r) {
    Answer a;
    a.plan = r.plan;
    const Clock::time_point t0 = Clock::now();
    CodePoints seen = r.typed;
    if (r.analysis) {
        const Tree& tree = r.analysis->tree;
        for (uint32_t i = 0; i < tree.size(); ++i) {
            if ((i & 0xFFFF) == 0 && stopped(r)) return a;
            seen.add_text(tree.name(i));
        }
    }
    for (const std::string& t : r.texts) seen.add_text(t);
    static const std::atomic<bool> NEVER{false};
    for (const Source& source : r.sources) {
        if (stopped(r)) return a;
        source([&](std::string_view t) { seen.add_text(t); }, r.stop ? *r.stop : NEVER);
    }
    if (stopped(r)) return a;
    seen.remove(r.known);
    a.looked_at = seen;
    a.gather_seconds = seconds_since(t0);
    if (seen.empty() || !r.plan) return a;

    // What the start faces draw in every name pair needs no lender.
    CodePoints start;
    start.add(r.plan->start);
    seen.remove(start);
    if (seen.empty()) return a;

    const Clock::time_point t1 = Clock::now();
    theme::Grown grown = r.grown;
    CodePoints drawable = lend(*r.plan, 0, seen, grown);
    drawable.add(lend(*r.plan, 1, seen, grown));
    if (drawable.empty()) return a;

    // Every size first, then fewer, never back to more than the atlas in use
    // already gave up.
    bool was_stopped = false;
    for (auto sizes = static_cast<int>(r.grown.sizes); sizes <= static_cast<int>(theme::GrownSizes::OneRegular);
         ++sizes) {
        grown.sizes = static_cast<theme::GrownSizes>(sizes);
        a.atlas = build(r, grown, was_stopped);
        if (a.atlas || was_stopped) break;
    }
    if (!a.atlas && !was_stopped) {
        // Not even one size of each: as many of the new ones as fit, in code
        // point order; the rest stay U+FFFD.
        std::vector<uint32_t> fresh;
        for (auto [lo, hi] : drawable.ranges()) {
            for (uint32_t c = lo; c <= hi; ++c) fresh.push_back(c);
        }
        auto first = [&](size_t n) {
            CodePoints kept;
            for (size_t i = 0; i < n; ++i) kept.add(fresh[i]);
            theme::Grown fewer = r.grown;
            fewer.sizes = theme::GrownSizes::OneRegular;
            lend(*r.plan, 0, kept, fewer);
            lend(*r.plan, 1, kept, fewer);
            return fewer;
        };
        // The most the estimate lets in, then less while the packer
        // disagrees.
        const double budget = FILL * static_cast<double>(r.max_side) * static_cast<double>(r.max_side);
        size_t lo = 0, hi = fresh.size();
        while (lo < hi) {
            const size_t mid = (lo + hi + 1) / 2;
            const double area = static_cast<double>(r.plan->start_area + theme::grown_area(*r.plan, first(mid)));
            if (area <= budget) {
                lo = mid;
            } else {
                hi = mid - 1;
            }
        }
        for (size_t keep = lo;; keep = keep * 9 / 10) {
            a.atlas = build(r, first(keep), was_stopped);
            if (a.atlas || was_stopped || keep == 0) {
                for (size_t i = keep; i < fresh.size(); ++i) a.dropped.add(fresh[i]);
                break;
            }
        }
    }
    if (was_stopped) a.atlas.reset();
    a.render_seconds = seconds_since(t1);
    return a;
}

// ---- The UI thread's side ---------------------------------------------------

void set_texture_ahead(TextureAhead* ahead) { AHEAD = ahead; }

Growth::Growth(model::RequestFrame request_frame) : request_frame_(std::move(request_frame)) {}

Growth::~Growth() {
    stop_->store(true);
    if (rows_ahead_ && AHEAD) AHEAD->drop();
}

void Growth::notice(std::shared_ptr<const model::Analysis> analysis) {
    analysis_ = std::move(analysis);
    if (!analysis_) return;
    if (!rx_) {
        if (!waiting_ && plan_) start();
        return;
    }
    // The running job's answer would come first and the names only with the
    // job after it: it stops, and the next job reads what it had (but an
    // older analysis, whose names no longer show) as well.
    stop_->store(true);
    rx_.reset();
    Given was = std::move(running_);
    running_ = Given{};
    was.sources.insert(was.sources.end(), std::make_move_iterator(sources_.begin()),
                       std::make_move_iterator(sources_.end()));
    sources_ = std::move(was.sources);
    typed_.add(was.typed);
    // Started at once rather than before the next frame: on a busy machine
    // frames come slowly.
    if (!waiting_ && plan_) start();
}

void Growth::notice(std::vector<std::string> texts) {
    for (std::string& t : texts) texts_.push_back(std::move(t));
}

void Growth::notice(Source source) {
    if (source) sources_.push_back(std::move(source));
}

void Growth::notice_text(std::string_view text) {
    CodePoints c;
    c.add_text(text);
    c.remove(known_);
    typed_.add(c);
}

bool Growth::between_frames(ImGuiContext* ctx) {
    spent_.reset();
    const theme::Made& made = theme::made();
    if (made.plan != plan_) {
        // Another install: what was looked at was looked at for other fonts.
        plan_ = made.plan;
        known_ = CodePoints{};
        if (waiting_) {
            if (rows_ahead_ && AHEAD) AHEAD->drop();
            waiting_.reset();
            rows_ahead_.reset();
            coming_.reset();
        }
    }
    bool adopted = false;
    if (waiting_) {
        const raster::Sheet& sheet = coming_ ? coming_->sheet() : *waiting_->atlas->sheet;
        const bool rows_sent = !rows_ahead_ || *rows_ahead_ >= sheet.height;
        const bool rows_done = !rows_ahead_ || (rows_sent && (!AHEAD || AHEAD->ready()));
        if (rows_done && (!coming_ || coming_->whole())) {
            adopted = take_waiting(ctx);
        } else if (!AHEAD) {
            rows_ahead_.reset();  // the window is gone: no texture ahead to wait for
            adopted = take_waiting(ctx);
        } else {
            // One band and some fonts this frame, the next ones the next;
            // once every band is sent, frames until the renderer has them.
            const std::chrono::microseconds since = since_last_step();
            const double scale = step_scale(since);
            if (coming_) coming_->step(fill_time(since));
            if (!rows_sent) {
                const auto bytes = static_cast<size_t>(static_cast<double>(BAND_BYTES) * scale);
                const int band = static_cast<int>(std::max<size_t>(1, bytes / static_cast<size_t>(sheet.width)));
                const int rows = std::min(band, sheet.height - *rows_ahead_);
                AHEAD->put(0, *rows_ahead_, sheet.width, rows,
                           sheet.pixels.data() + static_cast<size_t>(*rows_ahead_) * static_cast<size_t>(sheet.width),
                           static_cast<size_t>(sheet.width));
                *rows_ahead_ += rows;
            }
            request_frame_(0);
        }
    } else if (rx_) {
        if (std::optional<Answer> a = rx_->try_recv()) {
            rx_.reset();
            running_ = Given{};
            if (a->plan == plan_ && a->atlas) {
                // The texture first, while the old atlas draws.
                waiting_ = std::move(a);
                const raster::Sheet& sheet = *waiting_->atlas->sheet;
                if (AHEAD && AHEAD->begin(sheet.width, sheet.height)) {
                    rows_ahead_ = 0;
                    // This frame counts as the first step: the next one's
                    // band is sized by the time between them.
                    last_step_ = Clock::now();
                    coming_.emplace(ctx, std::move(*waiting_->atlas));
                    // The memory of its fonts is written ahead from now
                    // rather than from the next frame.
                    coming_->write_ahead();
                    request_frame_(0);
                } else {
                    adopted = take_waiting(ctx);
                }
            } else {
                if (a->plan == plan_) known_.add(a->looked_at);
                a->atlas.reset();
                last_ = std::move(a);
            }
        } else if (rx_->closed()) {
            rx_.reset();
            running_ = Given{};
        }
    }
    if (!rx_ && !waiting_ && plan_ && (analysis_ || !texts_.empty() || !sources_.empty() || !typed_.empty())) start();
    return adopted;
}

std::chrono::microseconds Growth::since_last_step() {
    const Clock::time_point now = Clock::now();
    const auto since =
        last_step_ ? std::chrono::duration_cast<std::chrono::microseconds>(now - *last_step_) : std::chrono::microseconds{0};
    last_step_ = now;
    return since;
}

double step_scale(std::chrono::microseconds since_last_step) {
    const double since = std::chrono::duration<double>(since_last_step).count();
    return std::clamp(since / std::chrono::duration<double>(SLOW_FRAMES).count(), 1.0, 8.0);
}

std::chrono::microseconds fill_time(std::chrono::microseconds since_last_step) {
    const double since = std::chrono::duration<double>(since_last_step).count();
    const double slow = std::max(1.0, since / std::chrono::duration<double>(SLOW_FRAMES).count());
    const double times = slow <= 2 ? slow : slow * slow / 2;
    return std::chrono::duration_cast<std::chrono::microseconds>(BAND_TIME * std::min(32.0, times));
}

bool Growth::take_waiting(ImGuiContext* ctx) {
    Answer a = std::move(*waiting_);
    waiting_.reset();
    const bool ahead = rows_ahead_.has_value() && AHEAD;
    rows_ahead_.reset();
    bool adopted = false;
    if (coming_) {
        adopted = theme::adopt(ctx, *coming_);
        // The old atlas, freed between the next two frames rather than in
        // the frame that already takes the new one in.
        if (adopted) spent_.emplace(std::move(*coming_));
        coming_.reset();
    } else {
        adopted = theme::adopt(ctx, std::move(*a.atlas));
    }
    // An atlas that could not come in leaves its characters to be looked at
    // again when they turn up next.
    if (adopted) known_.add(a.looked_at);
    if (ahead && adopted) {
        // Dear ImGui draws its own pictures (the white pixel, the mouse
        // cursors, the thick lines) into the atlas as it takes it in: they
        // go into the texture ahead too, which then holds the atlas whole.
        ImGuiContext* previous = ImGui::GetCurrentContext();
        ImGui::SetCurrentContext(ctx);
        const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
        const auto stride = static_cast<size_t>(atlas.TexWidth);
        for (const ImFontAtlasCustomRect& r : atlas.CustomRects) {
            if (!r.IsPacked() || r.Width == 0 || r.Height == 0) continue;
            AHEAD->put(r.X, r.Y, r.Width, r.Height, atlas.TexPixelsAlpha8 + r.Y * stride + r.X, stride);
        }
        ImGui::SetCurrentContext(previous);
    } else if (ahead) {
        AHEAD->drop();
    }
    a.atlas.reset();
    last_ = std::move(a);
    return adopted;
}

void Growth::start() {
    const theme::Made& made = theme::made();
    Request r;
    r.plan = made.plan;
    r.sheet = made.sheet;
    r.grown = made.grown;
    r.known = known_;
    stop_ = std::make_shared<std::atomic<bool>>(false);
    if (!texts_.empty()) {
        // Shared with the job rather than copied, should it be replaced.
        auto texts = std::make_shared<const std::vector<std::string>>(std::move(texts_));
        texts_.clear();
        sources_.push_back([texts](const std::function<void(std::string_view)>& text, const std::atomic<bool>&) {
            for (const std::string& t : *texts) text(t);
        });
    }
    r.analysis = analysis_;
    r.sources = sources_;
    r.typed = typed_;
    r.stop = stop_;
    r.allocator = theme::Allocator::current();
    running_ = Given{std::move(analysis_), std::move(sources_), typed_};
    analysis_.reset();
    sources_.clear();
    typed_ = CodePoints{};
    rx_.emplace(model::start_job<Answer>(
        [r = std::move(r)]() mutable {
            // Lowered, so that the renderer's threads win a core from it;
            // nothing blocks on it.
            threads::lower();
            return grow(std::move(r));
        },
        request_frame_));
}

}  // namespace glyphs
