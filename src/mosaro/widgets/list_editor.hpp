#pragma once
// ListEditor: a list of values shown as a table, one row per value, in which
// the user selects rows (one, or several with multi_select), removes rows and
// clears the list; the application adds values with push().
//
//   auto files = make_widget<ListEditor>({.key = "files", .table_col_label = "File",
//                                         .on_remove = [](const Value& v) { forget(to_text(v)); },
//                                         .multi_select = true});
//   files->push({"a.txt", "b.txt"});   // from any thread
//
// State (ctx.state):
//   - `key`: the list itself (a value that is not a list is replaced by an
//     empty list). The editor changes this entry in place.
//   - the selection key (selected_key, or key + "__selected"): the selected
//     row index, or with multi_select the ascending list of indices; absent
//     when nothing is selected.
//
// Each frame: values pushed since the last frame are appended (with dedupe,
// a value whose text form is already in the list, or earlier in the batch, is
// dropped); the header line; the clear button with the count; the table, in
// which each row has a selection box and a remove button (only the rows in
// view are drawn, so a frame costs what the list shows, whatever its length;
// it scrolls through all of them, rows of several lines too). Selection changes
// are stored after the table and reported to on_select (the selected item, or
// the list of selected items); a removal takes effect after the table, shifts
// the stored selection and reports the removed item to on_remove. Clearing
// and the selection shifts of a removal report nothing. Every change of the
// list or the selection requests a redraw.
//
// on_select and on_remove are told apart in the dispatcher: a queued
// selection is never replaced by a removal, nor the reverse.
//
// Threads: push() may be called from any thread, also while the interface
// thread draws. Everything else (render, the fields) belongs to the interface
// thread.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mosaro/core/value.hpp"
#include "mosaro/widgets/base.hpp"
#include "mosaro/widgets/row_clipper.hpp"

namespace mosaro {

class ListEditor : public Widget {
public:
    struct Fields {
        std::string key = "items";
        std::string table_col_label = "Item";
        bool dedupe = true;
        bool show_header = true;       // shows header_text above the list when it is not empty
        std::string header_text;
        bool show_clear = true;        // the clear button, the count and a spacing line
        std::string clear_label = "Clear";
        std::string remove_label = "-";
        OnChange on_remove;            // receives the removed item
        std::optional<std::string> selected_key;  // none or empty: key + "__selected"
        OnChange on_select;            // receives the selected item, or the list of selected items
        bool multi_select = false;
        bool operator==(const Fields&) const = default;
    };

    ListEditor();
    explicit ListEditor(Fields fields);

    // Mutable: the fields may be changed between frames on the interface thread.
    Fields& fields() noexcept { return _f; }
    const Fields& fields() const noexcept { return _f; }

    // Queues values for the list; they are appended at the next render. Safe
    // from any thread.
    void push(std::vector<Value> items);

    void render(const WidgetRenderContext& ctx) override;

    // The key the selection is stored under.
    std::string selection_key() const;

private:
    // The text a row draws for item, at most DRAWN_TEXT_MAX_CHARS characters
    // with "..." marking a cut; valid until the next call.
    std::string_view _row_text_of(const Value& item);

    Fields _f;
    std::mutex _pending_mutex;
    std::vector<Value> _pending;  // guarded by _pending_mutex
    // A row's text as drawn, kept from row to row and frame to frame.
    std::string _row_text, _row_cut;
    // The list's child window and table labels, made anew from the key each
    // frame in storage kept from frame to frame.
    std::string _id_text, _child_label, _table_label;
    // The stored selection as a frame reads it.
    std::vector<std::int64_t> _selection_read;
    // The rows' heights, measured as they are drawn, for each place the
    // editor is drawn in (each tile its own list).
    RowClippers _rows;
};

}  // namespace mosaro
