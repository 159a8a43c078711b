#pragma once
// Native file dialogs, through the desktop's dialog program `zenity`.
//
// The program is looked up on PATH at each call and run with an argument
// vector, never through a shell, so titles, folders and patterns reach it as
// they are, whatever characters they hold. The call blocks until the user
// closes the dialog. The chosen path is read from the program's standard
// output (one trailing newline removed); an exit status other than 0 (the user
// cancelled, or the program could not show a dialog) or an empty answer is
// "nothing chosen".
//
// Threads: any thread; each call runs its own child process.

#include <optional>
#include <string>
#include <vector>

#include "mosaro/core/errors.hpp"
#include "mosaro/core/ordered_map.hpp"

namespace mosaro {

// The dialog program cannot be found. what() is the message shown to the user.
MOSARO_DECLARE_ERROR(DialogUnavailable, OSError);

// "Missing dependency: zenity. Please install it."
extern const char* const DIALOG_MISSING_MESSAGE;

// The file-type filter of an open-file dialog: label -> patterns, in the
// order the dialog lists them.
using FileFilters = OrderedMap<std::string, std::vector<std::string>>;

// Shows an open-file dialog; start_dir, when given and not empty, is the
// folder it opens in. Returns the chosen path, or nullopt when nothing was
// chosen. Throws DialogUnavailable when the program is missing and OSError
// when it cannot be run or read.
std::optional<std::string> open_file(const std::string& title, const std::optional<std::string>& start_dir,
                                     const FileFilters& filters);

// The same for choosing a folder.
std::optional<std::string> choose_folder(const std::string& title, const std::optional<std::string>& start_dir);

// The same for choosing where to save a file: the path may name a file that
// does not exist yet; choosing one that exists asks before it is taken.
std::optional<std::string> save_file(const std::string& title, const std::optional<std::string>& start_dir);

}  // namespace mosaro
