/*
 * Builds image tiles from their spec and draws them frame by frame. Building reads the properties
 * into an ImageTileCmp on a new entity. A new image waits in that component's mutex-guarded slot
 * until the next render takes it, uploads it through an ImageUploader and draws the texture
 * centred and scaled to fit. The same render then turns mouse input over the drawn rectangle into
 * handler calls, so the upload has to come before the drawing and the drawing before the hit test.
 */
#include "mosaro/tiles/image_tile.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <exception>
#include <utility>

#include <imgui.h>

#include "mosaro/core/errors.hpp"
#include "mosaro/core/text.hpp"
#include "mosaro/integrations/image_texture.hpp"
#include "mosaro/platform/gl_objects.hpp"
#include "mosaro/theme.hpp"
#include "mosaro/tiles/tile_support.hpp"
#include "mosaro/ui/texture.hpp"

namespace mosaro {

namespace {

class GlImageUploader final : public ImageUploader {
public:
    unsigned ensure_texture(unsigned texture_id) override { return ensure_image_texture(texture_id); }
    std::pair<int, int> upload(unsigned texture_id, const Value& image) override {
        return upload_image(texture_id, normalize_image(image));
    }
    void release(unsigned texture_id) noexcept override {
        platform::GlTexture owned(texture_id);  // deleted as it goes
    }
};

// max(1, x), with NaN giving 1.
double at_least_one(double x) {
    // A comparison with NaN is false, so NaN takes the second branch; std::max(x, 1.0) would hand
    // it on.
    return x > 1.0 ? x : 1.0;
}

}  // namespace

std::shared_ptr<ImageUploader> gl_image_uploader() {
    static const std::shared_ptr<ImageUploader> uploader = std::make_shared<GlImageUploader>();
    return uploader;
}

// Releases only a texture the tile made itself, through the uploader that made it; a texture_id
// given in the properties is left to its owner.
ImageTileCmp::~ImageTileCmp() {
    if (_own_texture != 0 && _owner) _owner->release(_own_texture);
}

// Replaces an image still waiting, so of several set between two frames only the last is uploaded;
// none empties the slot.
void ImageTileCmp::set_pending_image(Value image) {
    std::lock_guard lock(_mutex);
    _pending = std::move(image);
}

bool ImageTileCmp::has_pending_image() const {
    std::lock_guard lock(_mutex);
    return !_pending.is_none();
}

// Takes and empties in one locked step. The lock is gone before the upload starts, so a slow
// upload does not hold up set_pending_image.
Value ImageTileCmp::take_pending_image() {
    std::lock_guard lock(_mutex);
    return std::exchange(_pending, Value());
}

Entity build_image_tile(TileBuildContext& ctx) {
    const Entity entity = ctx.world.create();
    const Dict& props = ctx.spec.props;
    auto cmp = std::make_shared<ImageTileCmp>();
    const Value* flip = props.get("flip_y");
    cmp->flip_y = flip ? flip->truthy() : false;
    if (const Value* id = props.get("texture_id")) {
        const std::int64_t n = to_int(*id);
        // Checked before the cast to unsigned, which would wrap: -1 would become the largest
        // texture name.
        if (n < 0 || n > std::numeric_limits<unsigned>::max())
            throw ValueError("ImageTile \"texture_id\" is not a texture name: " + std::to_string(n));
        // 0 leaves texture_id unset, and the first upload then makes a texture the tile owns.
        if (n != 0) cmp->texture_id = static_cast<unsigned>(n);
    }
    for (const auto& [key, field] : {std::pair{"on_click", &ImageTileCmp::on_click},
                                     {"on_double_click", &ImageTileCmp::on_double_click},
                                     {"on_press", &ImageTileCmp::on_press},
                                     {"on_release", &ImageTileCmp::on_release},
                                     {"on_drag", &ImageTileCmp::on_drag}}) {
        const Value* v = props.get(key);
        if (!v) continue;
        // A value that holds no ImageMouseHandler leaves the field empty, as a missing key does.
        if (auto handler = v->object_as<ImageMouseHandler>()) (*cmp).*field = *handler;
    }
    ctx.world.add(entity, std::move(cmp));
    return entity;
}

namespace {

// Uploads the image waiting in the slot, if any. A failure keeps the texture
// shown and its size, and is shown in the tile instead of being raised frame
// after frame.
void upload_pending(ImageTileCmp& cmp, const std::shared_ptr<ImageUploader>& uploader, unsigned& own_texture,
                    std::shared_ptr<ImageUploader>& owner) {
    // Taken before the try, so an image that fails is dropped and not tried again next frame.
    const Value image = cmp.take_pending_image();
    if (image.is_none()) return;
    try {
        unsigned id = cmp.texture_id.value_or(0);
        if (id == 0) {
            // The new texture is made before the old one is released: if making it throws, the old
            // one is still owned. Ownership is recorded before the upload, so a failed upload does
            // not lose the new texture.
            id = uploader->ensure_texture(0);
            if (own_texture != 0 && owner) owner->release(own_texture);
            own_texture = id;
            owner = uploader;
        } else {
            id = uploader->ensure_texture(id);
        }
        cmp.texture_id = id;
        const auto [w, h] = uploader->upload(id, image);
        cmp.size = {w, h};
        cmp.error.clear();
    } catch (const std::exception& e) {
        cmp.error = describe(e);
    }
}

}  // namespace

void render_image_tile(TileRenderContext& ctx, const std::shared_ptr<ImageUploader>& uploader) {
    const auto cmp = ctx.world.try_get<ImageTileCmp>(ctx.entity);
    if (!cmp) return;
    const double w = at_least_one(ctx.available.x);
    const double h = at_least_one(ctx.available.y);
    const ImVec2 base = ImGui::GetCursorPos();
    // Runs before the texture and size are read below, so a new image shows in this same frame.
    upload_pending(*cmp, uploader, cmp->_own_texture, cmp->_owner);

    const unsigned tex = cmp->texture_id.value_or(0);
    const ImVec2 uv0 = cmp->flip_y ? ImVec2(0, 1) : ImVec2(0, 0);
    const ImVec2 uv1 = cmp->flip_y ? ImVec2(1, 0) : ImVec2(1, 1);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 corner = ImGui::GetCursorScreenPos();
    const ThemePtr theme = theme_or_default(ctx.theme);
    draw->AddRectFilled(corner, ImVec2(corner.x + static_cast<float>(w), corner.y + static_cast<float>(h)),
                        ImGui::ColorConvertFloat4ToU32(to_imvec4(theme->tab.content_bg)), 0.0f);

    const int iw = cmp->size.width;
    const int ih = cmp->size.height;
    bool hovered = false;
    ImVec2 rect_min;
    ImVec2 rect_max;
    if (iw > 0 && ih > 0 && tex != 0) {
        const double sx = w / iw;
        const double sy = h / ih;
        // The smaller ratio fits the whole image: 400 x 200 in an 800 x 600 tile gives ratios 2
        // and 3, so it is drawn 800 x 400 with 100 pixels free above and below.
        const double scale = sy < sx ? sy : sx;
        const double dw = at_least_one(iw * scale);
        const double dh = at_least_one(ih * scale);
        ImGui::SetCursorPos(ImVec2(base.x + static_cast<float>((w - dw) * 0.5), base.y + static_cast<float>((h - dh) * 0.5)));
        ImGui::Image(texture_from_gl_id(tex), ImVec2(static_cast<float>(dw), static_cast<float>(dh)), uv0, uv1);
        hovered = ImGui::IsItemHovered();
        rect_min = ImGui::GetItemRectMin();
        rect_max = ImGui::GetItemRectMax();
    } else {
        ImGui::Dummy(ImVec2(static_cast<float>(w), static_cast<float>(h)));
    }
    // Moves to the tile's far corner and submits an empty item, so the layout counts the whole
    // tile however small the image; Dear ImGui wants an item after a cursor move that extends the
    // window.
    ImGui::SetCursorPos(ImVec2(base.x + static_cast<float>(w), base.y + static_cast<float>(h)));
    ImGui::Dummy(ImVec2(0.0f, 0.0f));
    if (!cmp->error.empty()) {
        const std::string& e = cmp->error;
        draw->AddText(ImGui::GetFont(), ImGui::GetFontSize(), ImVec2(corner.x + 4.0f, corner.y + 4.0f),
                      ImGui::GetColorU32(error_text_color()), e.data(), e.data() + e.size(),
                      static_cast<float>(w) - 8.0f);
    }

    // A press counts as over the image only when the image was hovered then.
    bool (&pressed_here)[3] = cmp->_pressed_here;
    // Forgets presses while input is blocked, so a release after the block cannot complete an
    // earlier click.
    if (ctx.input_blocked) {
        for (bool& p : pressed_here) p = false;
        return;
    }
    for (int b = 0; b < 3; ++b) {
        // The flag outlives the release frame so the loop below can still read it. A release off
        // the image returns early, and the next frame clears the flag here.
        if (ImGui::IsMouseClicked(b, false)) pressed_here[b] = hovered;
        else if (!ImGui::IsMouseDown(b) && !ImGui::IsMouseReleased(b)) pressed_here[b] = false;
    }
    if (!hovered) return;

    const ImVec2 mouse = ImGui::GetMousePos();
    const double rw = std::max(1e-6, static_cast<double>(rect_max.x) - rect_min.x);
    const double rh = std::max(1e-6, static_cast<double>(rect_max.y) - rect_min.y);
    // With a 400 x 200 image drawn 800 x 400, a mouse 200 right of and 100 below the corner gives
    // u = v = 0.25, posted as pixel (100, 50).
    const double u = (mouse.x - rect_min.x) / rw;
    const double v = (mouse.y - rect_min.y) / rh;
    const std::string tile = tile_name(ctx);
    const auto post = [&](const ImageMouseHandler& handler, const char* kind, int button) {
        if (!handler) return;
        handler(ImageMouseEvent{.tile = tile, .x = iw * u, .y = ih * v, .u = u, .v = v, .button = button, .kind = kind});
    };
    for (int b = 0; b < 3; ++b) {
        // Dear ImGui reports a double click on the second press, so that frame posts double_click
        // and then press.
        if (cmp->on_double_click && ImGui::IsMouseDoubleClicked(b)) post(cmp->on_double_click, "double_click", b);
        if (cmp->on_press && ImGui::IsMouseClicked(b, false)) post(cmp->on_press, "press", b);
        // Needs a press that began on the image: one begun elsewhere and let go here posts neither
        // release nor click.
        if (ImGui::IsMouseReleased(b) && pressed_here[b]) {
            pressed_here[b] = false;
            post(cmp->on_release, "release", b);
            post(cmp->on_click, "click", b);
        }
        // A negative threshold selects Dear ImGui's own drag threshold.
        if (cmp->on_drag && ImGui::IsMouseDragging(b, -1.0f)) post(cmp->on_drag, "drag", b);
    }
}

void render_image_tile(TileRenderContext& ctx) {
    render_image_tile(ctx, gl_image_uploader());
}

}  // namespace mosaro
