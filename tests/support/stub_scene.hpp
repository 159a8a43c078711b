#pragma once
// A scene that draws nothing, for tests that need a Scene object or want to
// watch only its mouse events (derive and override those).

#include "mosaro/integrations/prismo.hpp"

namespace mosaro::testing {

class StubScene : public Scene {
public:
    void set_embedded_size(int, int) override {}
    bool has_camera() const override { return false; }
    void set_proj_matrix(double) override {}
    void render_shadows() override {}
    void render_lights() override {}
    void render_items() override {}
};

}  // namespace mosaro::testing
