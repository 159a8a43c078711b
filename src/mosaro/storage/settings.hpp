#pragma once
// What the application remembers between runs: window position, window size
// and the name of the chosen theme, in a small JSON file:
//
//   {
//     "window_pos": [
//       -1600,
//       120
//     ],
//     "window_size": [
//       1280,
//       800
//     ],
//     "theme_name": "light"
//   }
//
// Absent values are written as null. The file is outside input: reading any
// bytes gives settings or one of the library's errors, never a crash, and
// never waits (a FIFO at its path is an OSError, not a read that blocks).
// Interface thread only (start-up and shutdown); nothing here is locked.

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "mosaro/compat.hpp"
#include "mosaro/core/value.hpp"

namespace mosaro {

struct AppSettings {
    // Positions may be negative (a monitor left of or above the primary one);
    // whether a position is on a monitor is for the code restoring the window.
    std::optional<std::array<int, 2>> window_pos;
    std::optional<std::array<int, 2>> window_size;
    std::optional<std::string> theme_name;

    // The file's members in order "window_pos", "window_size", "theme_name";
    // absent values are none. Clamps the record itself first: each size
    // component below MIN_WINDOW_SIZE becomes MIN_WINDOW_SIZE.
    Value to_dict();

    // From a dict: "window_pos"/"window_size" count only as a list of exactly
    // two items, each taken as an integer the way to_int does (floats cut toward
    // zero, bools, decimal text); anything else under the key is absent, but an
    // item that is no integer fails (TypeError/ValueError, OverflowError beyond
    // int). "theme_name" counts only as a non-empty string. Other keys are
    // ignored. A non-dict is a TypeError.
    static AppSettings from_dict(const Value& d);

    bool operator==(const AppSettings&) const = default;
    MOSARO_RECORD(AppSettings, window_pos, window_size, theme_name)
};

inline constexpr int MIN_WINDOW_SIZE = 100;

// The reader of the file's text: JSON (ValueError when it is not) whose top
// level, when a dict, goes through AppSettings::from_dict; any other top level
// gives default settings.
AppSettings parse_settings(std::string_view text);

struct SettingsStorage {
    int indent = 2;  // blanks per nesting level in the written file

    // Nothing at `path`: default settings, and no file is created. Otherwise
    // the file's settings; OSError when it cannot be read as a file (a folder,
    // no permission), and parse_settings' errors for its content.
    AppSettings load(const std::filesystem::path& path) const;

    // Writes settings.to_dict() (so the record is clamped too), with unknown
    // top-level members of the file being replaced kept and written after the
    // known ones. The file is saved the way PendingFile (core/files.hpp) saves
    // it, as a plain write would, atomically where it can: usually a temporary
    // file in the same folder, flushed to disk and renamed over `path` in one
    // step, so readers see the old file or the new one, never a part; an
    // existing file keeps its mode, owner and group, a symbolic link keeps
    // pointing at the file it names, a writable file in a folder that cannot
    // take the temporary file (read-only) is written in place, and a file that
    // is not writable is refused ("Permission denied").
    // The file is the application's own: anything but a regular file at
    // `path`, or at the end of its symbolic links (a FIFO, a device, a
    // folder), is left alone: the reason is "it is a FIFO, not a regular
    // file; it was left alone". Nothing waits: such
    // a thing is never opened, also when it takes a file's place during the
    // save.
    // A regular file at `path` that load() would refuse is first given the
    // name "<name>.bad" beside it as well (a hard link, replacing an older
    // one), so nothing the user wrote is lost; the new file then takes its name
    // in one rename, as a new file, so that the path always holds a settings
    // file; where the bad file cannot be kept so (a read-only folder, or a
    // folder of that name), nothing is written and the save fails. Only the
    // very file found refused is kept: when another save (another program
    // closing at the same moment, which keeps it aside in its turn) has put
    // its own file at the path meanwhile, nothing is kept here and the save
    // goes on. A successful save also removes what an interrupted keeping
    // aside left (".<name>.bad.<random>.tmp", as remove_leftovers in
    // core/files.hpp). The folder must exist. Failures are FileError (core/files.hpp), worded as
    // settings_not_saved says, with the reason alone in reason() (ValueError
    // for a theme name that is not UTF-8); the target then keeps its content
    // and no temporary file is left.
    // Writes nothing to standard error: what the user should be told is for
    // the caller to say. Returns, for a save that replaced a refused file, the
    // line that says which file was replaced, why and where the old one is
    // kept (or that it was gone, replaced by another save, before it could be
    // kept aside); otherwise "".
    std::string save(const std::filesystem::path& path, AppSettings& settings) const;
};

// What a save of the settings file at `path` that failed for `reason` says,
// in one line: "Settings not saved: the window position, size and theme were
// not written to <path>: <reason>", the path quoted.
std::string settings_not_saved(const std::filesystem::path& path, std::string_view reason);

// "settings.json" in the folder ".mosaro" of the user's home folder (HOME, or
// the user database when HOME is unset or empty). FileError when there is
// none (reason: "the user's home folder cannot be found").
std::filesystem::path default_settings_path();

}  // namespace mosaro
