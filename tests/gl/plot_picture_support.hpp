#pragma once
// What plot items look like on screen. Each picture is drawn by the plot
// layer through the OpenGL 3 back end into a real window and read back, and
// compared with a frame of the same plot in which every shape of the data
// (bar, shaded segment, marker, line segment, annotator band) is drawn
// plainly into the plot's draw list, the way a renderer that leaves nothing
// out draws it. The GPU snaps vertices to a sub-pixel grid, so a shape
// narrower than a step of it may paint nothing and an edge next to a pixel
// centre may fall either way: two pictures agree when at most 0.1 % of the
// plot's pixels differ markedly.
//
// A PlotWindow draws at a framebuffer scale, as on a HiDPI screen: the
// framebuffer keeps its pixels and Dear ImGui's units grow to `scale` pixels
// each, so every count here is in framebuffer pixels.

#include "gl_test_support.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <imgui.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui_internal.h>

#include "mosaro/canvas/plot_canvas.hpp"
#include "mosaro/platform/gl_window.hpp"

namespace mosaro::testing::pictures {

namespace pc = mosaro::plot_canvas;

// The framebuffer, in pixels at every scale.
constexpr int WINDOW_W = 1280, WINDOW_H = 800;
// The plot's place and size, in pixels (in units: divided by the scale).
constexpr float PLOT_AT_PX = 20, PLOT_W_PX = 1240, PLOT_H_PX = 760;
// Framebuffer pixels per Dear ImGui unit, across and down. GLFW reports a
// window's size in whole units, so a window whose framebuffer is not a whole
// multiple of it has a scale that is no neat fraction, and not the same
// across and down.
struct Scale {
    float x = 1, y = 1;
    const char* name = "1";  // for test names
};
// An odd-width window at 150 %: 853 x 533 units on the 1280 x 800 framebuffer.
constexpr Scale ODD_WINDOW{1280.0f / 853.0f, 800.0f / 533.0f, "1_5006"};
// The framebuffer scales a picture test draws at.
constexpr Scale SCALES[] = {{1, 1, "1"}, {1.5f, 1.5f, "1_5"}, {2, 2, "2"}, ODD_WINDOW};
// A Google Test parameter's name for a scale.
inline std::string scale_name(const ::testing::TestParamInfo<Scale>& info) { return std::string("scale_") + info.param.name; }
// A channel off by more than this many levels makes a pixel differ markedly.
constexpr int MARKED = 64;
// The share of the plot's pixels that may differ markedly.
constexpr double AT_MOST = 0.001;
// A translucent fill's colour, for the rows that blend.
inline const ImVec4 SEE_THROUGH(0.95f, 0.55f, 0.1f, 0.5f);

struct View {
    double x0, x1, y0, y1;
};

// A frame read back, and where its plot area lies (framebuffer pixels).
struct Shot {
    platform::Image image;
    int x0 = 0, y0 = 0, w = 0, h = 0;
    const std::uint8_t* at(int x, int y) const {
        return &image.rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) + x) * 4];
    }
};

inline int channel_gap(const std::uint8_t* a, const std::uint8_t* b) {
    int gap = 0;
    for (int k = 0; k < 3; ++k) gap = std::max(gap, std::abs(static_cast<int>(a[k]) - static_cast<int>(b[k])));
    return gap;
}

// This frame's mapping from plot units to Dear ImGui units, in double, as the plot layer maps.
struct Pixels {
    double left = 0, bottom = 0, w = 0, h = 0;
    pc::Rect lim{};
    static Pixels current() {
        const ImVec2 pos = pc::GetPlotPos(), size = pc::GetPlotSize();
        return {pos.x, static_cast<double>(pos.y) + size.y, size.x, size.y, pc::GetPlotLimits()};
    }
    double x(double v) const { return left + (v - lim.x.min) / (lim.x.max - lim.x.min) * w; }
    double y(double v) const { return bottom - (v - lim.y.min) / (lim.y.max - lim.y.min) * h; }
};

