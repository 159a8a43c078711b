#pragma once
// A TextureBackend for headless tests: no OpenGL, every call recorded. Loads
// check the image as the OpenGL backend does (same ValueErrors), copy its
// bytes and hand out ids counting from 1.

#include <cstdint>
#include <map>
#include <vector>

#include "mosaro/platform/texture_backend.hpp"

namespace mosaro::testing {

class FakeTextureBackend final : public platform::TextureBackend {
public:
    struct Texture {
        int w = 0;
        int h = 0;
        int c = 0;
        std::vector<std::uint8_t> bytes;
    };

    using TextureBackend::load_texture;
    unsigned load_texture(const ImageView& image) override {
        check_image(image);
        const unsigned id = _next_id++;
        _live[id] = Texture{.w = image.w,
                            .h = image.h,
                            .c = image.c,
                            .bytes = std::vector<std::uint8_t>(image.data, image.data + image.size)};
        loads.push_back(id);
        return id;
    }
    void unload_texture(unsigned id) override {
        unloads.push_back(id);
        _live.erase(id);
    }

    // Textures loaded and not unloaded, by id.
    const std::map<unsigned, Texture>& live() const { return _live; }

    // Every id handed out, and every id asked to be released (also unknown
    // ones), in call order.
    std::vector<unsigned> loads;
    std::vector<unsigned> unloads;

private:
    unsigned _next_id = 1;
    std::map<unsigned, Texture> _live;
};

}  // namespace mosaro::testing
