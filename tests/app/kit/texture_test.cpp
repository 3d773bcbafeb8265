/*
 * Tests the texture handles a FakeTextures factory hands out. make records each upload's name,
 * size, pixels and sampling options. Moving a handle carries ownership, so each texture is
 * returned to the factory exactly once, from wherever the handle ended up. Zero sizes and a
 * failing back end give an empty optional. A pixel buffer of the wrong length, or a handle left
 * alive past its factory, ends the process.
 */
#include "app/kit/texture.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "tests/support/fake_textures.h"

using testing_support::FakeTextures;

namespace {

// Four bytes a pixel, filled with a position-dependent pattern so a stored copy can be compared
// byte for byte; size_t{width} widens before multiplying, so the product is not taken in 32 bits.
std::vector<uint8_t> pixels(uint32_t width, uint32_t height) {
    std::vector<uint8_t> px(size_t{width} * height * 4);
    for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(i * 5 + 1);
    return px;
}

}  // namespace

TEST(Texture, HandlesOwnTheirTextureAndFreeItOnce) {
    FakeTextures factory;
    const texture::Options nearest{texture::Filter::Nearest, texture::Filter::Linear, texture::Edge::Repeat};
    // No options are passed here, so the defaults apply: linear filtering both ways and clamped
    // edges, as checked below.
    std::optional<texture::Texture> a = factory.make("brand-docker", pixels(3, 2), 3, 2);
    std::optional<texture::Texture> b = factory.make("icon-/x.png", pixels(1, 1), 1, 1, nearest);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(factory.count(), 2u);
    EXPECT_EQ(factory.made[0].name, "brand-docker");
    EXPECT_EQ(factory.made[0].width, 3u);
    EXPECT_EQ(factory.made[0].height, 2u);
    EXPECT_EQ(factory.made[0].rgba, pixels(3, 2));
    EXPECT_EQ(factory.made[0].options, (texture::Options{texture::Filter::Linear, texture::Filter::Linear,
                                                         texture::Edge::Clamp}));
    EXPECT_EQ(factory.made[1].options, nearest);
    // The Dear ImGui id is the factory's numeric handle widened through intptr_t, so draw calls
    // carry the handle unchanged.
    EXPECT_EQ(a->id(), reinterpret_cast<ImTextureID>(static_cast<intptr_t>(factory.made[0].handle)));
    EXPECT_NE(a->handle(), b->handle());
    EXPECT_EQ(factory.live(), 2u);

    // A moved handle frees once, from where it ended up.
    const uint32_t first = a->handle();
    texture::Texture moved = std::move(*a);
    // Destroying the moved-from Texture must free nothing, because its handle now lives in moved.
    a.reset();
    EXPECT_TRUE(factory.freed.empty());
    EXPECT_EQ(moved.handle(), first);
    // Assigning over a handle frees what it held.
    moved = std::move(*b);
    EXPECT_EQ(factory.freed, std::vector<uint32_t>{first});
    b.reset();
    EXPECT_EQ(factory.live(), 1u);
    {
        texture::Texture gone = std::move(moved);
    }
    // Leaving the scope destroyed gone, which held b's texture, so both handles have now been
    // freed once each, in order.
    EXPECT_EQ(factory.freed, (std::vector<uint32_t>{first, factory.made[1].handle}));
    EXPECT_EQ(factory.live(), 0u);
}

TEST(Texture, WhatCannotBeMadeGivesNothing) {
    struct Case {
        const char* name;
        uint32_t width, height;
        bool fail;
        size_t attempts;  // calls that reach the back end
    };
    // attempts counts back-end calls: a zero width or height is refused before the back end is
    // reached.
    const Case cases[] = {
        {"no width", 0, 4, false, 0},
        {"no height", 4, 0, false, 0},
        {"the back end fails", 4, 4, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeTextures factory;
        factory.fail = c.fail;
        EXPECT_FALSE(factory.make("x", pixels(c.width, c.height), c.width, c.height).has_value());
        EXPECT_EQ(factory.attempts, c.attempts);
        EXPECT_EQ(factory.live(), 0u);
    }
}

// pixels(2, 2) holds 16 bytes but a 2 × 3 texture needs 24, so make must stop the program rather
// than read past the buffer.
TEST(TextureDeathTest, BugsStopTheProgram) {
    EXPECT_DEATH(
        {
            FakeTextures factory;
            (void)factory.make("short", pixels(2, 2), 2, 3);
        },
        "");
    // A handle that would outlive its factory (and the context behind it).
    EXPECT_DEATH(
        {
            auto factory = std::make_unique<FakeTextures>();
            std::optional<texture::Texture> t = factory->make("kept", pixels(1, 1), 1, 1);
            factory.reset();
        },
        "");
}
