// A tooltip holding more text than the display shows it as a user sees it:
// drawn through the OpenGL 3 back end into a real window and read back, at
// framebuffer scale 1 and 2. The text is drawn red, the mark of what follows
// green, on black, over a blue screen: the tooltip ends on the screen, the
// mark is its last line, below all of the text, and inside the tooltip.

#include "gl_test_support.hpp"

#include <algorithm>
#include <string>

#include <imgui.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui_internal.h>

#include "mosaro/imgui_ctx.hpp"
#include "mosaro/node_editor/preview.hpp"
#include "mosaro/platform/gl_window.hpp"

namespace {

using mosaro::platform::Image;

constexpr int WINDOW_W = 960, WINDOW_H = 600;

class TooltipGl : public mosaro::testing::GlTest {
protected:
    TooltipGl() : GlTest(WINDOW_W, WINDOW_H) {}
};

struct Rows {
    int first = -1, last = -1;  // framebuffer rows holding such pixels
    void add(int y) {
        if (first < 0) first = y;
        last = y;
    }
};

bool red(const std::uint8_t* p) { return p[0] > 128 && p[1] < 64 && p[2] < 64; }
bool green(const std::uint8_t* p) { return p[1] > 128 && p[0] < 64 && p[2] < 64; }
bool blue(const std::uint8_t* p) { return p[2] > 200 && p[0] < 32 && p[1] < 32; }

}  // namespace

TEST_F(TooltipGl, ALongTextEndsOnTheScreenWithItsMark) {
    for (const float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        mosaro::platform::ImGuiOnGlWindow gui(*window);
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        ImGuiStyle& style = ImGui::GetStyle();
        style.Colors[ImGuiCol_Text] = ImVec4(1.0f, 0.0f, 0.0f, 1.0f);
        style.Colors[ImGuiCol_TextDisabled] = ImVec4(0.0f, 1.0f, 0.0f, 1.0f);
        style.Colors[ImGuiCol_PopupBg] = ImVec4(0.0f, 0.0f, 0.0f, 1.0f);
        style.Colors[ImGuiCol_Border] = ImVec4(0.0f, 0.0f, 0.0f, 1.0f);
        const std::string text(10'000'000, 'e');
        ImRect tip;  // where the tooltip was, in units
        Image image;
        // The tooltip is measured unseen in its first frame, then shown.
        for (int frame = 0; frame < 3; ++frame) {
            ImGui_ImplOpenGL3_NewFrame();
            ImGui_ImplGlfw_NewFrame();
            io.DisplaySize = ImVec2(WINDOW_W / scale, WINDOW_H / scale);
            io.DisplayFramebufferScale = ImVec2(scale, scale);
            io.MousePos = ImVec2(io.DisplaySize.x - 60.0f, io.DisplaySize.y - 40.0f);  // near the bottom right
            ImGui::NewFrame();
            {
                const mosaro::ix::Tooltip t;
                mosaro::draw_tooltip_text(text);
                const ImGuiWindow* w = ImGui::GetCurrentWindow();
                tip = ImRect(w->Pos, ImVec2(w->Pos.x + w->Size.x, w->Pos.y + w->Size.y));
            }
            glViewport(0, 0, WINDOW_W, WINDOW_H);
            glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
            gui.render();
            image = mosaro::platform::read_framebuffer(WINDOW_W, WINDOW_H);
            glfwSwapBuffers(glfwGetCurrentContext());
        }
        Rows text_rows, mark_rows, tooltip_rows;
        int mark_left = WINDOW_W, mark_right = -1;
        for (int y = 0; y < WINDOW_H; ++y) {
            for (int x = 0; x < WINDOW_W; ++x) {
                const std::uint8_t* p = &image.rgba[(static_cast<std::size_t>(y) * WINDOW_W + x) * 4];
                if (!blue(p)) {
                    tooltip_rows.add(y);
                }
                if (red(p)) text_rows.add(y);
                if (green(p)) {
                    mark_rows.add(y);
                    mark_left = std::min(mark_left, x);
                    mark_right = std::max(mark_right, x);
                }
            }
        }
        // The tooltip ends on the screen: the screen shows its last rows and
        // then the screen's own below them.
        ASSERT_GE(tooltip_rows.last, 0);
        EXPECT_LT(tooltip_rows.last, WINDOW_H - 1);
        EXPECT_NEAR(tooltip_rows.last + 1, tip.Max.y * scale, 1.0f);
        // The mark is seen, under all of the text, within the tooltip's last line.
        ASSERT_GE(mark_rows.first, 0) << "no mark on the screen";
        ASSERT_GE(text_rows.last, 0);
        EXPECT_GT(mark_rows.first, text_rows.last);
        EXPECT_LT(mark_rows.last, tooltip_rows.last);
        const float line_px = ImGui::GetFontSize() * scale;
        EXPECT_GT(static_cast<float>(mark_rows.first), tip.Max.y * scale - 2.0f * line_px);
        EXPECT_GT(mark_left, static_cast<int>(tip.Min.x * scale));
        EXPECT_LT(mark_right, static_cast<int>(tip.Max.x * scale));
        // Text fills the tooltip from its top.
        EXPECT_LT(static_cast<float>(text_rows.first), tip.Min.y * scale + 2.0f * line_px);
    }
}
