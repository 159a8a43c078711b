#pragma once
// The image tile (kind "image"): one texture, scaled to fit the tile with its
// aspect kept and centred over the theme's tab content colour, with mouse
// events over the drawn image in image coordinates.
//
// Props read by build_image_tile:
//   "flip_y"     truth value; absent: false (the record's own default is true)
//   "texture_id" a number: the OpenGL texture to show (cut toward zero; 0
//                means none); the application keeps owning it
//   "on_click", "on_double_click", "on_press", "on_release", "on_drag"
//                Objects of type ImageMouseHandler (core/blueprint.hpp);
//                other values are ignored
//
// Events (ImageMouseEvent, called on the interface thread while the frame is
// drawn, for buttons 0, 1, 2 in turn): "double_click", "press", then on a
// release "release" and "click", then "drag" on every frame a button drags
// over the image. "release" and "click" come only for a press that started
// over the image; while the pane manager blocks input none are sent. The
// first handler that throws ends the frame's events, and its error leaves
// render_image_tile.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "mosaro/core/blueprint.hpp"
#include "mosaro/core/value.hpp"
#include "mosaro/core/world.hpp"
#include "mosaro/tiles/registry.hpp"

namespace mosaro {

// Where an image tile's pixels go: textures made, filled and released. The
// OpenGL one (gl_image_uploader) works in the current context, on the
// interface thread; tests hand render_image_tile a fake.
class ImageUploader {
public:
    virtual ~ImageUploader() = default;
    // Readies a texture for images: 0 makes a new one. Returns its id.
    virtual unsigned ensure_texture(unsigned texture_id) = 0;
    // Replaces the texture's image with `image` (an image array: see
    // integrations/image_texture.hpp) and returns (width, height). Throws for
    // an image that cannot be uploaded.
    virtual std::pair<int, int> upload(unsigned texture_id, const Value& image) = 0;
    // Releases a texture ensure_texture made.
    virtual void release(unsigned texture_id) noexcept = 0;
};

// The uploader into OpenGL textures (integrations/image_texture).
std::shared_ptr<ImageUploader> gl_image_uploader();

// An image's size in pixels.
struct ImageSize {
    int width = 0;
    int height = 0;
    bool operator==(const ImageSize&) const = default;
};

// The component of an image tile.
//
// Threads. The pending image is the tile's hand-over field: set_pending_image
// may be called from any thread (an application callback on the background
// lane included); the next frame uploads the newest image handed over. Every
// other member belongs to the interface thread.
//
// The texture the tile makes for its images is its own and is released when
// the component goes (World::remove, a new blueprint, shutdown), which must
// happen on the interface thread while the OpenGL context is current. A
// texture given through `texture_id` stays the application's.
class ImageTileCmp {
public:
    ImageTileCmp() = default;
    ~ImageTileCmp();
    ImageTileCmp(const ImageTileCmp&) = delete;
    ImageTileCmp& operator=(const ImageTileCmp&) = delete;

    bool flip_y = true;                   // true: the texture row at v = 1 shows at the top
    std::optional<unsigned> texture_id;   // the texture shown; none or 0: none
    ImageSize size;                       // the image's size; drawn only when both are positive
    std::string error;                    // why the last upload failed ("kind: message"); empty when it worked
    ImageMouseHandler on_click;
    ImageMouseHandler on_double_click;
    ImageMouseHandler on_press;
    ImageMouseHandler on_release;
    ImageMouseHandler on_drag;

    // Any thread: hands an image over for the next frame, replacing one not
    // yet uploaded; none withdraws it.
    void set_pending_image(Value image);
    // Any thread: whether an image waits for upload.
    bool has_pending_image() const;
    // The waiting image (none when there is none), taken out of the slot.
    Value take_pending_image();

private:
    friend void render_image_tile(TileRenderContext& ctx, const std::shared_ptr<ImageUploader>& uploader);

    mutable std::mutex _mutex;
    Value _pending;  // guarded

    // The texture this tile made, and who releases it.
    unsigned _own_texture = 0;
    std::shared_ptr<ImageUploader> _owner;
    // Per mouse button: pressed while the pointer was over the image.
    bool _pressed_here[3] = {false, false, false};
};

// Creates the tile's entity, then its ImageTileCmp from the props (see above),
// and returns the entity.
Entity build_image_tile(TileBuildContext& ctx);

// Uploads a pending image (an upload that fails keeps the texture shown,
// drops the image and shows the error in the tile), fills the tile's area
// with the theme's tab content colour, draws the texture fitted and centred,
// and delivers the mouse events. Nothing is drawn without an ImageTileCmp.
void render_image_tile(TileRenderContext& ctx, const std::shared_ptr<ImageUploader>& uploader);
// The same with gl_image_uploader().
void render_image_tile(TileRenderContext& ctx);

}  // namespace mosaro
