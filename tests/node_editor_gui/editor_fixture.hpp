#pragma once
// Fixtures for the node editor's GUI side: a tile (state map, entity 7,
// actions that count redraws), the editor's internals reached through a
// subclass, a headless frame with a plot context, a texture backend that can
// be made to fail, and the text a frame drew.

#ifndef IMGUI_DEFINE_MATH_OPERATORS
#define IMGUI_DEFINE_MATH_OPERATORS
#endif
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "mosaro/canvas/plot_canvas.hpp"
#include "mosaro/core/actions.hpp"
#include "mosaro/core/errors.hpp"
#include "mosaro/core/text.hpp"
#include "mosaro/node_editor/preview.hpp"
#include "mosaro/node_editor/widget/node_graph_editor.hpp"
#include "mosaro/theme.hpp"
#include "support/fake_texture_backend.hpp"
#include "support/gui_harness.hpp"
#include "support/value_printer.hpp"

namespace editor_test {

using namespace mosaro;

// A widget tile's side of a render context: its state map, kept across calls.
class Tile {
public:
    std::shared_ptr<StateMap> state = std::make_shared<StateMap>();
    int redraws = 0;
    Entity entity = 7;
    bool with_actions = true;

    WidgetRenderContext ctx() const {
        return WidgetRenderContext{.theme = std::make_shared<const Theme>(theme_dark()),
                                   .tile_id = "tile",
                                   .entity = entity,
                                   .available = ImVec2(800, 600),
                                   .state = state,
                                   .actions = with_actions ? _actions : nullptr};
    }

private:
    std::shared_ptr<const AppActions> _actions =
        std::make_shared<const AppActions>([this] { ++redraws; }, [] {}, [](const Theme&) {});
};

// The state model's members, made reachable.
class StateProbe : public NodeGraphEditor {
public:
    using NodeGraphEditor::NodeGraphEditor;
    using NodeGraphEditor::Frame;
    using NodeGraphEditor::EDITABLE_TEXT_MAX_BYTES;
    using NodeGraphEditor::_attr_in_idx;
    using NodeGraphEditor::_attr_out_idx;
    using NodeGraphEditor::_begin_frame;
    using NodeGraphEditor::_breakpoints_key;
    using NodeGraphEditor::_commit;
    using NodeGraphEditor::_delete_request_key;
    using NodeGraphEditor::_dtype_compatible;
    using NodeGraphEditor::_duplicate_request_key;
    using NodeGraphEditor::_editor_center;
    using NodeGraphEditor::_editor_center_key;
    using NodeGraphEditor::_ensure_builtin_nodes;
    using NodeGraphEditor::_favorite_types;
    using NodeGraphEditor::_favorite_types_key;
    using NodeGraphEditor::_find_entry;
    using NodeGraphEditor::_find_node_and_port;
    using NodeGraphEditor::_get_registry;
    using NodeGraphEditor::_get_state;
    using NodeGraphEditor::_graph_key;
    using NodeGraphEditor::_grid_lines_key;
    using NodeGraphEditor::_history;
    using NodeGraphEditor::_history_graph_key;
    using NodeGraphEditor::_history_key;
    using NodeGraphEditor::_hover_previews_key;
    using NodeGraphEditor::_clear_hover_used_tex_keys;
    using NodeGraphEditor::_hover_used_tex_keys;
    using NodeGraphEditor::_imnodes_ctx;
    using NodeGraphEditor::_imnodes_key;
    using NodeGraphEditor::_imnodes_theme_key;
    using NodeGraphEditor::_index_node_attrs;
    using NodeGraphEditor::_is_current_graph;
    using NodeGraphEditor::_last_run_error_key;
    using NodeGraphEditor::_last_run_info_key;
    using NodeGraphEditor::_last_run_key;
    using NodeGraphEditor::_link_drop_key;
    using NodeGraphEditor::_mark_hover_tex_used;
    using NodeGraphEditor::_menu_filter_key;
    using NodeGraphEditor::_menu_spawn_pos_key;
    using NodeGraphEditor::_minimap_frac_key;
    using NodeGraphEditor::_minimap_key;
    using NodeGraphEditor::_moved_nodes_key;
    using NodeGraphEditor::_nav_key;
    using NodeGraphEditor::_op_key;
    using NodeGraphEditor::_palette_key;
    using NodeGraphEditor::_palette_search_key;
    using NodeGraphEditor::_palette_spawn_n_key;
    using NodeGraphEditor::_paused_at_key;
    using NodeGraphEditor::_paused_reason_key;
    using NodeGraphEditor::_pop_status;
    using NodeGraphEditor::_port_schema_by_name;
    using NodeGraphEditor::_pos_applied_key;
    using NodeGraphEditor::_preview_tex_cache;
    using NodeGraphEditor::_preview_textures_key;
    using NodeGraphEditor::_rebuild_attr_index;
    using NodeGraphEditor::_record_recent;
    using NodeGraphEditor::_recent_types;
    using NodeGraphEditor::_recent_types_key;
    using NodeGraphEditor::_replace_graph;
    using NodeGraphEditor::_restore_snapshot;
    using NodeGraphEditor::_run_filters_key;
    using NodeGraphEditor::_run_overlay_key;
    using NodeGraphEditor::_runner_key;
    using NodeGraphEditor::_selected_node_id;
    using NodeGraphEditor::_selected_node_ids;
    using NodeGraphEditor::_selection_key;
    using NodeGraphEditor::_selection_list_key;
    using NodeGraphEditor::_set_selected_node_id;
    using NodeGraphEditor::_set_selected_node_ids;
    using NodeGraphEditor::_set_status;
    using NodeGraphEditor::_shared_entry;
    using NodeGraphEditor::_status_key;
    using NodeGraphEditor::_stop_on_error_key;
    using NodeGraphEditor::_unindex_node_attrs;
    using NodeGraphEditor::_update_editor_metrics;
    using NodeGraphEditor::_validation_key;
    using NodeGraphEditor::_vec2_xy;
    using NodeGraphEditor::_vec4_rgba;
    using NodeGraphEditor::RECENT_TYPES_LIMIT;
};

// A TextureBackend that records like the fake and fails on request: loads
// while fail_loads is set, releases of the ids in failing_unloads.
class FlakyTextures final : public platform::TextureBackend {
public:
    mosaro::testing::FakeTextureBackend fake;
    bool fail_loads = false;
    std::set<unsigned> failing_unloads;

