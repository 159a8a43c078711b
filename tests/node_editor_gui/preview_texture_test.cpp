// The preview texture cache through a recording texture backend: one upload
// per image object, a new one when the object changes, released entries gone
// at once, pruning by prefix that a failing release does not stop.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "editor_fixture.hpp"

using namespace mosaro;
using editor_test::FlakyTextures;
using editor_test::Gui;
using editor_test::image;

namespace {

// Runs a texture cache through real GUI frames and checks each step from two sides: the loads and
// unloads the backend recorded, and the entries left in the cache. Most tests call show(), which
// renders a value inline under a key and returns the drawn text, then compare running totals.
// Failures are switched on in the backend, to see which entry survives when an upload or a release
// throws. The last test builds its own cache, because it checks what happens when the cache is
// destroyed.
class TextureCacheTest : public ::testing::Test {
protected:
    std::shared_ptr<FlakyTextures> backend = std::make_shared<FlakyTextures>();
    // Members are initialised in declaration order, so backend has to stay above the cache that is
    // built from it.
    PreviewTextureCache cache{backend};
    Gui gui;

    // These lists grow through a whole test and are not reset per frame, so expected sizes are
    // totals. Copy an id out before the next show(), which may reallocate the list.
    const std::vector<unsigned>& loads() const { return backend->fake.loads; }
    const std::vector<unsigned>& unloads() const { return backend->fake.unloads; }

    // One frame showing value under key; the text drawn.
    std::string show(const Value& value, const std::string& key = "k") {
        // A failed preview comes back as drawn text, such as "image preview error: TypeError", so
        // tests compare strings here instead of expecting an exception.
        return gui.frame([&] { render_value_inline(value, cache, key); });
    }
};

}  // namespace

TEST_F(TextureCacheTest, AnImageIsUploadedOnceAndReusedWhileItIsTheSameObject) {
    // Height comes first in the array shape, while the label and the entry put width first: 480
    // rows of 640 pixels read "640x480".
    const ArrayPtr img = image(480, 640, 3);
    EXPECT_EQ(show(Value(img)), "640x480");
    ASSERT_EQ(loads().size(), 1u);
    EXPECT_TRUE(unloads().empty());
    const auto& tex = backend->fake.live().at(loads()[0]);
    EXPECT_EQ(tex.w, 640);
    EXPECT_EQ(tex.h, 480);
    EXPECT_EQ(tex.c, 3);
    EXPECT_EQ(tex.bytes.size(), 640u * 480u * 3u);
    EXPECT_EQ(tex.bytes[5], 5);

    const TextureEntry* entry = cache.find("k");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->tex, loads()[0]);
    EXPECT_EQ(entry->w, 640);
    EXPECT_EQ(entry->h, 480);
    EXPECT_EQ(entry->c, 3);
    EXPECT_EQ(entry->fp, _try_image_spec(Value(img))->fp);
    EXPECT_TRUE(editor_test::draws_texture(gui.h.host_draw_list(), loads()[0]));

    show(Value(img));
    show(Value(img));
    EXPECT_EQ(loads().size(), 1u);
    EXPECT_TRUE(unloads().empty());
}

TEST_F(TextureCacheTest, AnotherObjectUnderTheKeyReplacesTheTextureEvenWithEqualPixels) {
    const ArrayPtr img = image(4, 4, 3);
    show(Value(img));
    const unsigned first = loads().at(0);

    // img still holds the first array, so the copy is a distinct object with the same pixels.
    show(Value(std::make_shared<const NdArray>(*img)));
    EXPECT_EQ(unloads(), std::vector<unsigned>{first});
    ASSERT_EQ(loads().size(), 2u);
    EXPECT_EQ(cache.find("k")->tex, loads()[1]);
    EXPECT_EQ(backend->fake.live().size(), 1u);

    // Another size or channel count is another texture too.
    show(Value(image(4, 4, 4)));
    show(Value(image(4, 4, 1)));
    // Four loads: the first image, its copy, the four-channel one and the one-channel one. Each
    // replacement released its predecessor, so one texture stays live.
    EXPECT_EQ(loads().size(), 4u);
    EXPECT_EQ(backend->fake.live().size(), 1u);
    EXPECT_EQ(cache.find("k")->c, 1);
}

TEST_F(TextureCacheTest, AnEntryWithoutFingerprintOrTextureIsReplaced) {
    const ArrayPtr img = image(2, 2, 3);
    // Loaded straight through the backend, so it counts as the first of the two loads expected
    // below.
    const unsigned foreign = backend->load_texture(*img);
    cache.put("k", TextureEntry{.tex = foreign, .w = 2, .h = 2, .c = 3});
    // tex keeps its default of 0, meaning no texture: replacing this entry uploads without a
    // release, and the unload count stays at 1.
    cache.put("empty", TextureEntry{.w = 1, .h = 1});

    show(Value(img));
    EXPECT_EQ(unloads(), std::vector<unsigned>{foreign});
    EXPECT_EQ(loads().size(), 2u);
    EXPECT_EQ(cache.find("k")->fp, _try_image_spec(Value(img))->fp);

    show(Value(img), "empty");
    EXPECT_EQ(unloads().size(), 1u);
    EXPECT_EQ(loads().size(), 3u);
    EXPECT_NE(cache.find("empty")->tex, 0u);
}

TEST_F(TextureCacheTest, AnImageOfAnotherElementTypeIsRefusedAndTheCacheLeftAlone) {
    const ArrayPtr img = image(2, 2, 3);
    show(Value(img));
    const TextureEntry before = *cache.find("k");

    // 2 x 2 x 3 needs 12 elements. The shape equals the cached image's, so only the element type
    // differs.
    const Value floats(make_array(std::vector<double>(12, 0.5), {2, 2, 3}));
    EXPECT_EQ(show(floats), "image preview error: TypeError");
    EXPECT_EQ(*cache.find("k"), before);
    EXPECT_EQ(loads().size(), 1u);
    EXPECT_TRUE(unloads().empty());
}

