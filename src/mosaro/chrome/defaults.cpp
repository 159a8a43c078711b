/*
 * Draws the default menu bar and status bar from the context handed in for the frame. A click in a
 * menu either flips show_status_bar or calls one of the context's callbacks, if that is set. The
 * status bar takes its padding and background from the context's theme, with a fallback padding
 * when there is none, and prints the three strings that status_fields builds.
 */
#include "mosaro/chrome/defaults.hpp"

#include <cstdio>
#include <optional>

#include <imgui.h>

#include "mosaro/imgui_ctx.hpp"

namespace mosaro {

// ------------------------------------------------------------------ menu bar

void DefaultMenuBar::render(const ChromeContext& ctx) {
    // The menus' popups are drawn inside this scope, so the values hold for them too.
    ix::Styles styles({}, {{ImGuiStyleVar_FramePadding, ImVec2(10.0f, 6.0f)},
                           {ImGuiStyleVar_ItemSpacing, ImVec2(10.0f, 6.0f)},
                           {ImGuiStyleVar_WindowPadding, ImVec2(14.0f, 10.0f)}});
    _render_inner(ctx);
}

void DefaultMenuBar::_render_inner(const ChromeContext& ctx) {
    if (ix::Menu view(" View "); view) {
        // MenuItem gets the flag by value, for its tick only, so a click has to flip it here.
        if (ImGui::MenuItem("Status Bar", nullptr, show_status_bar, true)) show_status_bar = !show_status_bar;
    }
    if (ix::Menu layout("Layout"); layout) {
        // The item is drawn before the callback is tested, so it shows even when reset_layout is
        // empty; calling an empty std::function would throw.
        if (ImGui::MenuItem("Reset Layout", nullptr, false, true) && ctx.reset_layout) ctx.reset_layout();
    }
    if (ix::Menu theme("Theme"); theme) {
        if (ImGui::MenuItem(MENU_DARK_LABEL, nullptr, false, true) && ctx.set_theme) ctx.set_theme(theme_dark());
        if (ImGui::MenuItem(MENU_LIGHT_LABEL, nullptr, false, true) && ctx.set_theme) ctx.set_theme(theme_light());
    }
}

// ------------------------------------------------------------------ status bar

float DefaultStatusBar::height(const ChromeContext& ctx) {
    // A height_px of zero or less means unset: the theme's height then applies, or FALLBACK_HEIGHT
    // without a theme.
    if (height_px > 0.0) return static_cast<float>(height_px);
    return ctx.theme ? static_cast<float>(ctx.theme->status.height) : FALLBACK_HEIGHT;
}

std::array<std::string, 3> status_fields(const ChromeContext& ctx) {
    char fps[48];
    // Padding to five characters keeps the text equally long from 0.0 to 999.9: 9.5 gives two
    // leading spaces, 120.0 none.
    std::snprintf(fps, sizeof fps, "FPS: %5.1f", ctx.fps);
    // An empty id counts as no active tile and shows as a dash.
    const bool has_tile = ctx.active_tile_id && !ctx.active_tile_id->empty();
    return {fps, "Active: " + (has_tile ? *ctx.active_tile_id : std::string("-")),
            std::string("Redraw: ") + (ctx.redraw_requested ? "Y" : "N")};
}

void DefaultStatusBar::render_bar(const ChromeContext& ctx, const StatusBarArea& area) {
    const Pair padding = ctx.theme ? ctx.theme->status.padding : Pair{8.0, 4.0};
    std::optional<ImVec4> bg;
    if (ctx.theme) bg = to_imvec4(ctx.theme->status.status_bg);
    const std::array<std::string, 3> fields = status_fields(ctx);

    // Pushed before the child begins, because Dear ImGui reads the padding there; a child without
    // borders ignores it unless AlwaysUseWindowPadding is set.
    ix::Styles styles({}, {{ImGuiStyleVar_WindowPadding, to_imvec2(padding)}});
    ix::Child bar("##mosaro_status", ImVec2(area.w, area.h),
                  {.child_flags = ix::ChildFlags::AlwaysUseWindowPadding,
                   .window_flags = ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse,
                   .bg_color = bg});
    ImGui::TextUnformatted(fields[0].c_str());
    ImGui::SameLine();
    ImGui::TextDisabled(" | ");
    ImGui::SameLine();
    ImGui::TextUnformatted(fields[1].c_str());
    ImGui::SameLine();
    ImGui::TextDisabled(" | ");
    ImGui::SameLine();
    ImGui::TextUnformatted(fields[2].c_str());
}

}  // namespace mosaro