    using TextureBackend::load_texture;
    unsigned load_texture(const ImageView& image) override {
        if (fail_loads) throw RuntimeError("no texture memory left");
        return fake.load_texture(image);
    }
    void unload_texture(unsigned id) override {
        if (failing_unloads.contains(id)) throw RuntimeError("texture " + std::to_string(id) + " cannot be released");
        fake.unload_texture(id);
    }
};

// A uint8 image h x w x c whose bytes count up from `first`.
inline ArrayPtr image(std::size_t h, std::size_t w, std::size_t c = 3, std::uint8_t first = 0) {
    std::vector<std::uint8_t> bytes(h * w * c);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(first + i);
    std::vector<std::size_t> shape{h, w};
    if (c != 1) shape.push_back(c);
    return make_array(std::move(bytes), std::move(shape));
}

// A headless GUI with a plot context, its frames drawn inside the harness's
// host window.
class Gui {
public:
    Gui() : h(mosaro::testing::GuiHarnessOptions{.display_size = {1280, 800}}) {
        plots = plot_canvas::CreateContext();
        plot_canvas::SetCurrentContext(plots);
    }
    ~Gui() { plot_canvas::DestroyContext(plots); }
    Gui(const Gui&) = delete;
    Gui& operator=(const Gui&) = delete;

    // One frame running fn in the host window; returns the text that frame
    // drew, in drawing order (Dear ImGui's log, which ends with the first
    // tooltip or popup window: see glyphs() for the text of those).
    std::string frame(const std::function<void()>& fn) {
        std::string text;
        h.frame_in_window([&] {
            ImGui::LogToBuffer();
            fn();
            text = GImGui->LogBuffer.c_str();
            ImGui::LogFinish();
        });
        return text;
    }
    // Frames of fn with the mouse at pos: one to lay out, one to hover.
    std::string hover(ImVec2 pos, const std::function<void()>& fn) {
        h.move_mouse(pos);
        frame(fn);
        return frame(fn);
    }

