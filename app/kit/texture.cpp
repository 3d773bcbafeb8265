/*
 * Implements owning texture handles, the factory that counts them, and an OpenGL 1.1 back end.
 * Factory::make checks the picture's size, asks the virtual create for a name and wraps it in a
 * Texture that points back at the factory. Dropping or overwriting that Texture calls release,
 * which lowers the live count and then calls destroy; the count must be zero when the factory
 * goes. GlFactory::create puts back the 2D binding and the unpack alignment after its upload and
 * deletes the name again on any GL error.
 */
#include "app/kit/texture.h"

#include <GL/gl.h>

#include <cstdlib>
#include <utility>

// Not in every gl.h that stops at 1.1; the value is fixed by the standard.
#ifndef GL_CLAMP_TO_EDGE
#define GL_CLAMP_TO_EDGE 0x812F
#endif

namespace texture {

// The source keeps its size but loses its owner and handle, so its own reset frees nothing.
Texture::Texture(Texture&& o) noexcept
    : owner_(std::exchange(o.owner_, nullptr)),
      handle_(std::exchange(o.handle_, 0)),
      width_(o.width_),
      height_(o.height_) {}

Texture& Texture::operator=(Texture&& o) noexcept {
    if (this != &o) {
        // Frees this texture's own name before taking the other's. The self-check matters: without
        // it a self-move would free the name and then take a zeroed handle from itself.
        reset();
        owner_ = std::exchange(o.owner_, nullptr);
        handle_ = std::exchange(o.handle_, 0);
        width_ = o.width_;
        height_ = o.height_;
    }
    return *this;
}

Texture::~Texture() { reset(); }

// Both an owner and a nonzero handle are required, and both are cleared, so a moved-from or
// already reset texture never releases twice.
void Texture::reset() {
    if (owner_ && handle_ != 0) owner_->release(handle_);
    owner_ = nullptr;
    handle_ = 0;
}

// The GL name travels in Dear ImGui's opaque id, widened through intptr_t to pointer size.
ImTextureID Texture::id() const {
    return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(handle_));
}

Factory::~Factory() {
    // Textures still alive would later call release on a factory that no longer exists.
    if (live_ != 0) std::abort();
}

std::optional<Texture> Factory::make(std::string_view name, std::span<const uint8_t> rgba, uint32_t width,
                                     uint32_t height, const Options& options) {
    uint64_t bytes = 0;
    // width × height cannot overflow 64 bits, so only the × 4 is checked. Example: 1024 × 768
    // needs exactly 3,145,728 bytes. The size is checked before the zero case, so a 0 × N picture
    // must come with an empty span.
    if (__builtin_mul_overflow(uint64_t{width} * height, uint64_t{4}, &bytes) || bytes != rgba.size()) {
        std::abort();
    }
    // Sides of 0 end here, so create never sees an empty picture.
    if (width == 0 || height == 0) return std::nullopt;
    const uint32_t handle = create(name, rgba, width, height, options);
    if (handle == 0) return std::nullopt;
    // Counted only once create has succeeded, so every live texture matches one pending release.
    ++live_;
    return Texture(this, handle, width, height);
}

void Factory::release(uint32_t handle) {
    // A release with nothing live means the counts went wrong.
    if (live_ == 0) std::abort();
    --live_;
    destroy(handle);
}

namespace {

GLint gl_filter(Filter f) { return f == Filter::Linear ? GL_LINEAR : GL_NEAREST; }

// Clears errors left by earlier calls, so the next check sees only ours. A
// lost context keeps reporting; the bound keeps that from looping forever.
void drain_errors() {
    // Each glGetError call reads and clears one error flag, so the empty body is enough to drain
    // them.
    for (int i = 0; i < 32 && glGetError() != GL_NO_ERROR; ++i) {
    }
}

}  // namespace

uint32_t GlFactory::create(std::string_view, std::span<const uint8_t> rgba, uint32_t width, uint32_t height,
                           const Options& options) {
    GLint max_side = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_side);
    // A limit of 0 or less means the query itself failed, and no size is accepted.
    if (max_side <= 0 || width > static_cast<uint32_t>(max_side) || height > static_cast<uint32_t>(max_side)) {
        return 0;
    }
    drain_errors();
    GLint bound = 0;
    // Starts at GL's initial alignment in case the query leaves it unset.
    GLint alignment = 4;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);

    GLuint handle = 0;
    glGenTextures(1, &handle);
    if (handle == 0) return 0;
    glBindTexture(GL_TEXTURE_2D, handle);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, gl_filter(options.magnify));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, gl_filter(options.minify));
    const GLint edge = options.edge == Edge::Clamp ? GL_CLAMP_TO_EDGE : GL_REPEAT;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, edge);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, edge);
    // Rows are read tightly packed, whatever alignment was set before.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, static_cast<GLsizei>(width), static_cast<GLsizei>(height), 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, rgba.data());
    // One check covers every call since drain_errors, because the flags were cleared just before
    // them.
    const bool failed = glGetError() != GL_NO_ERROR;

    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    // The old binding comes back before a failed name is deleted, so nothing is left bound to it.
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    if (failed) {
        glDeleteTextures(1, &handle);
        return 0;
    }
    return handle;
}

void GlFactory::destroy(uint32_t handle) {
    const GLuint name = handle;
    glDeleteTextures(1, &name);
}

}  // namespace texture
