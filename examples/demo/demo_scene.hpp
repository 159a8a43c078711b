#pragma once
// The demo application's 3-D scene: a lit cube with one colour per face that
// turns slowly; dragging with the left button orbits the camera around it and
// the wheel moves the camera nearer or farther. Made with the application's
// OpenGL context current (OpenGL 3.0 or newer) and used only while it is.

#include <array>
#include <optional>

#include "mosaro/integrations/prismo.hpp"

namespace demo {

class DemoScene final : public mosaro::Scene {
public:
    // The clear colour, a dark blue, so that the scene stands out from the GUI.
    static constexpr std::array<float, 4> BACKGROUND = {0.05f, 0.08f, 0.16f, 1.0f};

    // Throws mosaro::RuntimeError when the shaders do not build.
    explicit DemoScene(const mosaro::SceneParent& parent);
    ~DemoScene() override;
    DemoScene(const DemoScene&) = delete;
    DemoScene& operator=(const DemoScene&) = delete;

    // The aspect ratio arrives through set_proj_matrix; the size itself is not needed.
    void set_embedded_size(int /*width*/, int /*height*/) override {}
    std::optional<std::array<float, 4>> bg_color() const override { return BACKGROUND; }
    bool has_camera() const override { return true; }
    void set_proj_matrix(double aspect) override;
    void render_shadows() override {}  // one directional light, no shadows
    void render_lights() override {}   // the light is a shader constant, nothing to draw
    void render_items() override;

    void mouse_press_event(GLFWwindow* window, int button, int action, int mods) override;
    void mouse_move_event(GLFWwindow* window, double x, double y) override;
    void wheel_event(GLFWwindow* window, double dx, double dy) override;

    // Camera orbit: angles in radians, distance in cube half-sizes.
    double yaw() const { return _yaw; }
    double pitch() const { return _pitch; }
    double distance() const { return _distance; }
    bool dragging() const { return _dragging; }

private:
    mosaro::GlfwApi& _glfw;
    unsigned _program = 0;
    unsigned _vao = 0;
    unsigned _vbo = 0;
    int _u_mvp = -1;
    int _u_model = -1;
    std::array<float, 16> _projection{};

    double _yaw = 0.6;
    double _pitch = 0.45;
    double _distance = 5.5;
    bool _dragging = false;
    double _last_x = 0.0;
    double _last_y = 0.0;
};

}  // namespace demo
