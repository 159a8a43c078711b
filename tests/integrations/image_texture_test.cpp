// The checks an image passes before any of its bytes go to OpenGL.

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "mosaro/core/errors.hpp"
#include "mosaro/core/value.hpp"
#include "mosaro/integrations/image_texture.hpp"
#include "mosaro/integrations/prismo_scene_view.hpp"
#include "support/fake_texture_backend.hpp"

namespace {

using mosaro::ImageView;
using mosaro::NdArray;

// Builds an array whose bytes are all 7 and whose length is the product of the extents: {2, 5, 4}
// gives 40 bytes. An empty shape keeps the starting value and gives one byte, while a zero extent
// gives none. That is how the case with an extent of INT_MAX + 1 stays free of a huge allocation:
// its second extent is 0.
NdArray bytes_shaped(std::vector<std::size_t> shape) {
    std::size_t n = 1;
    for (std::size_t e : shape) n *= e;
    return NdArray(std::vector<std::uint8_t>(n, 7), std::move(shape));
}

// The message of the error `fn` throws, prefixed with its kind; "ok" when none.
std::string outcome(const std::function<void()>& fn) {
    // Catches the library's own errors and nothing else. Another exception type leaves this
    // function and fails the test instead of being turned into text.
    try {
        fn();
        return "ok";
    } catch (const mosaro::Error& e) {
        return std::string(e.kind()) + ": " + e.what();
    }
}

TEST(NormalizeImage, ShapesGiveSizeAndChannelsOrTheirError) {
    struct Case {
        std::vector<std::size_t> shape;
        std::string want;  // "w h c" or the error
    };
    // Shapes list rows first, while the wanted text lists width first, so {480, 640, 3} becomes
    // "640 480 3". Two extents mean one channel. An image with zero rows is accepted, but an
    // extent beyond INT_MAX is refused even when the array holds no bytes.
    const Case cases[] = {
        {{480, 640, 3}, "640 480 3"},
        {{2, 5}, "5 2 1"},
        {{2, 5, 1}, "5 2 1"},
        {{2, 5, 4}, "5 2 4"},
        {{0, 8}, "8 0 1"},
        {{2, 5, 2}, "ValueError: unsupported channel count: 2"},
        {{2, 5, 0}, "ValueError: unsupported channel count: 0"},
        {{2, 5, 5}, "ValueError: unsupported channel count: 5"},
        {{5}, "ValueError: unsupported image shape: (5,)"},
        {{1, 2, 3, 4}, "ValueError: unsupported image shape: (1, 2, 3, 4)"},
        {{}, "TypeError: image must be an array with a shape of 2 or 3 extents"},
        {{std::size_t{INT_MAX} + 1, 0}, "ValueError: image too large: (2147483648, 0)"},
    };
    for (const Case& c : cases) {
        // The array is declared outside the lambda because the view points into it and does not
        // own the bytes.
        const NdArray image = bytes_shaped(c.shape);
        std::string got;
        const std::string error = outcome([&] {
            const ImageView view = mosaro::normalize_image(image);
            got = std::to_string(view.w) + " " + std::to_string(view.h) + " " + std::to_string(view.c);
            // The same address and the full byte count show that normalizing makes no copy.
            EXPECT_EQ(view.data, image.data<std::uint8_t>().data());
            EXPECT_EQ(view.size, image.nbytes());
        });
        // One column serves both results: the sizes are compared when nothing was thrown, the
        // error text otherwise.
        EXPECT_EQ(error == "ok" ? got : error, c.want) << ::testing::PrintToString(c.shape);
    }
}

TEST(NormalizeImage, OnlyEightBitArraysAreImages) {
    // The shape {2, 3} would be a valid image, which leaves the element type as the reason for the
    // refusal.
    const NdArray floats(std::vector<double>(6, 0.5), {2, 3});
    EXPECT_EQ(outcome([&] { mosaro::normalize_image(floats); }),
              "ValueError: unsupported image dtype: float64 (8-bit values needed)");
    EXPECT_EQ(outcome([] { mosaro::normalize_image(mosaro::Value("picture.png")); }),
              "TypeError: image must be an array with a shape of 2 or 3 extents, not str");
    EXPECT_EQ(outcome([] {
                  mosaro::normalize_image(mosaro::Value(mosaro::make_array<std::uint8_t>({1, 2}, {1, 2})));
              }),
              "ok");
}

TEST(CheckImage, ABufferMustHoldExactlyWhatItsShapeClaims) {
    // 24 bytes are exactly 2 * 4 * 3, the shape that the cases below vary.
    const std::vector<std::uint8_t> bytes(24, 1);
    struct Case {
        ImageView view;
        std::string want;
    };
    // A view lists data, size, h, w and c. A null pointer counts as 0 bytes whatever size says,
    // which is fine just when the shape needs none. Shape and channels are judged apart from the
    // size: 2 * 6 * 2 is 24 and matches the buffer, yet two channels are refused. The largest case
    // needs 18446744056529682436 bytes, slightly below 2^64, so a 64-bit size_t still holds it.
    const Case cases[] = {
        {{bytes.data(), 24, 2, 4, 3}, "ok"},
        {{bytes.data(), 6, 2, 3, 1}, "ok"},  // rows of 3 bytes: no padding expected
        {{nullptr, 0, 0, 5, 4}, "ok"},
        {{bytes.data(), 23, 2, 4, 3}, "ValueError: image data holds 23 bytes, its shape (2, 4, 3) needs 24"},
        {{bytes.data(), 24, 2, 4, 4}, "ValueError: image data holds 24 bytes, its shape (2, 4, 4) needs 32"},
        {{nullptr, 24, 2, 4, 3}, "ValueError: image data holds 0 bytes, its shape (2, 4, 3) needs 24"},
        {{bytes.data(), 24, -2, 4, 3}, "ValueError: unsupported image shape: (-2, 4, 3)"},
        {{bytes.data(), 24, 2, -4, 3}, "ValueError: unsupported image shape: (2, -4, 3)"},
        {{bytes.data(), 24, 2, 4, -3}, "ValueError: unsupported channel count: -3"},
        {{bytes.data(), 24, 2, 6, 2}, "ValueError: unsupported channel count: 2"},
        // h * w * c is counted in size_t: an int product would wrap around.
        {{bytes.data(), 0, INT_MAX, INT_MAX, 4},
         "ValueError: image data holds 0 bytes, its shape (2147483647, 2147483647, 4) needs 18446744056529682436"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(outcome([&] { mosaro::check_image(c.view); }), c.want)
            << c.view.h << "x" << c.view.w << "x" << c.view.c << " in " << c.view.size;
}

TEST(CheckImage, UploadsRefuseBadImagesBeforeTouchingOpenGL) {
    // No OpenGL context exists here: reaching OpenGL would crash or record an error.
    const std::vector<std::uint8_t> bytes(5, 1);
    // The shape needs 2 * 3 * 1 = 6 bytes and the buffer has 5.
    EXPECT_THROW(mosaro::upload_image(1, ImageView{bytes.data(), 5, 2, 3, 1}), mosaro::ValueError);
    EXPECT_THROW(mosaro::upload_image(1, bytes_shaped({2, 5, 2})), mosaro::ValueError);
    // Here the image itself is fine, as 1 * 5 * 1 matches the 5 bytes. The refusal is about
    // texture 0, which in OpenGL means that no texture is bound.
    EXPECT_THROW(mosaro::upload_image(0, ImageView{bytes.data(), 5, 1, 5, 1}), mosaro::ValueError);

    mosaro::testing::FakeTextureBackend backend;
    // The fake backend has to apply the same check before it records a load, so that tests using
    // it refuse the same image.
    EXPECT_THROW(backend.load_texture(ImageView{bytes.data(), 5, 2, 3, 1}), mosaro::ValueError);
    EXPECT_TRUE(backend.loads.empty());
}

TEST(SceneView, NothingToDrawOrANonPositiveSizeChangesNothing) {
    // Without OpenGL: each of these must return before making any call.
    struct NeverDrawn final : mosaro::Scene {
        // Fails the test as soon as a refused size is passed on to the scene. The other overrides
        // exist because the class could not be instantiated without them.
        void set_embedded_size(int, int) override { ADD_FAILURE() << "scene touched"; }
        bool has_camera() const override { return false; }
        void set_proj_matrix(double) override {}
        void render_shadows() override {}
        void render_lights() override {}
        void render_items() override {}
    };
    // The view has a scene, so the size is what makes each call below return early.
    mosaro::SceneView view{.scene = std::make_shared<NeverDrawn>()};
    // Covers zero and negative values for the width and for the height separately.
    for (const auto& [w, h] : {std::pair{0, 10}, {10, 0}, {-5, 10}, {10, -1}}) {
        mosaro::ensure_scene_fbo(view, w, h);
        EXPECT_FALSE(view.fbo);
        EXPECT_FALSE(view.texture_id);
        EXPECT_EQ(view.size, (mosaro::FramebufferSize{0, 0}));
    }
    mosaro::render_scene_to_fbo(view);  // no framebuffer
    // This view lacks both scene and framebuffer, whereas the one above has a scene and still no
    // framebuffer after the refused sizes.
    mosaro::SceneView empty;
    mosaro::render_scene_to_fbo(empty);  // no scene, no framebuffer
}

}  // namespace
