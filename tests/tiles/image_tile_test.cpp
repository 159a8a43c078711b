// The image tile: props, fitting the image into the tile, mouse events in
// image coordinates, uploads handed over from any thread, failed uploads, and
// the texture released with the component.

#include "mosaro/tiles/image_tile.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <imgui_internal.h>

#include "mosaro/core/errors.hpp"
#include "mosaro/integrations/image_texture.hpp"
#include "mosaro/ui/texture.hpp"
#include "support/gui_harness.hpp"
#include "tiles/tile_rig.hpp"

using namespace mosaro;
using mosaro::testing::GuiHarness;
using mosaro::testing::object_value;
using mosaro::testing::spec_with;
using mosaro::testing::TileRig;

namespace {

// Textures without OpenGL: ids from 100 on, images checked as the real upload checks them.
class FakeUploader final : public ImageUploader {
public:
    // A nonzero id is handed back as it is, and 0 takes the next free one, so the first texture
    // made here is 100. The id asked for is noted either way.
    unsigned ensure_texture(unsigned texture_id) override {
        ensured.push_back(texture_id);
        return texture_id != 0 ? texture_id : next_id++;
    }
    std::pair<int, int> upload(unsigned texture_id, const Value& image) override {
        // Both checks come before the note in `uploads`, so an image that is refused by an
        // exception never counts as an upload. The tests on failed images rely on this.
        const ImageView view = normalize_image(image);
        check_image(view);
        uploads.push_back(texture_id);
        return {view.w, view.h};
    }
    // Only notes the id, so a test can tell which texture was given up and how often.
    void release(unsigned texture_id) noexcept override { released.push_back(texture_id); }

    unsigned next_id = 100;
    std::vector<unsigned> ensured;
    std::vector<unsigned> uploads;
    std::vector<unsigned> released;
};

// An image of `h` rows and `w` columns with every byte 128. Height comes first here but width
// first in ImageSize: image(48, 64) ends up as ImageSize{64, 48}. Passing 2 for `c` makes an image
// that the upload refuses.
Value image(int h, int w, int c = 3) {
    return Value(make_array(std::vector<std::uint8_t>(static_cast<std::size_t>(h * w * c), 128),
                            {static_cast<std::size_t>(h), static_cast<std::size_t>(w), static_cast<std::size_t>(c)}));
}

// The screen rectangle of the image drawn with `texture` into `list`.
std::optional<ImRect> drawn_image(const ImDrawList* list, unsigned texture) {
    // Goes through the draw commands for the first one that uses this texture and has elements. An
    // index is read at the command's IdxOffset and counts from its VtxOffset, so both must be
    // added to reach the right vertex. The box starts inside out, so the first Add sets all four
    // sides. Without such a command the result is empty.
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
        if (cmd.TextureId != texture_from_gl_id(texture) || cmd.ElemCount == 0) continue;
        ImRect r(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX);
        for (unsigned i = 0; i < cmd.ElemCount; ++i) r.Add(list->VtxBuffer[cmd.VtxOffset + list->IdxBuffer[cmd.IdxOffset + i]].pos);
        return r;
    }
    return std::nullopt;
}

// One image tile in the host window, with every event recorded.
struct ImageRig {
    TileRig rig;
    GuiHarness gui;
    // Passed to the tile on every frame and kept here too, so its lists can still be read after
    // the component is gone.
    std::shared_ptr<FakeUploader> uploader = std::make_shared<FakeUploader>();
    Entity entity = 0;
    // A second owner beside the world. A test that wants the component destroyed must reset this
    // pointer as well as remove the entity.
    std::shared_ptr<ImageTileCmp> cmp;
    // Written by each draw(), so it stays 0, 0 until a first frame has run.
    ImVec2 origin;  // the tile's top left corner on screen
    ImVec2 area{320, 320};
    std::optional<std::string> tile_id = "camera";
    // Copied into the context by draw(), so a change takes effect with the next frame.
    bool blocked = false;
    std::vector<ImageMouseEvent> events;