inline ImVec2 v2(double x, double y) { return ImVec2(static_cast<float>(x), static_cast<float>(y)); }

// A convex polygon, plain triangles without anti-aliasing.
inline void plain_polygon(ImDrawList* dl, const ImVec2* pts, int n, ImU32 col) {
    dl->PrimReserve((n - 2) * 3, n);
    const ImVec2 uv = dl->_Data->TexUvWhitePixel;
    const auto base = static_cast<ImDrawIdx>(dl->_VtxCurrentIdx);
    for (int i = 0; i < n; ++i) dl->PrimWriteVtx(pts[i], uv, col);
    for (int i = 2; i < n; ++i) {
        dl->PrimWriteIdx(base);
        dl->PrimWriteIdx(static_cast<ImDrawIdx>(base + i - 1));
        dl->PrimWriteIdx(static_cast<ImDrawIdx>(base + i));
    }
}

// A Dear ImGui context on the window with one plot layer context, drawing at
// a framebuffer scale.
class PlotWindow {
public:
    explicit PlotWindow(platform::GlWindow& window, Scale scale = {})
        : _gui(window), _plot(pc::CreateContext()), _scale(scale) {
        ImGui::GetIO().IniFilename = nullptr;
        pc::SetCurrentContext(_plot);
        frame([] {});  // the first frame settles the window
    }
    ~PlotWindow() { pc::DestroyContext(_plot); }
    PlotWindow(const PlotWindow&) = delete;
    PlotWindow& operator=(const PlotWindow&) = delete;

    Scale scale() const { return _scale; }
    // A length in pixels across, or down, in units.
    float units_x(float px) const { return px / _scale.x; }
    float units_y(float px) const { return px / _scale.y; }
    // A position in units across, or down, in pixels.
    double px_x(double units) const { return units * _scale.x; }
    double px_y(double units) const { return units * _scale.y; }
    // The plot's place and size in units.
    ImVec2 plot_at() const { return ImVec2(units_x(PLOT_AT_PX), units_y(PLOT_AT_PX)); }
    ImVec2 plot_size() const { return ImVec2(units_x(PLOT_W_PX), units_y(PLOT_H_PX)); }

