/*
 * Draws a lit, slowly spinning cube that the user can orbit and zoom with the mouse. The
 * constructor builds the shader program and uploads the cube once; each render_items() call then
 * derives its matrices from the clock and from the yaw, pitch and distance that the mouse handlers
 * change. Matrices are column-major and multiply column vectors, so the rightmost factor acts
 * first. Construction, drawing and destruction all issue OpenGL calls and need the scene's context
 * current. Drawing puts back the program and vertex array it found bound.
 */
#include "mosaro/platform/gl.hpp"

#include "demo_scene.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <GLFW/glfw3.h>

#include "mosaro/core/errors.hpp"

namespace demo {

namespace {

using Mat4 = std::array<float, 16>;  // column-major, as OpenGL takes it

// Gives a * b, so b's transform is applied before a's. Element (row, col) sits at index col * 4 +
// row.
Mat4 multiply(const Mat4& a, const Mat4& b) {
    Mat4 r{};
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) sum += a[k * 4 + row] * b[col * 4 + k];
            r[col * 4 + row] = sum;
        }
    return r;
}

Mat4 identity() {
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

Mat4 rotation_x(double angle) {
    const auto c = static_cast<float>(std::cos(angle));
    const auto s = static_cast<float>(std::sin(angle));
    return {1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1};
}

Mat4 rotation_y(double angle) {
    const auto c = static_cast<float>(std::cos(angle));
    const auto s = static_cast<float>(std::sin(angle));
    return {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1};
}

// The offset fills the fourth column, indices 12 to 14, which a point's w of 1 adds in.
Mat4 translation(float x, float y, float z) {
    Mat4 m = identity();
    m[12] = x;
    m[13] = y;
    m[14] = z;
    return m;
}

// Maps view-space z = -near_z to depth -1 and z = -far_z to +1, OpenGL's clip range. The -1 in
// m[11] makes w equal to -z, which gives the perspective divide. aspect is width over height and
// must not be zero; near_z and far_z must differ.
Mat4 perspective(double fovy, double aspect, double near_z, double far_z) {
    const double f = 1.0 / std::tan(fovy / 2.0);
    Mat4 m{};
    m[0] = static_cast<float>(f / aspect);
    m[5] = static_cast<float>(f);
    m[10] = static_cast<float>((far_z + near_z) / (near_z - far_z));
    m[11] = -1.0f;
    m[14] = static_cast<float>(2.0 * far_z * near_z / (near_z - far_z));
    return m;
}

// Position, normal and colour of the 36 vertices of a cube of half-size 1.
std::vector<float> cube_vertices() {
    struct Face {
        float n[3];
        float u[3];
        float v[3];
        float color[3];
    };
    // In each row u x v = n, so the triangles wind counter-clockwise seen from outside. Keep that
    // when editing a face, or culling back faces would drop it.
    static constexpr Face FACES[6] = {
        {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}, {0.90f, 0.30f, 0.25f}},
        {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}, {0.25f, 0.75f, 0.35f}},
        {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}, {0.30f, 0.45f, 0.95f}},
        {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}, {0.95f, 0.80f, 0.25f}},
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {0.80f, 0.35f, 0.85f}},
        {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}, {0.25f, 0.80f, 0.85f}},
    };
    static constexpr float CORNERS[6][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, -1}, {1, 1}, {-1, 1}};
    std::vector<float> out;
    out.reserve(36 * 9);
    for (const Face& f : FACES)
        for (const auto& c : CORNERS) {
            // A corner is n + c[0] * u + c[1] * v: the first face with corner (-1, -1) gives (1,
            // 0, 0) - (0, 0, -1) - (0, 1, 0) = (1, -1, 1).
            for (int i = 0; i < 3; ++i) out.push_back(f.n[i] + c[0] * f.u[i] + c[1] * f.v[i]);
            out.insert(out.end(), f.n, f.n + 3);
            out.insert(out.end(), f.color, f.color + 3);
        }
    return out;
}

// mat3(u_model) is enough for normals because the model matrix only rotates; non-uniform scaling
// would need the inverse transpose.
constexpr const char* VERTEX_SHADER = R"(
in vec3 a_position;
in vec3 a_normal;
in vec3 a_color;
uniform mat4 u_mvp;
uniform mat4 u_model;
out vec3 v_normal;
out vec3 v_color;
void main() {
    v_normal = mat3(u_model) * a_normal;
    v_color = a_color;
    gl_Position = u_mvp * vec4(a_position, 1.0);
}
)";

