#pragma once
// Files the library reads and writes whole (graph files, the settings file):
// the user's home folder, "~" in paths, reading a file, and replacing one so
// that a failure at any point leaves the old file as it was.
//
// Failures are OSError, "Cannot read <path>: <reason>" or "Cannot write
// <path>: <reason>", the path quoted as given.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace mosaro {

// The home folder of the current user ("" : HOME, or the user database when
// HOME is unset or empty; USERPROFILE on Windows) or of the user named `user`
// (none on Windows). None when there is no such user or no home entry.
std::optional<std::filesystem::path> home_folder(const std::string& user = "");

// A leading "~" replaced by the user's home folder, "~name" by the home folder
// of user `name`; anything else, or a home folder that cannot be found, is
// returned unchanged.
std::filesystem::path expand_user(const std::filesystem::path& path);

// The whole content of a file, byte for byte. OSError when it cannot be read
// (missing, a folder, no permission).
std::string read_text_file(const std::filesystem::path& path);

// The new content of a file, written in full and flushed to disk beside it
// before anything happens to the file itself.
//
// The constructor writes `text` (with the platform's line ends) to a new,
// exclusively created temporary file ".<name>.<random>.tmp" in the folder of
// target() and flushes it to disk. commit() gives it the permissions of the
// file at target() if there is one then, and renames it over target() in one
// step, so readers see the old file or the new one, never a part. Until
// commit() succeeds the target is untouched, and the destructor removes the
// temporary file. The folder must exist; a folder at `path` is refused.
// Failures are OSError naming `path`.
class PendingFile {
public:
    PendingFile(const std::filesystem::path& path, std::string_view text);
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // The file commit() replaces: `path`, or the file a symbolic link at
    // `path` names (the link keeps pointing at it).
    const std::filesystem::path& target() const { return _target; }

    // Renames the temporary file over target(), keeping the permissions of
    // the file it replaces. Once only (RuntimeError after that).
    void commit();

private:
    std::filesystem::path _path;  // as given, for messages
    std::filesystem::path _target;
    std::filesystem::path _temporary;  // empty once committed
};

// Replaces the content of `path` with `text`: PendingFile(path, text).commit().
void write_text_file(const std::filesystem::path& path, std::string_view text);

}  // namespace mosaro