// Once the old texture is released its entry is gone, so a failed upload
// leaves nothing that names a released texture; the next frame tries again.
TEST_F(TextureCacheTest, AFailedUploadLeavesNoReleasedTextureBehind) {
    show(Value(image(2, 2, 3)));
    const unsigned first = loads().at(0);

    backend->fail_loads = true;
    // Held in a variable so that the retry shows the very same object; it must still upload, since
    // the failed attempt left no entry.
    const ArrayPtr next = image(2, 2, 3);
    EXPECT_EQ(show(Value(next)), "image preview error: RuntimeError");
    EXPECT_EQ(unloads(), std::vector<unsigned>{first});
    EXPECT_FALSE(cache.contains("k"));

    backend->fail_loads = false;
    EXPECT_EQ(show(Value(next)), "2x2");
    // The failed attempt is not recorded as a load, so the total is the first upload plus the
    // retry.
    EXPECT_EQ(loads().size(), 2u);
    EXPECT_EQ(unloads().size(), 1u);
}

TEST_F(TextureCacheTest, AFailedReleaseKeepsTheOldEntry) {
    show(Value(image(2, 2, 3)));
    const TextureEntry before = *cache.find("k");
    backend->failing_unloads.insert(before.tex);

    EXPECT_EQ(show(Value(image(2, 2, 3))), "image preview error: RuntimeError");
    EXPECT_EQ(*cache.find("k"), before);
    // The release comes before the upload, so when it throws nothing new is loaded and the entry
    // still names a live texture.
    EXPECT_EQ(loads().size(), 1u);
}

// An image with a side of 0 still goes through the texture step; with no
// pixels to show it is shown as text.
TEST_F(TextureCacheTest, AnImageWithoutPixelsIsShownAsText) {
    EXPECT_EQ(show(Value(image(0, 5, 3))), "array(dtype=uint8, shape=(0, 5, 3))");
    EXPECT_EQ(loads().size(), 1u);
    EXPECT_EQ(cache.find("k")->w, 5);
    EXPECT_EQ(cache.find("k")->h, 0);
}

TEST_F(TextureCacheTest, CleanupPrunesUnusedKeysOfAPrefix) {
    for (const char* key : {"hover:a", "hover:b", "preview_out:1:x", "1:x", "12:x"}) show(Value(image(1, 1, 1)), key);
    cache.put("hover:no_texture", TextureEntry{.w = 1});
    ASSERT_EQ(loads().size(), 5u);
    // Dereferences the lookup, so ids must be read before pruning removes their entries.
    const auto tex = [&](const char* key) { return cache.find(key)->tex; };
    const unsigned hover_b = tex("hover:b");
    const unsigned node_1 = tex("1:x");

    cleanup_unused_textures(cache, "hover:", {"hover:a"});
    EXPECT_EQ(unloads(), std::vector<unsigned>{hover_b});
    EXPECT_FALSE(cache.contains("hover:b"));
    EXPECT_FALSE(cache.contains("hover:no_texture"));
    EXPECT_TRUE(cache.contains("hover:a"));
    // Six entries less "hover:b" and the one without a texture, which is dropped with no unload.
    EXPECT_EQ(cache.size(), 4u);

    // The ":" after a node id keeps node 1's prefix off node 12's keys.
    cleanup_unused_textures(cache, "1:", {});
    EXPECT_EQ(unloads().back(), node_1);
    EXPECT_TRUE(cache.contains("12:x"));

    // An empty prefix matches every key and the empty keep list spares none. Five unloads then
    // balance the five uploads.
    cleanup_unused_textures(cache, "", {});
    EXPECT_TRUE(cache.empty());
    EXPECT_TRUE(backend->fake.live().empty());
    EXPECT_EQ(unloads().size(), 5u);
}

TEST_F(TextureCacheTest, AFailingReleaseDoesNotStopThePruningOfTheOthers) {
    for (const char* key : {"hover:a", "hover:b", "hover:c"}) show(Value(image(1, 1, 1)), key);
    const unsigned stuck = cache.find("hover:a")->tex;
    backend->failing_unloads.insert(stuck);

    // The error reaches the caller only after the other keys were tried: "hover:b" and "hover:c"
    // are gone, and the entry that failed stays so a later call can retry it.
    EXPECT_THROW(cleanup_unused_textures(cache, "hover:", {}), RuntimeError);
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_EQ(cache.find("hover:a")->tex, stuck);
    EXPECT_EQ(backend->fake.live().size(), 1u);

    backend->failing_unloads.clear();
    cleanup_unused_textures(cache, "hover:", {});
    EXPECT_TRUE(cache.empty());
}

TEST(PreviewTextureCache, ReleasesWhatItStillHoldsWhenItGoes) {
    const auto backend = std::make_shared<FlakyTextures>();
    Gui gui;
    {
        // The inner block ends the cache's life while backend is still in scope to be inspected.
        PreviewTextureCache cache(backend);
        gui.frame([&] {
            render_value_inline(Value(image(2, 2, 3)), cache, "a");
            render_value_inline(Value(image(2, 2, 4)), cache, "b");
        });
        // Set while the entry can still be looked up; the release that fails is the one made by
        // the cache's destructor, where an escaping exception would end the program.
        backend->failing_unloads.insert(cache.find("a")->tex);
        EXPECT_EQ(backend->fake.live().size(), 2u);
    }
    // "a" could not be released; "b" was, and the failure stayed inside.
    EXPECT_EQ(backend->fake.live().size(), 1u);
}