    // Recording handlers go only under keys that `props` lacks, so a test can bring its own
    // on_press and still have the other four recorded. The handlers and the window callback
    // capture `this`, so a rig must stay where it was constructed.
    explicit ImageRig(Dict props = {}) {
        for (const char* key : {"on_click", "on_double_click", "on_press", "on_release", "on_drag"})
            if (!props.contains(key))
                props.insert_or_assign(key, object_value(ImageMouseHandler([this](const ImageMouseEvent& e) { events.push_back(e); })));
        entity = rig.build(build_image_tile, spec_with("image", std::move(props)));
        cmp = rig.world.try_get<ImageTileCmp>(entity);
        gui.set_ui_in_window([this] { draw(); });
    }

    // The origin is read before the tile is drawn, while the layout cursor still stands at the
    // tile's top left corner.
    void draw() {
        origin = ImGui::GetCursorScreenPos();
        auto ctx = rig.context(entity, area, tile_id);
        ctx.input_blocked = blocked;
        render_image_tile(ctx, uploader);
    }

    // Turns a position inside the tile into a screen position, using the origin of the last frame
    // drawn.
    ImVec2 at(float x, float y) const { return ImVec2(origin.x + x, origin.y + y); }

    // Shortens each event to its kind and button, such as "press 0", so that a whole sequence can
    // be compared at once.
    std::vector<std::string> kinds() const {
        std::vector<std::string> out;
        for (const auto& e : events) out.push_back(e.kind + " " + std::to_string(e.button));
        return out;
    }
};

}  // namespace

TEST(ImageTile, PropsAndDefaults) {
    TileRig rig;
    // Each call builds a new entity and returns its component, so the cases below don't affect one
    // another.
    const auto build = [&](Dict props) { return rig.world.try_get<ImageTileCmp>(rig.build(build_image_tile, spec_with("image", props))); };
    const auto plain = build({});
    EXPECT_FALSE(plain->flip_y) << "the build's default";
    EXPECT_FALSE(plain->texture_id);
    EXPECT_EQ(plain->size, ImageSize{});
    EXPECT_FALSE(plain->has_pending_image());
    EXPECT_FALSE(plain->on_click || plain->on_double_click || plain->on_press || plain->on_release || plain->on_drag);
    EXPECT_TRUE(ImageTileCmp().flip_y) << "the record's default";

    // 0 stands for no texture and leaves the optional empty. Fractions are cut off, not rounded:
    // 5.9 becomes 5. Negative numbers and text are refused with a ValueError.
    EXPECT_FALSE(build({{"texture_id", 0}})->texture_id);
    EXPECT_EQ(build({{"texture_id", 5}})->texture_id, 5u);
    EXPECT_EQ(build({{"texture_id", 5.9}})->texture_id, 5u);
    EXPECT_TRUE(build({{"flip_y", 1}})->flip_y);
    EXPECT_THROW(build({{"texture_id", -1}}), ValueError);
    EXPECT_THROW(build({{"texture_id", "five"}}), ValueError);

    int clicks = 0;
    // A handler of the wrong type is treated more mildly than a wrong texture id: the build
    // succeeds and on_press stays empty.
    const auto wired = build({{"on_click", object_value(ImageMouseHandler([&](const ImageMouseEvent&) { ++clicks; }))},
                              {"on_press", Value("not a handler")}});
    ASSERT_TRUE(wired->on_click);
    wired->on_click(ImageMouseEvent{});
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(wired->on_press);
}

