#pragma once
// Textures made from pixel bytes and released again, for the caches that show
// images in the GUI (value previews). A texture's id is its OpenGL name and,
// through texture_from_gl_id (ui/texture.hpp), its Dear ImGui texture id.
// The OpenGL implementation runs on the interface thread with the window's
// context current; tests use a recording fake (tests/support/fake_texture_backend.hpp).

#include <set>

#include "mosaro/integrations/image_texture.hpp"

namespace mosaro::platform {

class TextureBackend {
public:
    virtual ~TextureBackend() = default;

    // A new texture holding the image; the id is never 0. Throws ValueError for
    // an image that check_image refuses or (OpenGL) one larger than the
    // context's textures can be (nothing is made then), RuntimeError when the
    // texture cannot be made.
    virtual unsigned load_texture(const ImageView& image) = 0;
    // Releases a texture that load_texture made. 0 and ids it did not make
    // (or already released) are ignored, so a release never touches a texture
    // that belongs to someone else.
    virtual void unload_texture(unsigned id) = 0;

    // load_texture(normalize_image(image)).
    unsigned load_texture(const NdArray& image);
};

// Textures in the current OpenGL context, with the sampling of image textures
// (linear, clamped). Releases the textures still loaded when it goes away.
class GlTextureBackend final : public TextureBackend {
public:
    GlTextureBackend() = default;
    ~GlTextureBackend() override;
    GlTextureBackend(const GlTextureBackend&) = delete;
    GlTextureBackend& operator=(const GlTextureBackend&) = delete;

    using TextureBackend::load_texture;
    unsigned load_texture(const ImageView& image) override;
    void unload_texture(unsigned id) override;

    // Ids loaded and not yet released.
    const std::set<unsigned>& loaded() const { return _loaded; }

private:
    std::set<unsigned> _loaded;
};

}  // namespace mosaro::platform