    // One frame with ui inside a window over the whole framebuffer, read back.
    platform::Image frame(const std::function<void()>& ui) {
        ImGui::SetCurrentContext(_gui.context());
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplGlfw_NewFrame();
        // As the GLFW back end sets them for a framebuffer larger than its window.
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(WINDOW_W / _scale.x, WINDOW_H / _scale.y);
        io.DisplayFramebufferScale = ImVec2(_scale.x, _scale.y);
        ImGui::NewFrame();
        EXPECT_TRUE(io.BackendFlags & ImGuiBackendFlags_RendererHasVtxOffset);
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        ImGui::Begin("pictures", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        ImGui::PopStyleVar();
        ui();
        ImGui::End();
        glViewport(0, 0, WINDOW_W, WINDOW_H);
        glClearColor(0.1f, 0.1f, 0.1f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        _gui.render();
        platform::Image image = platform::read_framebuffer(WINDOW_W, WINDOW_H);
        glfwSwapBuffers(glfwGetCurrentContext());
        return image;
    }

    // A frame holding one plot without decorations, showing `view`, with body
    // drawn inside it.
    Shot plot(const View& view, const std::function<void()>& body) {
        Shot s;
        s.image = frame([&] {
            ImGui::SetCursorPos(plot_at());
            pc::PushStyleVar(pc::StyleVar_PlotPadding, ImVec2(0, 0));
            if (pc::BeginPlot("##picture", plot_size(),
                              pc::PlotFlags_CanvasOnly | pc::PlotFlags_NoFrame)) {
                pc::SetupAxes(nullptr, nullptr, pc::AxisFlags_NoDecorations, pc::AxisFlags_NoDecorations);
                pc::SetupAxisLimits(pc::Axis_X1, view.x0, view.x1, pc::Cond_Always);
                pc::SetupAxisLimits(pc::Axis_Y1, view.y0, view.y1, pc::Cond_Always);
                const ImVec2 pos = pc::GetPlotPos(), size = pc::GetPlotSize();
                // The pixels whose centres lie inside the plot area.
                s.x0 = static_cast<int>(std::lround(px_x(pos.x)));
                s.y0 = static_cast<int>(std::lround(px_y(pos.y)));
                s.w = static_cast<int>(std::lround(px_x(pos.x + size.x))) - s.x0;
                s.h = static_cast<int>(std::lround(px_y(pos.y + size.y))) - s.y0;
                body();
                pc::EndPlot();
            }
            pc::PopStyleVar();
        });
        return s;
    }

    // The plot drawn by the layer, with every shape drawn plainly, and empty.
    struct Pictures {
        Shot got, want, blank;
    };
    Pictures pictures(const View& view, const std::function<void()>& item,
                      const std::function<void(ImDrawList*, const Pixels&)>& every) {
        Pictures p;
        p.got = plot(view, item);
        p.want = plot(view, [&] {
            ImDrawList* dl = pc::GetPlotDrawList();
            pc::PushPlotClipRect();
            every(dl, Pixels::current());
            pc::PopPlotClipRect();
        });
        p.blank = plot(view, [] {});
        return p;
    }

private:
    platform::ImGuiOnGlWindow _gui;
    pc::Context* _plot;
    Scale _scale;
};

class PlotPictureGl : public GlTest {
protected:
    PlotPictureGl() : GlTest(WINDOW_W, WINDOW_H) {}
};

// A row's name at a scale, for traces and kept pictures.
inline std::string at_scale(const std::string& name, Scale scale) {
    char suffix[48];
    if (scale.x == scale.y)
        std::snprintf(suffix, sizeof suffix, " at scale %g", static_cast<double>(scale.x));
    else
        std::snprintf(suffix, sizeof suffix, " at scale %.5g x %.5g", static_cast<double>(scale.x),
                      static_cast<double>(scale.y));
    return name + suffix;
}

// With MOSARO_PICTURE_DIR naming a folder, the pictures of a failing row are
// written there as "<row>.got.png", "<row>.want.png" and "<row>.blank.png".
inline void keep_pictures(const PlotWindow::Pictures& p, const std::string& name) {
    const char* dir = std::getenv("MOSARO_PICTURE_DIR");
    if (!dir || !*dir) return;
    std::string file;
    for (const char ch : name) file += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    const std::pair<const char*, const Shot*> shots[] = {{"got", &p.got}, {"want", &p.want}, {"blank", &p.blank}};
    for (const auto& [what, shot] : shots)
        platform::write_png(std::string(dir) + "/" + file + "." + what + ".png", shot->image);
}

// Pixels of the plot area where two shots differ by more than `threshold` levels.
inline int differing(const Shot& a, const Shot& b, int threshold) {
    int n = 0;
    for (int y = a.y0; y < a.y0 + a.h; ++y)
        for (int x = a.x0; x < a.x0 + a.w; ++x) n += channel_gap(a.at(x, y), b.at(x, y)) > threshold;
    return n;
}

// The item's picture is every shape's: at most AT_MOST of the plot's pixels
// differ by more than `threshold` levels; and the shapes show.
inline void expect_alike(const PlotWindow::Pictures& p, const std::string& name, int threshold = MARKED) {
    const int pixels = p.got.w * p.got.h;
    ASSERT_GT(pixels, 0);
    const int shown = differing(p.want, p.blank, 16);
    const int off = differing(p.got, p.want, threshold);
    std::printf("[picture] %s: %d of %d pixels differ by more than %d levels (every shape shows %d)\n", name.c_str(),
                off, pixels, threshold, shown);
    EXPECT_GT(shown, pixels * AT_MOST) << "every shape drawn shows next to nothing: a poor test";
    EXPECT_LE(off, pixels * AT_MOST) << off << " of " << pixels << " pixels differ by more than " << threshold
                                     << " levels from every shape drawn";
    if (off > pixels * AT_MOST) keep_pictures(p, name);
}

// Per pixel column of the plot area, the rows (in pixels) that shapes
// reaching into it cover: painting elsewhere paints outside every shape.
struct Reach {
    double top = INFINITY, bottom = -INFINITY;
};

// Pixels the item paints (off the empty plot) outside what shapes reach.
inline void expect_inside(const PlotWindow::Pictures& p, const std::vector<Reach>& reach, const std::string& name) {
    const Shot& s = p.got;
    int outside = 0, painted = 0;
    for (int x = s.x0; x < s.x0 + s.w; ++x) {
        const Reach& r = reach[static_cast<std::size_t>(x - s.x0)];
        for (int y = s.y0; y < s.y0 + s.h; ++y) {
            if (channel_gap(s.at(x, y), p.blank.at(x, y)) <= 16) continue;
            ++painted;
            // A pixel shows a shape when its centre lies in it, give or take a snapping step.
            const double c = y + 0.5;
            outside += !(c > r.top - 0.01 && c < r.bottom + 0.01);
        }
    }
    std::printf("[picture] %s: %d painted pixels, %d outside every shape\n", name.c_str(), painted, outside);
    EXPECT_GT(painted, s.w * s.h / 100);
    EXPECT_EQ(outside, 0) << "pixels painted outside every shape";
}

// ---------- data --------------------------------------------------------------------------------

// A reproducible random walk about zero (both signs), steps up to 0.5 either way.
inline std::vector<double> walk(int n, unsigned long long seed) {
    std::vector<double> out(static_cast<std::size_t>(n));
    double y = 0, sum = 0;
    for (double& v : out) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        y += static_cast<double>(seed >> 11) / 9007199254740992.0 - 0.5;
        v = y;
        sum += y;
    }
    const double mean = sum / std::max(n, 1);
    for (double& v : out) v -= mean;
    return out;
}

// 0, 1, ..., n - 1 in a shuffled order; with `run`, shuffled within each
// run of that many, so that each lies near its place.
inline std::vector<double> shuffled_indices(int n, int run = 0) {
    std::vector<double> v(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) v[static_cast<std::size_t>(i)] = i;
    unsigned long long state = 3;
    const std::size_t each = run > 0 ? static_cast<std::size_t>(run) : v.size();
    for (std::size_t from = 0; from < v.size(); from += each) {
        double* part = v.data() + from;
        for (std::size_t i = std::min(each, v.size() - from); i > 1; --i) {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            std::swap(part[i - 1], part[(state >> 33) % i]);
        }
    }
    return v;
}

struct Bounds {
    double lo = INFINITY, hi = -INFINITY;
};
inline Bounds bounds(const std::vector<double>& v) {
    Bounds b;
    for (const double y : v)
        if (std::isfinite(y)) b.lo = std::min(b.lo, y), b.hi = std::max(b.hi, y);
    return b;
}

enum Form { VALUES, XS, XS_SHUFFLED };

// x of point i (xs given, else i), and its y, for a form.
struct Points {
    std::vector<double> xs, ys;
    Points(Form form, int n, unsigned long long seed) : ys(walk(n, seed)) {
        if (form == VALUES) return;
        if (form == XS) {
            xs.resize(ys.size());
            for (std::size_t i = 0; i < xs.size(); ++i) xs[i] = static_cast<double>(i);
            return;
        }
        xs = shuffled_indices(n);
    }
    double x(std::size_t i, double shift = 0) const { return xs.empty() ? static_cast<double>(i) + shift : xs[i]; }
};

inline ImU32 fill_color(const ImVec4* color) {
    return ImGui::GetColorU32(color ? *color : pc::GetColormapColor(0));
}

}  // namespace mosaro::testing::pictures