TEST(ImageTile, FitsTheImageIntoTheAreaCentred) {
    struct Case {
        ImageSize image;
        ImVec2 area;
        ImVec2 size;
        ImVec2 offset;
    };
    // The scale is the smaller of the two side ratios, and the space left over is halved. For
    // 640x480 in 320x320 that is min(0.5, 0.667) = 0.5, giving 320x240 with 80 left over, so 40
    // above. Small images grow as well: 200x100 in 400x400 is doubled. An area of 0 or less still
    // gives an image of 1x1 at the corner.
    for (const Case& c : {Case{{640, 480}, {320, 320}, {320, 240}, {0, 40}}, Case{{200, 100}, {400, 400}, {400, 200}, {0, 100}},
                          Case{{400, 100}, {200, 200}, {200, 50}, {0, 75}}, Case{{100, 50}, {0, 0}, {1, 1}, {0, 0}},
                          Case{{100, 50}, {-5, -5}, {1, 1}, {0, 0}}}) {
        SCOPED_TRACE(std::to_string(c.image.width) + "x" + std::to_string(c.image.height) + " in " +
                     std::to_string(c.area.x) + "x" + std::to_string(c.area.y));
        ImageRig r;
        r.area = c.area;
        // Texture and size are set directly on the component, so the image is drawn without any
        // upload.
        r.cmp->texture_id = 9;
        r.cmp->size = c.image;
        r.gui.step();
        const auto rect = drawn_image(r.gui.host_draw_list(), 9);
        ASSERT_TRUE(rect);
        EXPECT_FLOAT_EQ(rect->GetWidth(), c.size.x);
        EXPECT_FLOAT_EQ(rect->GetHeight(), c.size.y);
        EXPECT_FLOAT_EQ(rect->Min.x - r.origin.x, c.offset.x);
        EXPECT_FLOAT_EQ(rect->Min.y - r.origin.y, c.offset.y);
    }

    // Without a texture, or with a side of 0, only the background: no image, no events.
    for (const auto& [texture, size] : {std::pair{std::optional<unsigned>(), ImageSize{640, 480}},
                                        std::pair{std::optional<unsigned>(0u), ImageSize{640, 480}},
                                        std::pair{std::optional<unsigned>(9u), ImageSize{0, 480}}}) {
        ImageRig r;
        r.cmp->texture_id = texture;
        r.cmp->size = size;
        r.gui.step();
        EXPECT_FALSE(drawn_image(r.gui.host_draw_list(), 9));
        // A 640x480 image would cover y from 40 to 280 here, so the click would hit it. The
        // missing events come from the missing image, not from a click that went astray.
        r.gui.click(r.at(100, 100));
        EXPECT_TRUE(r.events.empty());
    }
}

TEST(ImageTile, ClicksPressesAndReleasesInImageCoordinates) {
    ImageRig r;
    r.cmp->texture_id = 9;
    r.cmp->size = {640, 480};
    // A first frame sets the origin that at() needs.
    r.gui.step();
    // 80 right of and 60 below the drawn image's corner, which sits 40 down.
    r.gui.click(r.at(80, 100));
    // The click follows the release, and all three events carry the same position.
    ASSERT_EQ(r.kinds(), (std::vector<std::string>{"press 0", "release 0", "click 0"}));
    // The image is drawn 320x240, so u = 80 / 320 and v = 60 / 240, both 0.25. In pixels of the
    // 640x480 image that is 160 and 120. With flip_y off, v counts down from the top edge.
    for (const ImageMouseEvent& e : r.events) {
        EXPECT_EQ(e.tile, "camera");
        EXPECT_DOUBLE_EQ(e.u, 0.25);
        EXPECT_DOUBLE_EQ(e.v, 0.25);
        EXPECT_DOUBLE_EQ(e.x, 160.0);
        EXPECT_DOUBLE_EQ(e.y, 120.0);
    }

    r.events.clear();
    // Buttons carry ImGui's numbers: 1 is right and 2 is middle.
    r.gui.click(r.at(10, 60), ImGuiMouseButton_Right);
    r.gui.click(r.at(10, 60), ImGuiMouseButton_Middle);
    EXPECT_EQ(r.kinds(), (std::vector<std::string>{"press 1", "release 1", "click 1", "press 2", "release 2", "click 2"}));

    r.events.clear();
    r.gui.double_click(r.at(10, 60));
    // The double click is sent before the second press, and the second press still ends in a click
    // of its own. A handler for both kinds therefore sees two clicks and one double click.
    EXPECT_EQ(r.kinds(), (std::vector<std::string>{"press 0", "release 0", "click 0", "double_click 0", "press 0",
                                                   "release 0", "click 0"}));

    // A tile without an id is named by its entity.
    r.events.clear();
    r.tile_id.reset();
    r.gui.click(r.at(10, 60));
    ASSERT_FALSE(r.events.empty());
    EXPECT_EQ(r.events.front().tile, std::to_string(r.entity));
}

