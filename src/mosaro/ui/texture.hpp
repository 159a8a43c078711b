#pragma once
// OpenGL textures as Dear ImGui textures. With Dear ImGui's OpenGL back end a
// texture id handed to ImGui::Image is the OpenGL texture name itself, so an
// existing texture (an uploaded image, a framebuffer's colour texture) is
// drawn directly, with nothing to create, cache or release on the GUI side.

#include <cstdint>

#include <imgui.h>

namespace mosaro {

// The Dear ImGui texture id that draws OpenGL texture `gl_id`.
inline ImTextureID texture_from_gl_id(unsigned gl_id) {
    return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(gl_id));
}

// What a tile keeps about the texture it shows: the GUI texture id, the
// OpenGL name it stands for and the size it was last shown at.
struct TextureRef {
    ImTextureID tex = nullptr;
    unsigned tex_id = 0;
    int w = 0;
    int h = 0;

    bool operator==(const TextureRef&) const = default;
};

inline TextureRef make_texture_ref(unsigned gl_id, int w, int h) {
    return TextureRef{.tex = texture_from_gl_id(gl_id), .tex_id = gl_id, .w = w, .h = h};
}

}  // namespace mosaro
