#pragma once
// Pictures the GUI draws from memory (application icons, brand logos).
// Dear ImGui has no texture API of its own: a texture is whatever the
// renderer's back end binds, here an OpenGL texture name. A factory makes
// them from straight-alpha RGBA; each comes back as an owning handle that
// frees it when dropped. UI thread only: textures belong to the GL context
// current there, and every handle has to be gone before that context is.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include <imgui.h>

namespace texture {

enum class Filter : uint8_t { Nearest, Linear };
enum class Edge : uint8_t { Repeat, Clamp };

// How a texture is sampled. Textures never have mipmaps: the only minifying
// filters are the two that read the base level alone.
struct Options {
    Filter magnify = Filter::Linear;
    Filter minify = Filter::Linear;
    Edge edge = Edge::Clamp;

    bool operator==(const Options&) const = default;
};

class Factory;

// Owns one texture and frees it when dropped. Move-only; its factory must
// outlive it.
class Texture {
public:
    Texture(Texture&& o) noexcept;
    Texture& operator=(Texture&& o) noexcept;
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;
    ~Texture();

    // What ImDrawList::AddImage takes.
    ImTextureID id() const;
    // The back end's name for it (never 0).
    uint32_t handle() const { return handle_; }
    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }

private:
    friend class Factory;
    Texture(Factory* owner, uint32_t handle, uint32_t width, uint32_t height)
        : owner_(owner), handle_(handle), width_(width), height_(height) {}
    void reset();

    Factory* owner_ = nullptr;
    uint32_t handle_ = 0;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
};

class Factory {
public:
    Factory() = default;
    Factory(const Factory&) = delete;
    Factory& operator=(const Factory&) = delete;
    // Stops the program when a texture it made is still alive: that handle
    // would free a name of a context that may be gone.
    virtual ~Factory();

    // A texture of width × height pixels of straight (not premultiplied)
    // 8-bit RGBA, rows from the top, no padding. `name` says what it shows,
    // for whoever looks at the textures in use. Nothing when it cannot be
    // made: a side of 0 or one past what the back end takes, or a failure of
    // the back end. Pixels that are not exactly width × height × 4 bytes are
    // the caller's bug and stop the program.
    std::optional<Texture> make(std::string_view name, std::span<const uint8_t> rgba, uint32_t width,
                                uint32_t height, const Options& options = {});

    // Textures made and not yet freed.
    size_t live() const { return live_; }

protected:
    // The back end's part: a texture's nonzero name, or 0 when it could not
    // be made. Called with a valid, nonempty picture.
    virtual uint32_t create(std::string_view name, std::span<const uint8_t> rgba, uint32_t width, uint32_t height,
                            const Options& options) = 0;
    virtual void destroy(uint32_t handle) = 0;

private:
    friend class Texture;
    void release(uint32_t handle);

    size_t live_ = 0;
};

// OpenGL textures in the context current on the calling thread, made with
// OpenGL 1.1 calls only, so any context the window gets will do. The
// texture binding and the unpack alignment are left as they were found.
class GlFactory final : public Factory {
protected:
    uint32_t create(std::string_view name, std::span<const uint8_t> rgba, uint32_t width, uint32_t height,
                    const Options& options) override;
    void destroy(uint32_t handle) override;
};

}  // namespace texture
