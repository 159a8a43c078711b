/*
 * Both pickers share one frame: render_picker draws the caption, path field and Browse button, and
 * each class hands it the dialog to open as a function. The value is read from the state map once
 * per frame, and a typed edit or a chosen path goes back through detail::commit_value along with
 * the change callback. When the dialog is unavailable, its message is kept in the state under a
 * key derived from the value's, and it stays on show until a later pick yields a path.
 */
#include "mosaro/widgets/pickers.hpp"

#include <functional>
#include <string_view>

#include <imgui.h>

#include "mosaro/core/text.hpp"
#include "mosaro/imgui_ctx.hpp"
#include "mosaro/theme.hpp"
#include "mosaro/widgets/item_label.hpp"
#include "mosaro/widgets/text_field.hpp"

namespace mosaro {

namespace {

constexpr const char* ERROR_SUFFIX = "__file_dialog_error";
constexpr float BUTTON_ROOM = 70.0f;  // kept for "Browse" beside the field
constexpr float BUTTON_GAP = 8.0f;
constexpr float MIN_FIELD_WIDTH = 80.0f;

std::vector<std::string> split_patterns(const std::string& pattern) {
    // A pattern without a semicolon is returned untouched, surrounding spaces included.
    if (pattern.find(';') == std::string::npos) return {pattern};
    std::vector<std::string> parts;
    std::string_view rest(pattern);
    for (;;) {
        const std::size_t semi = rest.find(';');
        // For the last part semi is npos, and substr then takes all that is left. "*.png; *.jpg;"
        // gives "*.png" and "*.jpg", the blank tail being dropped.
        const std::string_view part = strip(rest.substr(0, semi));
        if (!part.empty()) parts.emplace_back(part);
        if (semi == std::string_view::npos) break;
        rest.remove_prefix(semi + 1);
    }
    // A pattern of only separators and blanks, such as ";", is handed back whole so that its label
    // still has an entry.
    if (parts.empty()) return {pattern};
    return parts;
}

using Pick = std::function<std::optional<std::string>()>;

// The picker's frame: the caption, the path field (a value cycle on text),
// the Browse button running `pick`, and the error line.
void render_picker(const Widget& self, const WidgetRenderContext& ctx, const std::string& label,
                   const std::string& key, const std::string& default_value, const OnChange& on_change,
                   const std::string& button_id, const Pick& pick) {
    const std::string cur = to_text(ctx.state->get(key, default_value));
    const std::string error_key = key + ERROR_SUFFIX;

    ImGui::TextUnformatted(label.c_str());
    // With 300 available the field gets 222; with 100 it would get 22 and is held at 80.
    const float room = ImGui::GetContentRegionAvail().x - BUTTON_ROOM - BUTTON_GAP;
    const float width = room > MIN_FIELD_WIDTH ? room : MIN_FIELD_WIDTH;  // NaN too gives the floor
    // The field edits a copy, so cur still holds the value from before the edit when both are
    // committed.
    std::string cell = cur;
    bool edited = false;
    {
        ix::ItemWidth item_width(width);
        edited = text_field(id_label("", key).c_str(), cell);
    }
    detail::commit_value(ctx, self, key, edited, cur, cell, on_change);

    ImGui::SameLine();
    if (ImGui::Button(button_id.c_str())) {
        std::optional<std::string> chosen;
        try {
            chosen = pick();
        } catch (const DialogUnavailable& e) {
            ctx.state->set(error_key, e.what());
        }
        // A cancelled dialog or an empty path changes neither the value nor an earlier error
        // message.
        if (chosen && !chosen->empty()) {
            ctx.state->erase(error_key);
            detail::commit_value(ctx, self, key, true, Value(), *chosen, on_change);
        }
    }

    // Looked up after the button, so a failure shows in the frame it happens. The "%s" keeps
    // percent signs in the message literal.
    if (const Value* msg = ctx.state->find(error_key); msg && msg->is_string() && !msg->as_string().empty())
        ImGui::TextColored(error_text_color(), "%s", msg->as_string().c_str());
}

}  // namespace

FileFilters _file_filters(const std::optional<FileTypes>& filetypes) {
    FileFilters filters;
    if (!filetypes) {
        filters.insert_or_assign("All files", std::vector<std::string>{"*.*"});
        return filters;
    }
    // A repeated label keeps the later patterns. A list that is present but empty gives no
    // filters, unlike an absent one.
    for (const auto& [label, pattern] : *filetypes) filters.insert_or_assign(label, split_patterns(pattern));
    return filters;
}

std::optional<std::string> _pick_file(const std::optional<std::string>& start_dir,
                                      const std::optional<FileTypes>& filetypes) {
    return open_file("Select file", start_dir, _file_filters(filetypes));
}

std::optional<std::string> _pick_dir(const std::optional<std::string>& start_dir) {
    return choose_folder("Select folder", start_dir);
}

void FilePicker::render(const WidgetRenderContext& ctx) {
    render_picker(*this, ctx, _f.label, _f.key, _f.default_value, _f.on_change, id_label("Browse", "file_" + _f.key),
                  [this] { return _pick_file(_f.start_dir, _f.filetypes); });
}

void DirectoryPicker::render(const WidgetRenderContext& ctx) {
    render_picker(*this, ctx, _f.label, _f.key, _f.default_value, _f.on_change, id_label("Browse", "dir_" + _f.key),
                  [this] { return _pick_dir(_f.start_dir); });
}

}  // namespace mosaro