TEST(ImageTile, DragsReportTheirPathAndOnlyPressesOverTheImageClick) {
    ImageRig r;
    r.cmp->texture_id = 9;
    r.cmp->size = {640, 480};
    r.gui.step();
    r.gui.drag(r.at(20, 60), r.at(160, 200), 4);
    std::vector<std::string> kinds = r.kinds();
    // Guards the indexing from the end below: the last two events are release and click, so the
    // last drag is third from the end.
    ASSERT_GE(kinds.size(), 4u);
    EXPECT_EQ(kinds.front(), "press 0");
    EXPECT_EQ(kinds[kinds.size() - 2], "release 0");
    // Press and release both happened over the image, which is enough for a click, however far the
    // mouse travelled between them.
    EXPECT_EQ(kinds.back(), "click 0");
    int drags = 0;
    for (const auto& e : r.events)
        if (e.kind == "drag") ++drags;
    EXPECT_GE(drags, 3);
    const ImageMouseEvent& last_drag = r.events[r.events.size() - 3];
    EXPECT_EQ(last_drag.kind, "drag");
    // The drag ends at 160, 200 in the tile: x = 160 / 320 * 640 = 320, and y = (200 - 40) / 240 *
    // 480 = 320.
    EXPECT_NEAR(last_drag.x, 320.0, 1e-9);
    EXPECT_NEAR(last_drag.y, 320.0, 1e-9);

    // Pressed outside the image (above it, in the tile's background), released over it.
    r.events.clear();
    r.gui.drag(r.at(100, 10), r.at(100, 100), 3);
    // The press at y = 10 lies above the image, which starts at 40. Because that press was not the
    // image's, the release over it counts for nothing either. Drag events are not checked here.
    for (const auto& e : r.events) {
        EXPECT_NE(e.kind, "click");
        EXPECT_NE(e.kind, "release");
        EXPECT_NE(e.kind, "press");
    }

    // While the pane manager blocks input nothing is reported, not even later.
    r.events.clear();
    // The button goes down while input is blocked and comes up after the block has ended. The
    // release must not be reported, since its press never was.
    r.blocked = true;
    r.gui.hover(r.at(100, 100));
    r.gui.mouse_down();
    r.gui.step();
    r.blocked = false;
    r.gui.mouse_up();
    r.gui.step();
    EXPECT_TRUE(r.events.empty());
}

TEST(ImageTile, AThrowingHandlerEndsTheFramesEvents) {
    Dict props;
    std::vector<std::string> seen;
    // Given in the props, so the rig keeps this handler and does not put its recorder under
    // on_press.
    props.insert_or_assign("on_press", object_value(ImageMouseHandler([&](const ImageMouseEvent& e) {
                               seen.push_back("press " + std::to_string(e.button));
                               if (e.button == 0) throw std::runtime_error("handler failed");
                           })));
    ImageRig r(std::move(props));
    r.cmp->texture_id = 9;
    r.cmp->size = {640, 480};
    r.gui.hover(r.at(100, 100));
    // Both buttons go down before one step, so both presses belong to the same frame. The left one
    // is handled first, and its exception leaves step() before the right one's turn.
    r.gui.mouse_down(ImGuiMouseButton_Left);
    r.gui.mouse_down(ImGuiMouseButton_Right);
    EXPECT_THROW(r.gui.step(), std::runtime_error);
    EXPECT_EQ(seen, std::vector<std::string>{"press 0"}) << "the right button's press is not sent";
}

