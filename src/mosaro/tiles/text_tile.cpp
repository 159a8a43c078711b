#include "mosaro/tiles/text_tile.hpp"

#include <memory>
#include <utility>

#include <imgui.h>
#include <imgui_internal.h>

#include "mosaro/core/text.hpp"
#include "mosaro/imgui_ctx.hpp"
#include "mosaro/widgets/text_field.hpp"

namespace mosaro {

TextTileCmp::TextTileCmp(std::string content, bool read_only, TextChangeFn on_change)
    : on_change(std::move(on_change)), _content(std::move(content)), _read_only(read_only) {}

std::string TextTileCmp::content() const {
    std::lock_guard lock(_mutex);
    return _content;
}

bool TextTileCmp::read_only() const {
    std::lock_guard lock(_mutex);
    return _read_only;
}

void TextTileCmp::set_content(std::string content) {
    set(std::move(content));
}

void TextTileCmp::set_read_only(bool read_only) {
    std::lock_guard lock(_mutex);
    _read_only = read_only;
}

void TextTileCmp::set(std::string content, std::optional<bool> read_only) {
    std::lock_guard lock(_mutex);
    _content = std::move(content);
    ++_revision;
    if (read_only) _read_only = *read_only;
}

Entity build_text_tile(TileBuildContext& ctx) {
    const Entity entity = ctx.world.create();
    const Dict& props = ctx.spec.props;
    const Value* text = props.get("content");
    if (!text) text = props.get("text");
    const Value* read_only = props.get("read_only");
    TextChangeFn on_change;
    if (const Value* cb = props.get("on_change")) {
        if (auto fn = cb->object_as<TextChangeFn>()) on_change = *fn;
    }
    ctx.world.add(entity, std::make_shared<TextTileCmp>(text ? to_text(*text) : std::string(),
                                                       read_only ? read_only->truthy() : true, std::move(on_change)));
    return entity;
}

void render_text_tile(TileRenderContext& ctx) {
    const auto cmp = ctx.world.try_get<TextTileCmp>(ctx.entity);
    if (!cmp) return;
    bool read_only = true;
    bool changed_outside = false;
    {
        std::lock_guard lock(cmp->_mutex);
        read_only = cmp->_read_only;
        if (cmp->_buffer_revision != cmp->_revision) {
            changed_outside = cmp->_buffer_revision.has_value();
            cmp->_buffer = cmp->_content;
            cmp->_buffer_revision = cmp->_revision;
        }
    }
    ix::IdChild child(ctx.entity, "##text_scroll", ctx.available);
    std::string& text = cmp->_buffer;
    if (read_only) {
        ix::TextWrapPos wrap(0.0f);
        ImGui::TextUnformatted(text.data(), text.data() + text.size());
        return;
    }
    // While the box is being edited Dear ImGui edits its own copy of the text
    // and writes it back every frame: end that edit, so that a text set from
    // outside is shown rather than overwritten.
    if (changed_outside && ImGui::GetActiveID() == ImGui::GetID("##text")) ImGui::ClearActiveID();
    const bool edited = text_box("##text", text, ctx.available, ImGuiInputTextFlags_AllowTabInput);
    bool changed = false;
    {
        std::lock_guard lock(cmp->_mutex);
        // A text set from outside meanwhile wins; the next frame shows it.
        if (cmp->_revision == cmp->_buffer_revision && (edited || text != cmp->_content)) {
            cmp->_content = text;
            cmp->_buffer_revision = ++cmp->_revision;
            changed = true;
        }
    }
    if (changed && cmp->on_change) {
        try {
            cmp->on_change(ctx, text);
        } catch (...) {
            // The edit is stored; what the application's callback does with it is its own affair.
        }
    }
}

}  // namespace mosaro