// Normals and light are both in world space, so shading stays put while the camera orbits. A face
// turned away from the light keeps 0.25 of its colour.
constexpr const char* FRAGMENT_SHADER = R"(
in vec3 v_normal;
in vec3 v_color;
out vec4 frag_color;
void main() {
    vec3 light = normalize(vec3(0.4, 0.8, 0.6));
    float diffuse = max(dot(normalize(v_normal), light), 0.0);
    frag_color = vec4(v_color * (0.25 + 0.75 * diffuse), 1.0);
}
)";

// The version line for the shaders: GLSL 3.30 where the context has it
// (core profiles), else 1.30 (OpenGL 3.0).
std::string glsl_version_line() {
    const auto* text = reinterpret_cast<const char*>(glGetString(GL_SHADING_LANGUAGE_VERSION));
    int major = 0;
    int minor = 0;
    if (text) std::sscanf(text, "%d.%d", &major, &minor);
    // "3.30" parses to 3 * 100 + 30 = 330. A null string, or one not starting with a number,
    // leaves 0 and selects 1.30.
    return major * 100 + minor >= 330 ? "#version 330 core\n" : "#version 130\n";
}

// Throws with OpenGL's log when a shader did not compile or a program did not
// link; the object is deleted then.
template <class GetIv, class GetLog, class Delete>
void check_built(GLuint id, GLenum status, GetIv get_iv, GetLog get_log, Delete destroy, const char* what) {
    GLint ok = GL_FALSE;
    get_iv(id, status, &ok);
    if (ok) return;
    char log[1024] = {};
    // The log must be read before destroy() releases the object; text beyond the buffer is cut
    // off.
    get_log(id, sizeof log, nullptr, log);
    destroy(id);
    throw mosaro::RuntimeError(std::string("demo scene shaders do not ") + what + ": " + log);
}

GLuint compile(GLenum kind, const std::string& version, const char* body) {
    const GLuint shader = glCreateShader(kind);
    // OpenGL joins the two strings in order, which puts the #version line ahead of all
    // declarations, as GLSL requires.
    const char* sources[2] = {version.c_str(), body};
    glShaderSource(shader, 2, sources, nullptr);
    glCompileShader(shader);
    check_built(shader, GL_COMPILE_STATUS, glGetShaderiv, glGetShaderInfoLog, glDeleteShader, "compile");
    return shader;
}

GLuint link_program() {
    const std::string version = glsl_version_line();
    const GLuint vs = compile(GL_VERTEX_SHADER, version, VERTEX_SHADER);
    GLuint fs = 0;
    try {
        fs = compile(GL_FRAGMENT_SHADER, version, FRAGMENT_SHADER);
    } catch (...) {
        // The vertex shader has no owner but this function, so it would leak if the fragment
        // shader failed to compile.
        glDeleteShader(vs);
        throw;
    }
    const GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    // Locations take effect only at linking, so they are bound first. They must match the
    // attribute indices 0 to 2 that the constructor sets up.
    glBindAttribLocation(program, 0, "a_position");
    glBindAttribLocation(program, 1, "a_normal");
    glBindAttribLocation(program, 2, "a_color");
    glBindFragDataLocation(program, 0, "frag_color");
    glLinkProgram(program);
    // Attached shaders are only marked for deletion here and go away with the program, including
    // when a failed link deletes it.
    glDeleteShader(vs);
    glDeleteShader(fs);
    check_built(program, GL_LINK_STATUS, glGetProgramiv, glGetProgramInfoLog, glDeleteProgram, "link");
    return program;
}

constexpr double PI = 3.14159265358979323846;
constexpr double FIELD_OF_VIEW = PI / 4.0;
constexpr double SPIN_PER_SECOND = 0.5;   // radians
constexpr double ORBIT_PER_PIXEL = 0.01;  // radians
constexpr double MAX_PITCH = 1.5;         // just short of straight above or below
// The cube's corners lie about 1.73 from its centre, so at 2.5 the nearest can come no closer than
// about 0.77, beyond the 0.1 near plane.
constexpr double MIN_DISTANCE = 2.5;
constexpr double MAX_DISTANCE = 20.0;

}  // namespace

