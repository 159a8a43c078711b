// The preview tab and the editor's preview textures: the view toggles, the
// release of cached textures by key prefix, and the tab driven through the
// harness: the chosen output per node, an image through the recording texture
// backend, and its texture released when the node goes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_fixture.hpp"

using namespace mosaro;
using editor_test::draws_texture;
using editor_test::glyphs;
using run_test::Rig;
using run_test::RunProbe;
using editor_test::Tile;

namespace {

class PreviewTextures : public ::testing::Test {
protected:
    std::shared_ptr<mosaro::testing::FakeTextureBackend> textures =
        std::make_shared<mosaro::testing::FakeTextureBackend>();
    Tile tile;
    RunProbe ed{NodeGraphEditor::Fields{.textures = textures}};
    WidgetRenderContext ctx = tile.ctx();

    // A cache holding key -> texture 10, 11, ... in this order.
    std::shared_ptr<PreviewTextureCache> cache_with(const std::vector<std::string>& keys) {
        auto cache = ed._preview_tex_cache(ctx);
        unsigned tex = 10;
        for (const auto& key : keys) cache->put(key, TextureEntry{.tex = tex++});
        return cache;
    }
    std::vector<std::string> keys(const PreviewTextureCache& cache) {
        std::vector<std::string> out;
        for (const auto& [key, entry] : cache.entries()) out.push_back(key);
        return out;
    }
};

// The preview tab of node 3 in a rig whose last run is `outputs` for it.
Rig& with_outputs(Rig& r, Dict outputs) {
    test::GraphBuilder g;
    g.node(3, "pair", {}, {});
    g.node(4, "pair", {}, {});
    r.set_graph(std::move(g.st));
    GraphRunResult rr;
    rr.outputs.set(3, std::move(outputs));
    rr.outputs.set(4, Dict{{"mask", Value(1)}, {"edges", Value(2)}});
    r.ed._store_run_result(r.ctx, std::move(rr));
    r.preview = true;
    r.canvas = false;
    r.select(3);
    return r;
}

// What a text draws: its characters without blanks.
std::string drawn(std::string s) {
    std::erase(s, ' ');
    return s;
}

}  // namespace

TEST_F(PreviewTextures, TogglesAreOnUntilAFalseValueIsStored) {
    EXPECT_TRUE(ed._hover_previews_enabled(ctx));
    EXPECT_TRUE(ed._run_overlay_enabled(ctx));
    EXPECT_FALSE(tile.state->contains(ed._hover_previews_key(ctx)));  // reading writes nothing
    const std::vector<std::pair<Value, bool>> rows = {
        {Value(false), false}, {Value(0), false}, {Value(""), false}, {Value(List{}), false},
        {Value(true), true},   {Value(2), true},  {Value("no"), true},
    };
    for (const auto& [value, on] : rows) {
        tile.state->set(ed._hover_previews_key(ctx), value);
        tile.state->set(ed._run_overlay_key(ctx), value);
        EXPECT_EQ(ed._hover_previews_enabled(ctx), on);
        EXPECT_EQ(ed._run_overlay_enabled(ctx), on);
    }
}

TEST_F(PreviewTextures, CleanUpReleasesByPrefixAndMakesNoCache) {
    ed._cleanup_preview_textures(ctx);
    ed._cleanup_preview_textures(ctx, "1:");
    EXPECT_FALSE(tile.state->contains(ed._preview_textures_key(ctx)));

    const auto cache = cache_with({"1:x", "12:x", "hover:out:1:x", "Hover:x"});
    ed._cleanup_preview_textures(ctx, "1:");
    EXPECT_EQ(textures->unloads, std::vector<unsigned>{10});
    EXPECT_EQ(keys(*cache), (std::vector<std::string>{"12:x", "Hover:x", "hover:out:1:x"}));
    ed._cleanup_preview_textures(ctx, "hover:");
    EXPECT_EQ(keys(*cache), (std::vector<std::string>{"12:x", "Hover:x"}));
    ed._cleanup_preview_textures(ctx);
    EXPECT_TRUE(cache->empty());
    EXPECT_EQ(textures->unloads, (std::vector<unsigned>{10, 12, 11, 13}));
    // The emptied cache stays stored.
    EXPECT_EQ(ed._preview_tex_cache(ctx), cache);
}

TEST(PreviewTab, HintsWithoutASelectionOrOutputs) {
    Rig r;
    with_outputs(r, Dict{});
    auto shows = [&](const std::string& hint) {
        r.frame();
        return glyphs(r.gui.h.host_draw_list()) == "Preview" + drawn(hint);
    };
    r.select(std::nullopt);
    EXPECT_TRUE(shows("Select a node, run the graph, then preview an output."));
    r.select(3);
    EXPECT_TRUE(shows("No outputs (run first, or node has none)."));
    r.select(4);
    r.ed._store_run_result(r.ctx, GraphRunResult{});
    EXPECT_TRUE(shows("No outputs (run first, or node has none)."));
    EXPECT_FALSE(r.stored(r.ed._op_key(r.ctx, "preview_out:4")));
}

