#pragma once
// File and folder pickers: a caption line, a path field and a "Browse" button
// that opens the desktop's file dialog (platform/file_dialogs.hpp).
//
//   make_widget<FilePicker>({.label = "Image", .key = "image_path",
//                            .filetypes = FileTypes{{"Images", "*.png; *.jpg"}}})
//
// The path lives in ctx.state under `key`, as text; typing in the field and
// choosing in the dialog both store it and hand it to on_change. The dialog
// runs inside the frame and blocks it until the user closes it; the chosen
// path shows in the field from the next frame on. A path the field cannot
// hold exactly (see widgets/text_field.hpp) is shown read-only; Browse still
// replaces it.
//
// When the dialog program is missing, a click on "Browse" stores the message
// "Missing dependency: zenity. Please install it." under key +
// "__file_dialog_error", and the picker shows it in red below the field until
// a path is chosen in the dialog. Cancelling changes nothing. Any other
// failure of the dialog propagates out of render().

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "mosaro/platform/file_dialogs.hpp"
#include "mosaro/widgets/inputs.hpp"

namespace mosaro {

// (filter label, pattern) pairs; a pattern may hold several patterns
// separated by ";".
using FileTypes = std::vector<std::pair<std::string, std::string>>;

struct FilePickerFields {
    std::string label;  // caption, drawn on its own line above the field
    std::string key;
    std::string default_value;
    std::optional<std::string> start_dir;  // folder the dialog opens in; none: the dialog's choice
    std::optional<FileTypes> filetypes;    // none: one filter "All files" = "*.*"
    OnChange on_change;                    // receives the new path
    bool operator==(const FilePickerFields&) const = default;
};

class FilePicker : public detail::RecordWidget<FilePickerFields> {
public:
    using RecordWidget::RecordWidget;
    void render(const WidgetRenderContext& ctx) override;
};

struct DirectoryPickerFields {
    std::string label;
    std::string key;
    std::string default_value;
    std::optional<std::string> start_dir;
    OnChange on_change;
    bool operator==(const DirectoryPickerFields&) const = default;
};

class DirectoryPicker : public detail::RecordWidget<DirectoryPickerFields> {
public:
    using RecordWidget::RecordWidget;
    void render(const WidgetRenderContext& ctx) override;
};

// The dialog filter for filetypes, in order: the label's patterns are the
// pattern split at ";", each part trimmed, empty parts dropped (a pattern
// without ";", or with no part left, is kept whole and untrimmed); a repeated
// label takes the later patterns and keeps its first place. None gives
// {"All files": "*.*"}; an empty list gives no filter.
FileFilters _file_filters(const std::optional<FileTypes>& filetypes);

// The open-file dialog titled "Select file", and the folder dialog titled
// "Select folder": the chosen path, or nullopt. DialogUnavailable when the
// dialog program is missing.
std::optional<std::string> _pick_file(const std::optional<std::string>& start_dir,
                                      const std::optional<FileTypes>& filetypes);
std::optional<std::string> _pick_dir(const std::optional<std::string>& start_dir);

}  // namespace mosaro