    // A tooltip window drawn in the last frame, or null.
    static ImGuiWindow* tooltip() {
        for (ImGuiWindow* w : GImGui->Windows)
            if ((w->Flags & ImGuiWindowFlags_Tooltip) && w->Active) return w;
        return nullptr;
    }

    mosaro::testing::GuiHarness h;
    plot_canvas::Context* plots = nullptr;
};

// The glyph of the current font that the quad starting at vertex i of a
// draw list draws, read back through its texture coordinates; null when no
// glyph quad starts there.
inline const ImFontGlyph* glyph_quad(const ImVector<ImDrawVert>& v, int i) {
    if (i + 3 >= v.Size) return nullptr;
    for (const ImFontGlyph& g : ImGui::GetFont()->Glyphs)
        if (g.Visible && v[i].uv.x == g.U0 && v[i].uv.y == g.V0 && v[i + 2].uv.x == g.U1 && v[i + 2].uv.y == g.V1)
            return &g;
    return nullptr;
}

// Calls fn(utf8, top_left) for each character a draw list draws, in drawing
// order, without blanks (a blank draws nothing); fn(utf8, top_left, colour)
// when it takes the colour too.
template <class Fn>
void for_each_glyph(const ImDrawList* dl, Fn&& fn) {
    if (!dl) return;
    const auto& v = dl->VtxBuffer;
    for (int i = 0; i + 3 < v.Size;) {
        const ImFontGlyph* hit = glyph_quad(v, i);
        if (!hit) {
            ++i;
            continue;
        }
        char utf8[5] = {};
        ImTextCharToUtf8(utf8, static_cast<unsigned>(hit->Codepoint));
        if constexpr (std::is_invocable_v<Fn, const char*, ImVec2, ImU32>)
            fn(static_cast<const char*>(utf8), v[i].pos, v[i].col);
        else
            fn(static_cast<const char*>(utf8), v[i].pos);
        i += 4;
    }
}

// The characters a draw list draws, in drawing order, without blanks.
inline std::string glyphs(const ImDrawList* dl) {
    std::string out;
    for_each_glyph(dl, [&](const char* utf8, ImVec2) { out += utf8; });
    return out;
}

// n with its digits in groups of three: 9,987,012.
inline std::string grouped(std::size_t n) {
    std::string digits = std::to_string(n);
    for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(static_cast<std::size_t>(i), ",");
    return digits;
}

// The glyphs of the mark under a tooltip's text of which a rest follows:
// of `chars` characters ("...1,234morecharacters"), or of `bytes` bytes
// given by its size ("...9.5MBmore").
inline std::string count_mark(std::size_t chars) {
    return "..." + grouped(chars) + (chars == 1 ? "morecharacter" : "morecharacters");
}
inline std::string size_mark(std::size_t bytes) {
    const auto b = static_cast<double>(bytes);
    char text[64];
    if (bytes < (std::size_t{1} << 20)) std::snprintf(text, sizeof text, "...%.0fKBmore", b / 1024.0);
    else if (bytes < (std::size_t{1} << 30)) std::snprintf(text, sizeof text, "...%.1fMBmore", b / 1048576.0);
    else std::snprintf(text, sizeof text, "...%.1fGBmore", b / 1073741824.0);
    return text;
}

// The characters a draw list draws in the colour of `colour`, in drawing order,
// without blanks.
inline std::string glyphs_in(const ImDrawList* dl, const ImVec4& colour) {
    const ImU32 packed = ImGui::GetColorU32(colour);
    std::string out;
    for_each_glyph(dl, [&](const char* utf8, ImVec2, ImU32 col) {
        if (col == packed) out += utf8;
    });
    return out;
}

// The width of what a window laid out in the last frame.
inline float content_width(const ImGuiWindow* w) {
    return w ? w->DC.CursorMaxPos.x - w->DC.CursorStartPos.x : 0.0f;
}

// Whether a draw list draws with the texture.
inline bool draws_texture(const ImDrawList* dl, unsigned gl_id) {
    if (!dl) return false;
    for (const ImDrawCmd& cmd : dl->CmdBuffer)
        if (cmd.TextureId == reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(gl_id)) && cmd.ElemCount > 0)
            return true;
    return false;
}

}  // namespace editor_test
