#pragma once
// A texture factory that records instead of calling OpenGL, for headless
// tests: every texture made (name, size, options, pixels), every texture
// freed, and a switch that makes the next ones fail.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/kit/texture.h"

namespace testing_support {

class FakeTextures final : public texture::Factory {
public:
    struct Made {
        std::string name;
        uint32_t width = 0;
        uint32_t height = 0;
        texture::Options options;
        std::vector<uint8_t> rgba;
        uint32_t handle = 0;
    };

    // Every texture made, in order; failed attempts are not listed.
    std::vector<Made> made;
    // The handles freed, in order.
    std::vector<uint32_t> freed;
    // Attempts, made or failed.
    size_t attempts = 0;
    // While true, every texture fails to be made.
    bool fail = false;

    size_t count() const { return made.size(); }

    // The record of the texture a handle names, or null.
    const Made* find(uint32_t handle) const {
        for (const Made& m : made) {
            if (m.handle == handle) return &m;
        }
        return nullptr;
    }

protected:
    uint32_t create(std::string_view name, std::span<const uint8_t> rgba, uint32_t width, uint32_t height,
                    const texture::Options& options) override {
        ++attempts;
        if (fail) return 0;
        made.push_back(Made{std::string(name), width, height, options, {rgba.begin(), rgba.end()}, next_});
        return next_++;
    }
    void destroy(uint32_t handle) override { freed.push_back(handle); }

private:
    // Apart from the font atlas's name in the frame harness (1).
    uint32_t next_ = 100;
};

}  // namespace testing_support