TEST(ImageTile, UploadsTheNewestImageIntoOneTextureAndShowsFailures) {
    ImageRig r;
    r.cmp->set_pending_image(image(480, 640));
    r.cmp->set_pending_image(image(48, 64));  // replaces the first before any frame
    EXPECT_TRUE(r.cmp->has_pending_image());
    r.gui.step();
    EXPECT_FALSE(r.cmp->has_pending_image());
    ASSERT_TRUE(r.cmp->texture_id);
    const unsigned texture = *r.cmp->texture_id;
    EXPECT_EQ(r.cmp->size, (ImageSize{64, 48}));
    // One upload for two images handed over: the replaced one never reached the uploader.
    EXPECT_EQ(r.uploader->uploads, std::vector<unsigned>{texture});

    r.cmp->set_pending_image(image(10, 20, 1));
    r.gui.step();
    EXPECT_EQ(*r.cmp->texture_id, texture) << "later images go into the same texture";
    EXPECT_EQ(r.cmp->size, (ImageSize{20, 10}));

    // A bad image: the texture and size stay, the image is dropped, the error is shown, nothing is raised.
    r.cmp->set_pending_image(image(10, 20, 2));
    EXPECT_NO_THROW(r.gui.step());
    EXPECT_FALSE(r.cmp->has_pending_image());
    // The stored text names the error's type as well as its message.
    EXPECT_EQ(r.cmp->error, "ValueError: unsupported channel count: 2");
    EXPECT_EQ(*r.cmp->texture_id, texture);
    EXPECT_EQ(r.cmp->size, (ImageSize{20, 10}));
    // Counted after the failure, so the three further frames must add nothing to it.
    const std::size_t uploads = r.uploader->uploads.size();
    r.gui.step(3);
    EXPECT_EQ(r.uploader->uploads.size(), uploads) << "no retry frame after frame";
    EXPECT_TRUE(drawn_image(r.gui.host_draw_list(), texture)) << "the last good image is still shown";

    r.cmp->set_pending_image(image(4, 4));
    r.gui.step();
    // A good upload clears the error left by the bad one. Nothing was released on the way, because
    // one texture served every image.
    EXPECT_TRUE(r.cmp->error.empty());
    EXPECT_TRUE(r.uploader->released.empty());
}

// The error reads in every theme: it takes the theme's error colour.
TEST(ImageTile, TheErrorTakesTheThemesErrorColour) {
    ImageRig r;
    r.cmp->set_pending_image(image(10, 20, 2));
    // This frame fails the upload and stores the error, which the themed frames below draw again
    // without a new image.
    r.gui.step();
    ASSERT_FALSE(r.cmp->error.empty());
    for (const Theme& theme : {theme_dark(), theme_light(), theme_debug()}) {
        // The theme is applied inside the frame and `applied` lives until draw() has returned, so
        // the tile is drawn under it.
        r.gui.frame_in_window([&] {
            const auto applied = apply_imgui_theme(theme);
            r.draw();
        });
        const ImU32 red = ImGui::GetColorU32(to_imvec4(theme.error_fg));
        const auto& vertices = r.gui.host_draw_list()->VtxBuffer;
        // Vertices carry their own colour, so a single match shows that something was drawn in the
        // error colour.
        EXPECT_TRUE(std::any_of(vertices.begin(), vertices.end(), [&](const ImDrawVert& v) { return v.col == red; }))
            << mosaro::to_string(theme.error_fg);
    }
}

TEST(ImageTile, TheTextureItMadeGoesWithTheComponent) {
    ImageRig own;
    own.cmp->set_pending_image(image(2, 2));
    own.gui.step();
    const unsigned texture = *own.cmp->texture_id;
    // The rig's pointer has to go first, or the component would outlive its removal from the world
    // and release nothing yet.
    own.cmp.reset();
    EXPECT_EQ(own.rig.world.remove(own.entity), 1u);
    EXPECT_EQ(own.uploader->released, std::vector<unsigned>{texture});

    // A texture the application gave stays the application's.
    ImageRig given(Dict{{"texture_id", 77}});
    given.cmp->set_pending_image(image(2, 2));
    given.gui.step();
    // The upload goes into the given texture 77, not into a new one numbered from 100.
    EXPECT_EQ(*given.cmp->texture_id, 77u);
    EXPECT_EQ(given.uploader->uploads, std::vector<unsigned>{77});
    given.cmp.reset();
    given.rig.world.remove(given.entity);
    EXPECT_TRUE(given.uploader->released.empty());
}

TEST(ImageTile, ImagesHandedOverFromAnotherThreadWhileFramesRun) {
    ImageRig r;
    // Atomic because the writer sets it while the frame loop reads it.
    std::atomic<bool> done{false};
    std::thread writer([&] {
        // Every image has another width, so the final size tells which one was taken last.
        for (int i = 1; i <= 100; ++i) r.cmp->set_pending_image(image(1, i));
        done = true;
    });
    while (!done) r.gui.step();
    // The thread uses `r` and `done` by reference, so it must end before they do.
    writer.join();
    // The last image may arrive after the loop's final frame took its own, so one more frame is
    // needed before checking for 100x1.
    r.gui.step();
    EXPECT_EQ(r.cmp->size, (ImageSize{100, 1}));
    EXPECT_FALSE(r.cmp->has_pending_image());
}
