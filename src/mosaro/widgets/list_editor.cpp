#include "mosaro/widgets/list_editor.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <unordered_set>
#include <utility>

#include <imgui.h>

#include "mosaro/core/actions.hpp"
#include "mosaro/core/text.hpp"
#include "mosaro/core/unicode.hpp"
#include "mosaro/imgui_ctx.hpp"
#include "mosaro/widgets/item_label.hpp"

namespace mosaro {

namespace {

constexpr ImGuiTableFlags TABLE_FLAGS =
    ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerV | ImGuiTableFlags_Resizable | ImGuiTableFlags_SizingStretchProp;
constexpr float ACTION_COLUMN_WIDTH = 60.0f;
constexpr float REMOVE_BUTTON_WIDTH = 26.0f;

// Rows in ascending order, without repeats. A frame reads the stored
// selection once and looks rows up by bisection: no row costs more than a
// look-up, however many are selected.
using Selection = std::vector<std::int64_t>;

bool contains(const Selection& s, std::int64_t row) {
    return std::binary_search(s.begin(), s.end(), row);
}

void insert(Selection& s, std::int64_t row) {
    const auto at = std::lower_bound(s.begin(), s.end(), row);
    if (at == s.end() || *at != row) s.insert(at, row);
}

void erase(Selection& s, std::int64_t row) {
    const auto at = std::lower_bound(s.begin(), s.end(), row);
    if (at != s.end() && *at == row) s.erase(at);
}

Value selection_value(const Selection& s) {
    List out;
    out.reserve(s.size());
    for (std::int64_t i : s) out.emplace_back(i);
    return Value(std::move(out));
}

// The stored selection (at most one row in single selection), into s: with
// multi, the integers of a list, or one integer; without, one integer.
// Anything else reads as no selection.
void read_selection(const Value* v, bool multi, Selection& s) {
    s.clear();
    if (!v) return;
    if (const auto* i = v->get_if<std::int64_t>()) {
        s.push_back(*i);
    } else if (const List* list = multi ? v->get_if<List>() : nullptr) {
        s.reserve(list->size());
        for (const Value& m : *list)
            if (const auto* j = m.get_if<std::int64_t>()) s.push_back(*j);
        // As the editor stores it, it is in order already.
        if (!std::is_sorted(s.begin(), s.end())) std::sort(s.begin(), s.end());
        s.erase(std::unique(s.begin(), s.end()), s.end());
    }
}

// Stores a selection: absent when empty, one index or the ascending list.
void store_selection(StateMap& state, const std::string& key, const Selection& s, bool multi) {
    if (s.empty())
        state.erase(key);
    else if (multi)
        state.set(key, selection_value(s));
    else
        state.set(key, s.front());
}

bool in_list(std::int64_t i, const List& items) {
    return i >= 0 && static_cast<std::size_t>(i) < items.size();
}

}  // namespace

ListEditor::ListEditor() : ListEditor(Fields{}) {}

ListEditor::ListEditor(Fields fields) : _f(std::move(fields)) {}

void ListEditor::push(std::vector<Value> items) {
    std::lock_guard lock(_pending_mutex);
    _pending.insert(_pending.end(), std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
}

std::string ListEditor::selection_key() const {
    if (_f.selected_key && !_f.selected_key->empty()) return *_f.selected_key;
    return _f.key + "__selected";
}

std::string_view ListEditor::_row_text_of(const Value& item) {
    // A text item is its own text form: shown without a copy when short.
    if (item.is_string()) return clip_chars(item.as_string(), DRAWN_TEXT_MAX_CHARS, _row_cut);
    // A character takes at most 4 bytes: a text form cut past this many bytes
    // still holds more characters than a row draws.
    _row_text.clear();
    repr_to(_row_text, item, 4 * DRAWN_TEXT_MAX_CHARS + 16);
    return clip_chars(_row_text, DRAWN_TEXT_MAX_CHARS, _row_cut);
}

void ListEditor::render(const WidgetRenderContext& ctx) {
    StateMap& state = *ctx.state;
    // The list entry, made a list when it is not one. Looked up again after a
    // callback that ran at once, which may have changed the state map.
    auto list_entry = [&]() -> List& {
        Value& slot = state[_f.key];
        if (!slot.is_list()) slot = Value(List{});
        return slot.as_list();
    };
    auto request_redraw = [&] {
        if (ctx.actions) ctx.actions->request_redraw();
    };
    List* items = &list_entry();

    std::vector<Value> pending;
    {
        std::lock_guard lock(_pending_mutex);
        pending.swap(_pending);
    }
    if (!pending.empty()) {
        if (_f.dedupe) {
            std::unordered_set<std::string> seen;
            for (const Value& v : *items) seen.insert(to_text(v));
            for (Value& v : pending)
                if (seen.insert(to_text(v)).second) items->push_back(std::move(v));
        } else {
            items->insert(items->end(), std::make_move_iterator(pending.begin()), std::make_move_iterator(pending.end()));
        }
        request_redraw();
    }

    if (_f.show_header && !_f.header_text.empty()) {
        ImGui::TextUnformatted(_f.header_text.c_str());
        ImGui::Separator();
    }

    // The list's child window, and the row heights of the list drawn there:
    // this editor may be drawn in other places too, with lists of their own.
    const char* child_label = id_label("", _id_text.assign("list_").append(_f.key), _child_label).c_str();
    RowClipper& rows = _rows.at(ImGui::GetID(child_label));

    const std::string sel_key = selection_key();
    if (_f.show_clear) {
        if (ImGui::Button(ItemLabel(_f.clear_label, *this).c_str())) {
            items->clear();
            rows.reset();
            state.erase(sel_key);
            request_redraw();
        }
        ImGui::SameLine();
        ImGui::TextDisabled("    Count: %zu", items->size());
        ImGui::Spacing();
    }

    const bool multi = _f.multi_select;
    // Read into storage kept from frame to frame: a steady frame allocates nothing.
    read_selection(state.find(sel_key), multi, _selection_read);
    const Selection& selected = _selection_read;
    Selection changed;  // the selection as the user changes it in this frame, once he does
    bool selection_changed = false;
    const auto now = [&]() -> const Selection& { return selection_changed ? changed : selected; };
    std::optional<std::size_t> delete_idx;

    {
        ix::Child child(child_label, ImVec2(0.0f, 0.0f), {.window_flags = ImGuiWindowFlags_HorizontalScrollbar});
        ix::Table table(id_label("", _id_text.assign("list_table_").append(_f.key), _table_label).c_str(), 2,
                        TABLE_FLAGS);
        if (!table) return;
        ImGui::TableSetupColumn(_f.table_col_label.c_str(), ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, ACTION_COLUMN_WIDTH);
        ImGui::TableHeadersRow();
        // Only the rows in view are drawn; the others keep their room, so
        // the scroll range is that of the whole list, rows of several lines
        // included. A row of one line is as high as its controls.
        rows.begin(items->size(), RowClipper::control_row_height(), RowClipper::Layout::TableRows);
        while (const std::optional<std::size_t> next = rows.next()) {
            const std::size_t i = *next;
            const auto row = static_cast<std::int64_t>(i);
            ImGui::TableNextRow();
            ImGui::TableSetColumnIndex(0);
            const std::string_view text = _row_text_of((*items)[i]);
            ImGui::TextUnformatted(text.data(), text.data() + text.size());
            ImGui::TableSetColumnIndex(1);
            ix::Id id(row);
            bool checked = contains(now(), row);
            if (ImGui::Checkbox("##sel", &checked)) {
                if (!selection_changed) changed = selected;
                selection_changed = true;
                if (!checked)
                    erase(changed, row);
                else if (multi)
                    insert(changed, row);
                else
                    changed.assign(1, row);
            }
            ImGui::SameLine();
            if (ImGui::Button(ItemLabel(_f.remove_label, *this).c_str(), ImVec2(REMOVE_BUTTON_WIDTH, 0.0f)))
                delete_idx = i;
        }
    }

    if (selection_changed && changed != selected) {
        store_selection(state, sel_key, changed, multi);
        // An emptied selection is stored (as absent) but not reported.
        if (_f.on_select && !changed.empty()) {
            if (multi) {
                List payload;
                for (std::int64_t i : changed)
                    if (in_list(i, *items)) payload.push_back((*items)[static_cast<std::size_t>(i)]);
                _call_on_change(_f.on_select, ctx, Value(std::move(payload)), this, "select");
            } else if (const std::int64_t i = changed.front(); in_list(i, *items)) {
                // A copy: a callback run at once may change the list it comes from.
                const Value item = (*items)[static_cast<std::size_t>(i)];
                _call_on_change(_f.on_select, ctx, item, this, "select");
            }
        }
        request_redraw();
    }

    items = &list_entry();
    if (!delete_idx || *delete_idx >= items->size()) return;
    const auto d = static_cast<std::int64_t>(*delete_idx);
    Value removed = std::move((*items)[*delete_idx]);
    items->erase(items->begin() + static_cast<std::ptrdiff_t>(*delete_idx));
    rows.erase(*delete_idx);

    // Rows after the removed one move up. A multiple selection is stored anew
    // on every removal; a single one only when it changes.
    Selection shifted;
    for (std::int64_t i : now())
        if (i != d) shifted.push_back(i > d ? i - 1 : i);  // stays in order
    if (multi || shifted != now()) store_selection(state, sel_key, shifted, multi);
    _call_on_change(_f.on_remove, ctx, removed, this, "remove");
    request_redraw();
}

}  // namespace mosaro
