/*
 * Loads images as OpenGL textures and records each id in _loaded, so that unloading and the
 * destructor delete only textures loaded here.
 */
#include "mosaro/platform/texture_backend.hpp"

#include "mosaro/platform/gl_objects.hpp"

namespace mosaro::platform {

unsigned TextureBackend::load_texture(const NdArray& image) {
    return load_texture(normalize_image(image));
}

GlTextureBackend::~GlTextureBackend() {
    for (const unsigned id : _loaded) GlTexture{id}.reset();
}

unsigned GlTextureBackend::load_texture(const ImageView& image) {
    check_image(image);  // before a texture name is taken
    check_gl_size("image", image.w, image.h, max_texture_size());
    // The local owner deletes the texture if a later step throws; it lets go only once the id is
    // recorded.
    GlTexture texture(ensure_image_texture(0));
    upload_image(texture.id(), image);
    _loaded.insert(texture.id());
    return texture.release();
}

void GlTextureBackend::unload_texture(unsigned id) {
    if (_loaded.erase(id) > 0) GlTexture{id}.reset();
}

}  // namespace mosaro::platform