DemoScene::DemoScene(const mosaro::SceneParent& parent) : _glfw(parent.glfw ? *parent.glfw : mosaro::scene_glfw()) {
    // Linking comes before any buffer is created, so a shader error thrown here leaves no vertex
    // array or buffer behind.
    _program = link_program();
    _u_mvp = glGetUniformLocation(_program, "u_mvp");
    _u_model = glGetUniformLocation(_program, "u_model");

    const std::vector<float> vertices = cube_vertices();
    GLuint vao = 0;
    GLuint vbo = 0;
    glGenVertexArrays(1, &vao);
    glGenBuffers(1, &vbo);
    _vao = vao;
    _vbo = vbo;
    GLint previous_vao = 0;
    GLint previous_buffer = 0;
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &previous_vao);
    // The array buffer binding is not part of vertex array state, so it is saved and restored
    // separately.
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &previous_buffer);
    glBindVertexArray(_vao);
    glBindBuffer(GL_ARRAY_BUFFER, _vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(float)), vertices.data(),
                 GL_STATIC_DRAW);
    constexpr GLsizei STRIDE = 9 * sizeof(float);
    for (GLuint attribute = 0; attribute < 3; ++attribute) {
        glEnableVertexAttribArray(attribute);
        // Records the buffer bound at this moment in the vertex array. Each vertex is nine floats,
        // 36 bytes: position at byte 0, normal at 12, colour at 24.
        glVertexAttribPointer(
            attribute, 3, GL_FLOAT, GL_FALSE, STRIDE,
            reinterpret_cast<const void*>(static_cast<std::uintptr_t>(attribute * 3 * sizeof(float))));
    }
    glBindVertexArray(static_cast<GLuint>(previous_vao));
    glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(previous_buffer));
    // Gives a usable square projection until a real aspect ratio is set.
    set_proj_matrix(1.0);
}

DemoScene::~DemoScene() {
    const GLuint vao = _vao;
    const GLuint vbo = _vbo;
    glDeleteVertexArrays(1, &vao);
    glDeleteBuffers(1, &vbo);
    glDeleteProgram(_program);
}

void DemoScene::set_proj_matrix(double aspect) {
    _projection = perspective(FIELD_OF_VIEW, aspect, 0.1, 100.0);
}

void DemoScene::render_items() {
    // Spin follows from the clock's absolute value, not a per-frame step, so frame rate does not
    // alter its speed. At 10 s it is 5 radians about y and 2.5 about x.
    const double spin = _glfw.get_time() * SPIN_PER_SECOND;
    const Mat4 model = multiply(rotation_y(spin), rotation_x(spin * 0.5));
    // Yaw acts first, then pitch, then the push back along -z, so the camera circles the cube's
    // centre at _distance.
    const Mat4 view = multiply(translation(0.0f, 0.0f, static_cast<float>(-_distance)),
                               multiply(rotation_x(_pitch), rotation_y(_yaw)));
    const Mat4 mvp = multiply(_projection, multiply(view, model));

    GLint previous_program = 0;
    GLint previous_vao = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &previous_program);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &previous_vao);
    // The uniform calls below write to the current program, so this must precede them.
    glUseProgram(_program);
    glUniformMatrix4fv(_u_mvp, 1, GL_FALSE, mvp.data());
    glUniformMatrix4fv(_u_model, 1, GL_FALSE, model.data());
    glBindVertexArray(_vao);
    glDrawArrays(GL_TRIANGLES, 0, 36);
    glBindVertexArray(static_cast<GLuint>(previous_vao));
    glUseProgram(static_cast<GLuint>(previous_program));
}

void DemoScene::mouse_press_event(GLFWwindow* window, int button, int action, int /*mods*/) {
    if (button != GLFW_MOUSE_BUTTON_LEFT) return;
    // Any action other than a press, such as a release, ends the drag. A press records the cursor
    // as the start, so the first move adds no jump.
    _dragging = action == GLFW_PRESS;
    if (_dragging) {
        const mosaro::CursorPos pos = _glfw.get_cursor_pos(window);
        _last_x = pos.x;
        _last_y = pos.y;
    }
}

void DemoScene::mouse_move_event(GLFWwindow* window, double x, double y) {
    // The button state asked of GLFW is the tile's while it hands events on.
    if (!_dragging || _glfw.get_mouse_button(window, GLFW_MOUSE_BUTTON_LEFT) != GLFW_PRESS) return;
    // Only the movement since the last event counts: 100 pixels to the right add 1 radian. Yaw may
    // grow without limit, while pitch is clamped short of a quarter turn.
    _yaw += (x - _last_x) * ORBIT_PER_PIXEL;
    _pitch = std::clamp(_pitch + (y - _last_y) * ORBIT_PER_PIXEL, -MAX_PITCH, MAX_PITCH);
    _last_x = x;
    _last_y = y;
}

void DemoScene::wheel_event(GLFWwindow* /*window*/, double /*dx*/, double dy) {
    // Scaling makes each notch the same proportion at any range: dy = 1 takes 10 to 9, dy = -1
    // takes it to about 11.1.
    _distance = std::clamp(_distance * std::pow(0.9, dy), MIN_DISTANCE, MAX_DISTANCE);
}

}  // namespace demo
