#include "app/kit/png_codec.h"

#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>

// libpng reports errors by longjmp back to a setjmp. Every function below
// that calls into libpng after a setjmp keeps only plain values in its frame
// (no object with a destructor), and so do the callbacks libpng calls: the
// jump may skip them all without leaking or corrupting anything. Memory that
// outlives a call is owned by the callers, outside the jump's reach.

namespace png_codec {

namespace {

// The first error libpng reported, kept for the encoder's error text.
struct Failure {
    char text[200];
};

void on_error(png_structp png, png_const_charp message) {
    auto* failure = static_cast<Failure*>(png_get_error_ptr(png));
    if (failure) {
        std::strncpy(failure->text, message ? message : "PNG error", sizeof failure->text - 1);
        failure->text[sizeof failure->text - 1] = '\0';
    }
    png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

// ---- reading ----

struct Source {
    const uint8_t* data;
    size_t size;
    size_t at;
};

void read_from(png_structp png, png_bytep out, size_t n) {
    auto* source = static_cast<Source*>(png_get_io_ptr(png));
    if (n > source->size - source->at) png_error(png, "the file ends early");
    std::memcpy(out, source->data + source->at, n);
    source->at += n;
}

// Owns libpng's reading state.
class Reader {
public:
    Reader() {
        png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, &failure_, on_error, on_warning);
        if (png_) info_ = png_create_info_struct(png_);
    }
    ~Reader() { png_destroy_read_struct(png_ ? &png_ : nullptr, info_ ? &info_ : nullptr, nullptr); }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    png_structp png() const { return png_; }
    png_infop info() const { return info_; }
    bool ready() const { return png_ && info_; }

private:
    Failure failure_{};
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
};

struct Layout {
    uint32_t width;
    uint32_t height;
    int passes;
    size_t row_bytes;
    int channels;
    int bit_depth;
};

// Reads everything up to the pixels and sets the transformations that turn
// any PNG into 8-bit RGBA.
bool read_layout(png_structp png, png_infop info, Source* source, Layout* out) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_read_fn(png, source, read_from);
    png_read_info(png, info);
    png_set_expand(png);  // palettes, grey below 8 bits, transparency chunks
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);  // only where there is none
    out->passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    out->width = png_get_image_width(png, info);
    out->height = png_get_image_height(png, info);
    out->row_bytes = png_get_rowbytes(png, info);
    out->channels = png_get_channels(png, info);
    out->bit_depth = png_get_bit_depth(png, info);
    return true;
}

// Reads every pass of every row into `pixels`, one row of 4 × width bytes
// after the other; an interlaced pass fills in only its own pixels.
bool read_pixels(png_structp png, const Layout* layout, uint8_t* pixels) {
    if (setjmp(png_jmpbuf(png))) return false;
    const size_t stride = size_t{layout->width} * 4;
    for (int pass = 0; pass < layout->passes; ++pass) {
        for (uint32_t y = 0; y < layout->height; ++y) png_read_row(png, pixels + y * stride, nullptr);
    }
    return true;
}

// ---- writing ----

// The bytes written so far, in a plain malloc'd block that the Writer frees:
// growing it inside libpng's call never involves a destructor.
struct Sink {
    uint8_t* data;
    size_t size;
    size_t capacity;
};

void write_to(png_structp png, png_bytep bytes, size_t n) {
    auto* sink = static_cast<Sink*>(png_get_io_ptr(png));
    if (n > sink->capacity - sink->size) {
        size_t want = sink->capacity ? sink->capacity : 64 * 1024;
        while (want - sink->size < n) {
            if (want > SIZE_MAX / 2) png_error(png, "out of memory");
            want *= 2;
        }
        auto* grown = static_cast<uint8_t*>(std::realloc(sink->data, want));
        if (!grown) png_error(png, "out of memory");
        sink->data = grown;
        sink->capacity = want;
    }
    std::memcpy(sink->data + sink->size, bytes, n);
    sink->size += n;
}

void flush_nothing(png_structp) {}

class Writer {
public:
    Writer() {
        png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure_, on_error, on_warning);
        if (png_) info_ = png_create_info_struct(png_);
    }
    ~Writer() {
        png_destroy_write_struct(png_ ? &png_ : nullptr, info_ ? &info_ : nullptr);
        std::free(sink_.data);
    }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    png_structp png() const { return png_; }
    png_infop info() const { return info_; }
    bool ready() const { return png_ && info_; }
    Sink* sink() { return &sink_; }
    const char* error() const { return failure_.text[0] ? failure_.text : "PNG error"; }

private:
    Failure failure_{};
    Sink sink_{};
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
};

bool write_png(png_structp png, png_infop info, Sink* sink, const uint8_t* pixels, uint32_t width,
               uint32_t height, int colour_type, size_t stride) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, sink, write_to, flush_nothing);
    png_set_IHDR(png, info, width, height, 8, colour_type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (uint32_t y = 0; y < height; ++y) png_write_row(png, pixels + y * stride);
    png_write_end(png, nullptr);
    return true;
}

Encoded encode(std::span<const uint8_t> pixels, uint32_t width, uint32_t height, int colour_type,
               size_t channels) {
    uint64_t want = 0;
    if (__builtin_mul_overflow(uint64_t{width} * channels, uint64_t{height}, &want) || want != pixels.size()) {
        return std::unexpected("the pixels are not a " + std::to_string(width) + " × " + std::to_string(height) +
                               " picture");
    }
    Writer w;
    if (!w.ready()) return std::unexpected(std::string("out of memory"));
    if (!write_png(w.png(), w.info(), w.sink(), pixels.data(), width, height, colour_type, width * channels)) {
        return std::unexpected(std::string(w.error()));
    }
    return std::vector<uint8_t>(w.sink()->data, w.sink()->data + w.sink()->size);
}

}  // namespace

std::optional<Image> decode(std::span<const uint8_t> png) {
    Reader r;
    if (!r.ready()) return std::nullopt;
    Source source{png.data(), png.size(), 0};
    Layout layout{};
    if (!read_layout(r.png(), r.info(), &source, &layout)) return std::nullopt;
    // After the transformations every pixel is four 8-bit channels; anything
    // else is a picture the decoder could not expand.
    if (layout.channels != 4 || layout.bit_depth != 8 || layout.width == 0 || layout.height == 0 ||
        layout.row_bytes != size_t{layout.width} * 4) {
        return std::nullopt;
    }
    // PNG sides are below 2^31, so this cannot overflow.
    const uint64_t bytes = uint64_t{layout.width} * layout.height * 4;
    if (bytes > MEMORY_LIMIT) return std::nullopt;

    Image image{layout.width, layout.height, std::vector<uint8_t>(static_cast<size_t>(bytes))};
    if (!read_pixels(r.png(), &layout, image.rgba.data())) return std::nullopt;
    return image;
}

Encoded encode_rgba(std::span<const uint8_t> rgba, uint32_t width, uint32_t height) {
    return encode(rgba, width, height, PNG_COLOR_TYPE_RGB_ALPHA, 4);
}

Encoded encode_rgb(std::span<const uint8_t> rgb, uint32_t width, uint32_t height) {
    return encode(rgb, width, height, PNG_COLOR_TYPE_RGB, 3);
}

}  // namespace png_codec
