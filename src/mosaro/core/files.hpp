#pragma once
// Files the library reads and writes whole (graph files, merge output, the
// settings file): the user's home folder, "~" in paths, reading a file, and
// saving one the way a plain write would, atomically where it can.
//
// Failures are FileError (an OSError), "Cannot read <path>: <reason>" or
// "Cannot write <path>: <reason>", the path quoted as given.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "mosaro/core/errors.hpp"

namespace mosaro {

// An OSError about a file that also gives its reason on its own ("Permission
// denied"), for a caller that says the failure in its own words.
class FileError : public OSError {
public:
    FileError(const std::string& message, std::string reason) : OSError(message), _reason(std::move(reason)) {}
    const std::string& reason() const noexcept { return _reason; }

private:
    std::string _reason;
};

// The home folder of the current user ("" : HOME, or the user database when
// HOME is unset or empty; USERPROFILE on Windows) or of the user named `user`
// (none on Windows). None when there is no such user or no home entry.
std::optional<std::filesystem::path> home_folder(const std::string& user = "");

// A leading "~" replaced by the user's home folder, "~name" by the home folder
// of user `name`; anything else, or a home folder that cannot be found, is
// returned unchanged.
std::filesystem::path expand_user(const std::filesystem::path& path);

// The most read_text_file reads unless told otherwise: far more than any file
// the library reads, far less than a device without end would give.
inline constexpr std::uint64_t MAX_READ_BYTES = std::uint64_t{1} << 30;

// The whole content of a file, byte for byte: a regular file, or anything else
// that can be read to its end (a pipe, process substitution, a device).
// OSError when it cannot be opened or read (missing, a folder, no permission,
// a loop of symbolic links, an I/O error) and when it holds more than
// `max_bytes` ("larger than <max_bytes> bytes"; a regular file's size is
// checked before anything is read).
std::string read_text_file(const std::filesystem::path& path, std::uint64_t max_bytes = MAX_READ_BYTES);

// As read_text_file, for a file that must be a regular file (a symbolic link
// to one counts): anything else is OSError "Cannot read <path>: not a regular
// file" ("Is a directory" for a folder) without being opened, and nothing
// waits for it: a FIFO put in the file's place a moment ago is opened without
// waiting for a writer and refused before anything is read.
std::string read_regular_file(const std::filesystem::path& path, std::uint64_t max_bytes = MAX_READ_BYTES);

// Which file a name stood for: its device and its number there (inode), so
// that a file read can be told from another one that took its name since.
// Where the system numbers no files (Windows), all files of a drive are alike.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    bool operator==(const FileIdentity&) const = default;
};

// As read_regular_file; `read_from` is set to which file it read (or tried
// to: a file found but not readable, as one without permission, is named
// there too before the OSError), and stays as it was when none was found.
std::string read_regular_file(const std::filesystem::path& path, FileIdentity& read_from,
                              std::uint64_t max_bytes = MAX_READ_BYTES);

struct PendingFileOptions {
    // The new file takes the place of a regular file at the path as a new
    // file: always through a temporary file, whether or not the old file is
    // writable, and without taking over its mode, owner or group. For a caller
    // that keeps the old file under another name first.
    bool as_new_file = false;
    // The target must be a regular file, or nothing yet: anything else (a
    // device, a FIFO, a socket) is refused with OSError "not a regular file"
    // instead of being written in place, and a file written in place is opened
    // without waiting and checked before it is truncated, so that a FIFO put
    // in its place meanwhile neither blocks the save nor gets the text. For a
    // file the program keeps for itself, which only it names.
    bool regular_only = false;
};

// The new content of a file, held until commit() saves it the way a plain
// write would, atomically where it can. What happens depends on what is at
// target(), seen when the object is made:
//
// - nothing, or a writable regular file: the text (with the platform's line
//   ends) goes to a new, exclusively created temporary file
//   ".<name>.<random>.tmp" in the target's folder and is flushed to disk; the
//   temporary file takes the mode, owner and group of the file it will
//   replace; commit() renames it over the target in one step, so readers see
//   the old file or the new one, never a part.
// - a writable regular file whose folder cannot take the temporary file (no
//   permission, read-only), or whose owner or group the new file could not
//   keep: commit() writes the text into the file itself (truncated first, not
//   atomic), as a plain write does.
// - a regular file that is not writable: OSError "Permission denied", as a
//   plain write gives.
// - anything else (a device, a FIFO, a socket): commit() opens it and writes
//   the text into it, as a plain write does (a FIFO waits for a reader; a
//   socket cannot be opened: OSError). It is never replaced by a file.
//   With the option regular_only, OSError "not a regular file" instead.
// - a folder: OSError "Is a directory".
//
// Until commit() succeeds the target is untouched, and the destructor removes
// the temporary file. The folder must exist. A successful commit() also
// removes what interrupted saves of the same target left (see
// remove_leftovers). Failures are OSError naming `path`.
class PendingFile {
public:
    PendingFile(const std::filesystem::path& path, std::string_view text, const PendingFileOptions& opts = {});
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // The file commit() writes: `path`, or the file a chain of symbolic links
    // at `path` names (the links keep pointing at it; a loop is an OSError
    // "Too many levels of symbolic links").
    const std::filesystem::path& target() const { return _target; }

    // Saves the text as described above. Once only (RuntimeError after that).
    void commit();

private:
    void _write_in_place();
    void _discard_temporary() noexcept;

    std::filesystem::path _path;  // as given, for messages
    std::filesystem::path _target;
    std::filesystem::path _temporary;  // empty when there is none
    int _fd = -1;                      // the temporary file, open and locked while it exists
    bool _in_place = false;
    bool _special = false;  // not a regular file: never one with temporary files
    bool _regular_only = false;
    bool _committed = false;
    std::string _text;  // kept for a write in place
};

// Saves `text` as the content of `path`: PendingFile(path, text).commit().
void write_text_file(const std::filesystem::path& path, std::string_view text);

// Gives the file `from` the name `to` as well, replacing what is at `to` in one
// step: a hard link (whatever the file's permissions allow), or a copy where
// the file system has no hard links. `from` keeps its name throughout. The
// link is made under a temporary name of `to` first (".<name>.<random>.tmp"),
// which the file's lock and its folder's mark as held, so that
// remove_leftovers(to) elsewhere leaves it alone; that name is gone when this
// returns, also where `to` named the file already (another save kept it there).
// FileError "Cannot keep <from> as <to>: <reason>".
// With `only`, exactly that file is kept: when the name `from` no longer
// stands for it (another file took its name, or none is there), nothing at
// `to` changes and the result is false. True when the file was kept.
bool keep_as(const std::filesystem::path& from, const std::filesystem::path& to,
             const std::optional<FileIdentity>& only = std::nullopt);

// Removes what interrupted saves of `target` left in its folder: its temporary
// files (".<name>.<random>.tmp", as PendingFile and keep_as make them) that no
// writer holds, however new. A writer holds its temporary file for as long as
// it lives: it keeps it locked (flock; the kernel lets go of the lock when the
// process ends, also when it is killed), and on Windows open. A file its
// owner may neither read nor write cannot be opened to see its lock (a second
// name keep_as gave such a file): it goes when it is this user's own and no
// keep_as holds the folder (a shared lock of the folder); another user's
// stays. Only regular files by that name are looked at, never through a
// symbolic link. A successful PendingFile::commit() does this for its own
// target; this is for the other names a program saves beside it. Best effort: anything that cannot
// be checked or removed stays.
void remove_leftovers(const std::filesystem::path& target) noexcept;

}  // namespace mosaro