TEST(PreviewTab, TheChosenOutputIsRememberedPerNode) {
    Rig r;
    with_outputs(r, Dict{{"b", Value(2)}, {"a", Value(1)}, {"a10", Value(3)}, {"a2", Value(4)}, {"5", Value(5)}});
    const std::string key3 = r.ed._op_key(r.ctx, "preview_out:3");
    EXPECT_EQ(RunProbe::_output_names(r.ed._last_run_outputs(r.ctx)->at(3)),
              (std::vector<std::string>{"5", "a", "a10", "a2", "b"}));

    // Nothing stored: the first name, stored with the combo closed.
    r.frame();
    EXPECT_EQ(*r.stored(key3), Value("5"));
    // A stale choice is put right; a number stands for its text.
    r.tile.state->set(key3, Value("old"));
    r.frame();
    EXPECT_EQ(*r.stored(key3), Value("5"));
    r.tile.state->set(key3, Value(5));
    r.frame();
    EXPECT_EQ(*r.stored(key3), Value("5"));

    // Open the combo, pick "a2": stored at once, previewed in the same frame.
    r.click("5");
    r.frame();
    r.gui.h.click(r.at_in(Rig::COMBO_POPUP, "a2"));
    EXPECT_EQ(*r.stored(key3), Value("a2"));
    r.frame();
    EXPECT_EQ(glyphs(r.gui.h.host_draw_list()), "Preview" "a2" "Output" "Value" "4");

    // Another node keeps its own choice.
    r.select(4);
    r.frame();
    EXPECT_EQ(*r.stored(r.ed._op_key(r.ctx, "preview_out:4")), Value("edges"));
    r.select(3);
    r.frame();
    EXPECT_EQ(*r.stored(key3), Value("a2"));
}

TEST(PreviewTab, OutputNamesShowWholeWithHashes) {
    Rig r;
    with_outputs(r, Dict{{"x##y", Value(1)}, {"%s%n", Value(2)}});
    r.frame();
    EXPECT_EQ(glyphs(r.gui.h.host_draw_list()), "Preview" "%s%n" "Output" "Value" "2");
    r.click("%s%n");
    r.frame();
    // "##" is drawn "# #": shown whole, never read as an id.
    EXPECT_EQ(glyphs(r.gui.h.draw_list(Rig::COMBO_POPUP)), "%s%n" "x##y");
    r.gui.h.click(r.at_in(Rig::COMBO_POPUP, "x# #y"));
    EXPECT_EQ(*r.stored(r.ed._op_key(r.ctx, "preview_out:3")), Value("x##y"));
}

TEST(PreviewTab, AnImageOutputIsShownAndItsTextureReleasedWithItsNode) {
    Rig r;
    with_outputs(r, Dict{{"img", Value(r.picture)}, {"other", Value(7)}});
    const auto cache = r.ed._preview_tex_cache(r.ctx);
    cache->put("3:stale", TextureEntry{.tex = 90});
    cache->put("34:img", TextureEntry{.tex = 91});
    cache->put("hover:out:3:img", TextureEntry{.tex = 92});

    r.frame();
    ASSERT_EQ(r.textures->loads.size(), 1u);
    const unsigned tex = r.textures->loads[0];
    EXPECT_EQ(cache->find("3:img")->tex, tex);
    EXPECT_TRUE(draws_texture(r.gui.h.host_draw_list(), tex));
    // Of node 3, only the texture shown stays.
    EXPECT_EQ(r.textures->unloads, std::vector<unsigned>{90});
    EXPECT_TRUE(cache->contains("34:img"));
    EXPECT_TRUE(cache->contains("hover:out:3:img"));

    // Drawn again from the same texture.
    r.frame();
    EXPECT_EQ(r.textures->loads.size(), 1u);

    // The run tab's outputs table shares the texture.
    r.preview = false;
    r.frame();
    EXPECT_EQ(r.textures->loads.size(), 1u);
    EXPECT_TRUE(draws_texture(r.gui.h.host_draw_list(), tex));
    r.preview = true;

    // The node goes: the graph loses it and, as deleting a node does, its
    // textures are released.
    r.graph().nodes.erase(3);
    r.ed._cleanup_preview_textures(r.ctx, RunProbe::_node_texture_prefix(3));
    EXPECT_EQ(r.textures->unloads, (std::vector<unsigned>{90, tex}));
    EXPECT_FALSE(r.textures->live().contains(tex));
    EXPECT_TRUE(cache->contains("34:img"));
    r.select(std::nullopt);
    r.frame();
    EXPECT_EQ(r.textures->loads.size(), 1u);
}

TEST(PreviewTab, SwitchingOutputsReleasesTheOneShownBefore) {
    Rig r;
    const ArrayPtr second = editor_test::image(2, 2, 4);
    with_outputs(r, Dict{{"a", Value(r.picture)}, {"b", Value(second)}});
    r.frame();
    ASSERT_EQ(r.textures->loads.size(), 1u);
    r.tile.state->set(r.ed._op_key(r.ctx, "preview_out:3"), Value("b"));
    r.frame();
    ASSERT_EQ(r.textures->loads.size(), 2u);
    EXPECT_EQ(r.textures->unloads, std::vector<unsigned>{r.textures->loads[0]});
    EXPECT_EQ(r.textures->live().size(), 1u);
}

TEST(PreviewTab, TexturesGoWithTheEditorsState) {
    Rig r;
    with_outputs(r, Dict{{"img", Value(r.picture)}});
    r.frame();
    ASSERT_EQ(r.textures->live().size(), 1u);
    r.tile.state->clear();  // the tile's state goes: a closed editor, an application shutting down
    EXPECT_TRUE(r.textures->live().empty());
}
