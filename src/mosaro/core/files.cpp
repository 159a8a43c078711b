#include "mosaro/core/files.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <system_error>
#include <thread>
#include <utility>

#include "mosaro/core/errors.hpp"
#include "mosaro/core/text.hpp"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace mosaro {

namespace {

[[noreturn]] void throw_os(const char* what, const fs::path& p, const std::string& reason) {
    throw FileError(std::string("Cannot ") + what + " " + quote_string(p.string()) + ": " + reason, reason);
}

std::string errno_message(int err) { return std::generic_category().message(err); }

bool is_separator(fs::path::value_type c) {
#ifdef _WIN32
    return c == L'/' || c == L'\\';
#else
    return c == '/';
#endif
}

// ------------------------------------------------------------ low-level I/O

#ifdef _WIN32
using Stat = struct _stat64;
int stat_of(const fs::path& p, Stat& st) { return ::_wstat64(p.c_str(), &st); }
int lstat_of(const fs::path& p, Stat& st) { return ::_wstat64(p.c_str(), &st); }
int stat_of_fd(int fd, Stat& st) { return ::_fstat64(fd, &st); }
bool is_regular(const Stat& st) { return (st.st_mode & _S_IFMT) == _S_IFREG; }
bool is_folder(const Stat& st) { return (st.st_mode & _S_IFMT) == _S_IFDIR; }
// Read byte for byte; written in text mode: "\n" becomes the platform's line end.
int open_read(const fs::path& p) { return ::_wopen(p.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT); }
int open_write(const fs::path& p) {
    return ::_wopen(p.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_TEXT | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}
// A new file, created exclusively (never through something planted at the name).
int create_exclusive(const fs::path& p) {
    return ::_wopen(p.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_TEXT | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}
long long read_some(int fd, char* buf, std::size_t n) {
    return ::_read(fd, buf, static_cast<unsigned>(std::min<std::size_t>(n, 1u << 30)));
}
long long write_some(int fd, const char* buf, std::size_t n) {
    return ::_write(fd, buf, static_cast<unsigned>(std::min<std::size_t>(n, 1u << 30)));
}
int flush_to_disk(int fd) { return ::_commit(fd); }
int close_fd(int fd) { return ::_close(fd); }
// Nothing opened here waits (there are no FIFOs to wait for); a file written
// in place is opened untouched, checked, then truncated.
int open_read_at_once(const fs::path& p) { return open_read(p); }
int open_write_untouched(const fs::path& p) {
    return ::_wopen(p.c_str(), _O_WRONLY | _O_CREAT | _O_TEXT | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}
int make_blocking(int) { return 0; }
int truncate_fd(int fd) { return ::_chsize_s(fd, 0) == 0 ? 0 : -1; }
#else
using Stat = struct stat;
int stat_of(const fs::path& p, Stat& st) { return ::stat(p.c_str(), &st); }
int lstat_of(const fs::path& p, Stat& st) { return ::lstat(p.c_str(), &st); }
int stat_of_fd(int fd, Stat& st) { return ::fstat(fd, &st); }
bool is_regular(const Stat& st) { return S_ISREG(st.st_mode); }
bool is_folder(const Stat& st) { return S_ISDIR(st.st_mode); }
int open_read(const fs::path& p) { return ::open(p.c_str(), O_RDONLY | O_CLOEXEC); }
int open_write(const fs::path& p) { return ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666); }
int create_exclusive(const fs::path& p) { return ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666); }
long long read_some(int fd, char* buf, std::size_t n) { return ::read(fd, buf, n); }
long long write_some(int fd, const char* buf, std::size_t n) { return ::write(fd, buf, n); }
int flush_to_disk(int fd) { return ::fsync(fd); }
int close_fd(int fd) { return ::close(fd); }
// Opened without waiting (a FIFO without a writer or reader would hold the
// call for ever), never as a controlling terminal, and for writing without
// truncating: what was opened is checked before anything is changed.
int open_read_at_once(const fs::path& p) { return ::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); }
int open_write_untouched(const fs::path& p) {
    return ::open(p.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
}
int make_blocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags < 0 ? -1 : ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}
int truncate_fd(int fd) { return ::ftruncate(fd, 0); }
#endif

constexpr const char* NOT_REGULAR = "not a regular file";

FileIdentity identity_of(const Stat& st) {
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// Writes all of text to fd; 0 or an errno value.
int write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const long long n = write_some(fd, text.data(), text.size());
        if (n > 0) text.remove_prefix(static_cast<std::size_t>(n));
        else if (n < 0 && errno == EINTR) continue;
        else return n < 0 ? errno : EIO;
    }
    return 0;
}

// ------------------------------------------------------------ temporary files

constexpr std::size_t SUFFIX_LENGTH = 12;
constexpr char SUFFIX_DIGITS[] = "0123456789abcdefghijklmnopqrstuv";

std::string unique_suffix() {
    static std::atomic<std::uint64_t> sequence{0};
    std::uint64_t bits = ++sequence * 0x9e3779b97f4a7c15ULL;
    bits ^= static_cast<std::uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count());
    try {
        std::random_device rd;
        bits ^= (static_cast<std::uint64_t>(rd()) << 32) | rd();
    } catch (const std::exception&) {
        // The clock and the sequence still spread the names; creation is exclusive anyway.
    }
    std::string out;
    for (std::size_t i = 0; i < SUFFIX_LENGTH; ++i, bits >>= 5) out += SUFFIX_DIGITS[bits & 31u];
    return out;
}

// The name of a temporary file of `target` (".<name>.<suffix>.tmp") for a
// fresh suffix, and whether `name` is one for any suffix.
fs::path temporary_name(const fs::path& target) {
    fs::path name = ".";
    name += target.filename();
    name += "." + unique_suffix() + ".tmp";
    return name;
}

bool is_temporary_name(const std::string& name, const std::string& target_name) {
    const std::string prefix = "." + target_name + ".";
    const std::string suffix = ".tmp";
    if (name.size() != prefix.size() + SUFFIX_LENGTH + suffix.size()) return false;
    if (!name.starts_with(prefix) || !name.ends_with(suffix)) return false;
    const std::string_view digits(name.data() + prefix.size(), SUFFIX_LENGTH);
    return std::all_of(digits.begin(), digits.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'v');
    });
}

fs::path folder_of(const fs::path& p) { return p.has_parent_path() ? p.parent_path() : fs::path("."); }

// A file or folder opened, closed with the object.
class OpenFile {
public:
    explicit OpenFile(int fd = -1) : _fd(fd) {}
    ~OpenFile() {
        if (_fd >= 0) close_fd(_fd);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int fd() const { return _fd; }
    void reset(int fd) {
        if (_fd >= 0) close_fd(_fd);
        _fd = fd;
    }

private:
    int _fd = -1;
};

#ifndef _WIN32
// Opens a file only to lock it: for reading, or for writing where its mode
// allows only that (nothing is written or truncated); without waiting, and
// with `follow` false never through a symbolic link. -1 and errno when it
// cannot be opened either way.
int open_to_lock(const fs::path& p, bool follow) {
    const int flags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW);
    int fd;
    do fd = ::open(p.c_str(), O_RDONLY | flags);
    while (fd < 0 && errno == EINTR);
    if (fd >= 0 || errno != EACCES) return fd;
    do fd = ::open(p.c_str(), O_WRONLY | flags);
    while (fd < 0 && errno == EINTR);
    return fd;
}

int open_folder(const fs::path& p) { return ::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }
#endif

// A file or folder opened and locked shared for as long as the object lives,
// as a writer holds its temporary file; any number of savers may hold the
// same one. A cleaning locks what it removes only for a moment, so that is
// waited for, briefly; best effort (what cannot be opened is not held).
class HeldFile {
public:
    explicit HeldFile(int fd) : _file(fd) {
#ifndef _WIN32
        for (int attempt = 0; _file.fd() >= 0 && attempt < 100; ++attempt) {
            if (::flock(_file.fd(), LOCK_SH | LOCK_NB) == 0 || (errno != EWOULDBLOCK && errno != EINTR)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
#endif
    }

private:
    OpenFile _file;
};

// Marks a temporary file its writer has just created as held, for as long as
// the writer has it open, so that the cleaning of other saves leaves it
// alone; false when a cleaning took it first. On Windows an open file cannot
// be removed: it is held from its creation. Elsewhere it is locked, and the
// kernel lets go of the lock when the process ends, however it ends: a file
// nobody holds locked is one whose writer is gone. A cleaning may have taken
// it in the moment between its creation and the lock; its name is gone then.
bool hold_new_file(int fd) {
#ifdef _WIN32
    (void)fd;
    return true;
#else
    int locked;
    do locked = ::flock(fd, LOCK_EX);
    while (locked != 0 && errno == EINTR);
    // Where files cannot be locked, no cleaning can lock one either, and none removes it.
    Stat st{};
    return stat_of_fd(fd, st) != 0 || st.st_nlink > 0;
#endif
}

// The file a plain write to `path` would write: `path` itself, or for a
// symbolic link the file its chain of links names, whether or not that
// exists yet. `st` receives the file's status when it exists.
fs::path resolve_target(const fs::path& path, Stat& st, bool& exists) {
    exists = stat_of(path, st) == 0;
    std::error_code ec;
    if (exists) {
        // A regular file is written beside the file the links name, so that
        // the links keep naming it. (A path that cannot be resolved, such as
        // an open file that was deleted, is written in place.) Anything else
        // is opened by the path as given, which also holds for names such as
        // "/dev/stdout" that resolve to no path.
        if (!is_regular(st) || !fs::is_symlink(fs::symlink_status(path, ec))) return path;
        fs::path real = fs::canonical(path, ec);
        return ec ? path : real;
    }
    if (errno != ENOENT) throw_os("write", path, errno_message(errno));
    // Nothing there, or links to nothing: the name at the end of the chain.
    fs::path at = path;
    for (int hops = 0; fs::is_symlink(fs::symlink_status(at, ec)); ++hops) {
        if (hops == 40) throw_os("write", path, errno_message(ELOOP));
        const fs::path link = fs::read_symlink(at, ec);
        if (ec) throw_os("write", path, ec.message());
        at = link.is_absolute() ? link : at.parent_path() / link;
    }
    return at;
}

// The folder refuses new files: a write in place may still succeed.
bool folder_refuses(int err) { return err == EACCES || err == EPERM || err == EROFS; }

}  // namespace

// ------------------------------------------------------------ home folders

#ifdef _WIN32
std::optional<fs::path> home_folder(const std::string& user) {
    if (!user.empty()) return std::nullopt;
    const wchar_t* profile = ::_wgetenv(L"USERPROFILE");
    if (!profile || !*profile) return std::nullopt;
    return fs::path(profile);
}
#else
std::optional<fs::path> home_folder(const std::string& user) {
    if (user.empty()) {
        if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home);
    }
    struct passwd entry {};
    struct passwd* found = nullptr;
    std::string buffer(16384, '\0');
    const int err = user.empty() ? ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found)
                                 : ::getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found);
    if (err != 0 || !found || !found->pw_dir || !*found->pw_dir) return std::nullopt;
    return fs::path(found->pw_dir);
}
#endif

fs::path expand_user(const fs::path& path) {
    const fs::path::string_type& text = path.native();
    if (text.empty() || text[0] != '~') return path;
    std::size_t end = 1;
    while (end < text.size() && !is_separator(text[end])) ++end;
    // Only named users need the narrow form, and only the user database knows them.
    const std::string user = end > 1 ? fs::path(text.substr(1, end - 1)).string() : std::string();
    const std::optional<fs::path> home = home_folder(user);
    if (!home) return path;
    fs::path::string_type base = home->native();
    // "~/" on a home of "/" must not give "//".
    while (base.size() > 1 && is_separator(base.back())) base.pop_back();
    if (end == text.size()) return fs::path(std::move(base));
    if (base.size() == 1 && is_separator(base[0])) return fs::path(text.substr(end));
    return fs::path(base + text.substr(end));
}

// ------------------------------------------------------------ reading

namespace {

std::string read_whole(const fs::path& path, std::uint64_t max_bytes, bool regular_only,
                       FileIdentity* read_from = nullptr) {
    if (regular_only) {
        // Looked at before it is opened: opening a device can act on it
        // (rewind a tape, arm a watchdog), and what is no file is not opened.
        Stat named{};
        if (stat_of(path, named) != 0) throw_os("read", path, errno_message(errno));
        if (is_folder(named)) throw_os("read", path, errno_message(EISDIR));
        if (!is_regular(named)) throw_os("read", path, NOT_REGULAR);
        // The file that could not be opened, should opening it fail.
        if (read_from) *read_from = identity_of(named);
    }
    int fd;
    do fd = regular_only ? open_read_at_once(path) : open_read(path);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) throw_os("read", path, errno_message(errno));
    auto fail = [&](const std::string& reason) {
        close_fd(fd);
        throw_os("read", path, reason);
    };
    const std::string too_large = "larger than " + std::to_string(max_bytes) + " bytes";
    Stat st{};
    if (stat_of_fd(fd, st) != 0) fail(errno_message(errno));
    if (read_from) *read_from = identity_of(st);  // what was opened, whatever has its name now
    if (is_folder(st)) fail(errno_message(EISDIR));
    const bool regular = is_regular(st);
    if (regular_only && !regular) fail(NOT_REGULAR);
    if (regular_only && make_blocking(fd) != 0) fail(errno_message(errno));
    if (regular && static_cast<std::uint64_t>(st.st_size) > max_bytes) fail(too_large);

    // One byte more than allowed shows that there is more; a regular file is
    // read in one go (one more byte to see its end, or that it grew).
    const std::uint64_t cap = std::min<std::uint64_t>(max_bytes, std::string().max_size() - 1) + 1;
    std::string text;
    std::size_t used = 0;
    std::size_t step = regular ? static_cast<std::size_t>(st.st_size) + 1 : std::size_t{1} << 16;
    for (;;) {
        if (used == text.size()) {
            if (used >= cap) fail(too_large);
            text.resize(static_cast<std::size_t>(std::min<std::uint64_t>(cap, used + step)));
            step = std::max(step, used);  // doubles from here on
        }
        const long long n = read_some(fd, text.data() + used, text.size() - used);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail(errno_message(errno));
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    close_fd(fd);
    if (used > max_bytes) throw_os("read", path, too_large);
    text.resize(used);
    return text;
}

}  // namespace

std::string read_text_file(const fs::path& path, std::uint64_t max_bytes) {
    return read_whole(path, max_bytes, false);
}

std::string read_regular_file(const fs::path& path, std::uint64_t max_bytes) {
    return read_whole(path, max_bytes, true);
}

std::string read_regular_file(const fs::path& path, FileIdentity& read_from, std::uint64_t max_bytes) {
    return read_whole(path, max_bytes, true, &read_from);
}

// ------------------------------------------------------------ writing

PendingFile::PendingFile(const fs::path& path, std::string_view text, const PendingFileOptions& opts) : _path(path) {
    Stat old{};
    bool exists = false;
    _target = resolve_target(path, old, exists);
    if (exists && is_folder(old)) throw_os("write", _path, errno_message(EISDIR));
    if (exists && !is_regular(old) && opts.regular_only) throw_os("write", _path, NOT_REGULAR);
    _regular_only = opts.regular_only;
    // Anything but a regular file is written in place (a device, a pipe).
    if (exists && !is_regular(old)) {
        _in_place = _special = true;
        _text = text;
        return;
    }
    const bool replaces = exists && !opts.as_new_file;
#ifndef _WIN32
    // As a plain write would be refused, whatever the folder allows.
    if (replaces && ::faccessat(AT_FDCWD, _target.c_str(), W_OK, AT_EACCESS) != 0)
        throw_os("write", _path, errno_message(errno));
#endif

    for (int attempt = 0; _fd < 0; ++attempt) {
        _temporary = _target.parent_path() / temporary_name(_target);
        _fd = create_exclusive(_temporary);
        if (_fd >= 0) {
            if (hold_new_file(_fd)) break;
            // Taken by a cleaning before it was held: under a new name.
            close_fd(_fd);
            _fd = -1;
            _temporary.clear();
            if (attempt < 50) continue;
            throw_os("write", _path, errno_message(ENOENT));
        }
        const int err = errno;
        _temporary.clear();
        if (err == EEXIST && attempt < 50) continue;
        if (replaces && folder_refuses(err)) {
            _in_place = true;
            _text = text;
            return;
        }
        throw_os("write", _path, errno_message(err));
    }
#ifndef _WIN32
    if (replaces) {
        // The old file's owner, group and mode, before the text is in: the
        // text is never readable by more users than the old file allowed.
        Stat fresh{};
        bool kept = stat_of_fd(_fd, fresh) == 0;
        if (kept && (fresh.st_uid != old.st_uid || fresh.st_gid != old.st_gid))
            kept = ::fchown(_fd, old.st_uid, old.st_gid) == 0;
        kept = kept && ::fchmod(_fd, old.st_mode & 07777) == 0;
        if (!kept) {
            // A replaced file would change hands: write into the file itself instead.
            _discard_temporary();
            _in_place = true;
            _text = text;
            return;
        }
    }
#endif
    int err = write_all(_fd, text);
    if (err == 0 && flush_to_disk(_fd) != 0) err = errno;
    if (err != 0) {
        _discard_temporary();  // a constructor that throws runs no destructor
        throw_os("write", _path, errno_message(err));
    }
}

PendingFile::~PendingFile() { _discard_temporary(); }

void PendingFile::_discard_temporary() noexcept {
    if (_fd >= 0) close_fd(_fd);
    _fd = -1;
    if (_temporary.empty()) return;
    std::error_code ignored;
    fs::remove(_temporary, ignored);
    _temporary.clear();
}

void PendingFile::_write_in_place() {
    int fd;
    do fd = _regular_only ? open_write_untouched(_target) : open_write(_target);
    while (fd < 0 && errno == EINTR);
    Stat now{};
    if (fd < 0) {
        // Opened without waiting, a FIFO that has no reader fails: say what it is.
        const int err = errno;
        if (_regular_only && stat_of(_target, now) == 0 && !is_regular(now)) throw_os("write", _path, NOT_REGULAR);
        throw_os("write", _path, errno_message(err));
    }
    if (_regular_only) {
        // Checked before it is changed: what is there now may not be what was.
        std::string refused;
        if (stat_of_fd(fd, now) != 0) refused = errno_message(errno);
        else if (!is_regular(now)) refused = NOT_REGULAR;
        else if (make_blocking(fd) != 0 || truncate_fd(fd) != 0) refused = errno_message(errno);
        if (!refused.empty()) {
            close_fd(fd);
            throw_os("write", _path, refused);
        }
    }
    int err = write_all(fd, _text);
    Stat st{};
    // Only files keep what is flushed; pipes and devices refuse the request.
    if (err == 0 && stat_of_fd(fd, st) == 0 && is_regular(st) && flush_to_disk(fd) != 0) err = errno;
    if (close_fd(fd) != 0 && err == 0) err = errno;
    if (err != 0) throw_os("write", _path, errno_message(err));
}

void PendingFile::commit() {
    if (_committed) throw RuntimeError("Cannot write " + quote_string(_path.string()) + ": already committed");
    if (_in_place) {
        _write_in_place();
    } else {
        std::error_code ec;
        fs::rename(_temporary, _target, ec);
        if (ec) throw_os("write", _path, ec.message());
        _temporary.clear();
        close_fd(_fd);  // releases the lock
        _fd = -1;
    }
    _committed = true;
    if (!_special) remove_leftovers(_target);
}

void write_text_file(const fs::path& path, std::string_view text) { PendingFile(path, text).commit(); }

bool keep_as(const fs::path& from, const fs::path& to, const std::optional<FileIdentity>& only) {
    auto fail = [&](const std::string& reason) {
        throw FileError("Cannot keep " + quote_string(from.string()) + " as " + quote_string(to.string()) + ": " + reason,
                        reason);
    };
    // The second name goes to a fresh temporary name first, which then
    // replaces whatever is at `to` in one rename. Until then the file is held
    // locked, as a temporary file being written is, since its second name is
    // one a leftover cleaning looks at; so is the folder, for a file its owner
    // may neither read nor write, which cannot be locked at all. Where the
    // locks could not be had, a cleaning may take the second name before the
    // rename: it is made anew.
    // The file `only` names is checked on the second name, which holds what
    // was linked whatever has taken the name `from` since.
#ifndef _WIN32
    const HeldFile held(open_to_lock(from, true));
    const HeldFile held_folder(open_folder(folder_of(to)));
#endif
    std::error_code ec;
    for (int attempt = 0;; ++attempt) {
        const fs::path second = to.parent_path() / temporary_name(to);
        fs::create_hard_link(from, second, ec);
        if (ec == std::errc::file_exists && attempt < 50) continue;
        if (ec == std::errc::no_such_file_or_directory && only) return false;
        if (ec == std::errc::operation_not_permitted || ec == std::errc::not_supported ||
            ec == std::errc::cross_device_link || ec == std::errc::too_many_links) {
            // No hard link here: a copy, saved like any file.
            try {
                FileIdentity copied;
                const std::string text = read_regular_file(from, copied);
                if (only && copied != *only) return false;
                PendingFile(to, text, {.as_new_file = true, .regular_only = true}).commit();
            } catch (const OSError& e) {
                std::error_code ignored;
                if (only && !fs::exists(fs::symlink_status(from, ignored))) return false;
                fail(e.what());
            }
            return true;
        }
        if (ec) fail(ec.message());
        Stat linked{};
        if (lstat_of(second, linked) != 0) {
            const int err = errno;
            if (err == ENOENT && attempt < 50) continue;  // taken by a cleaning: made anew
            fs::remove(second, ec);
            fail(errno_message(err));
        }
        if (only && identity_of(linked) != *only) {
            fs::remove(second, ec);
            return false;
        }
        fs::rename(second, to, ec);
        std::error_code ignored;
        if (!ec) {
            // Where `to` names this very file already (another save kept it
            // there a moment ago), the rename changes nothing, yet succeeds:
            // both names stay.
            Stat left{};
            if (lstat_of(second, left) == 0 && identity_of(left) == identity_of(linked)) fs::remove(second, ignored);
            return true;
        }
        if (ec == std::errc::no_such_file_or_directory && !fs::exists(fs::symlink_status(second, ignored)) &&
            attempt < 50)
            continue;
        fs::remove(second, ignored);
        fail(ec.message());
    }
}

// ------------------------------------------------------------ leftovers of interrupted saves

void remove_leftovers(const fs::path& target) noexcept {
    try {
        const std::string target_name = target.filename().string();
        const fs::path folder = folder_of(target);
#ifndef _WIN32
        OpenFile folder_lock;  // opened at the first file that cannot be opened
#endif
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            const fs::path& candidate = it->path();
            if (!is_temporary_name(candidate.filename().string(), target_name)) continue;
#ifdef _WIN32
            // A file another process still has open cannot be removed there.
            if (fs::is_regular_file(fs::symlink_status(candidate, ec))) fs::remove(candidate, ec);
#else
            // Looked at before it is opened: only a regular file, never
            // through a link, and nothing that opening could act on.
            Stat named{}, held{};
            if (::lstat(candidate.c_str(), &named) != 0 || !S_ISREG(named.st_mode)) continue;
            // The name must still be this file when it goes.
            auto still_names = [&](const Stat& file) {
                Stat now{};
                return ::lstat(candidate.c_str(), &now) == 0 && S_ISREG(now.st_mode) && now.st_dev == file.st_dev &&
                       now.st_ino == file.st_ino;
            };
            const OpenFile file(open_to_lock(candidate, false));
            if (file.fd() >= 0) {
                // The lock shows that no writer holds it.
                if (stat_of_fd(file.fd(), held) == 0 && S_ISREG(held.st_mode) &&
                    ::flock(file.fd(), LOCK_EX | LOCK_NB) == 0 && still_names(held))
                    ::unlink(candidate.c_str());
            } else if (errno == EACCES && named.st_uid == ::geteuid()) {
                // A file of our own that we may neither read nor write: only
                // a keeping aside names one so, and it holds the folder while
                // the name may be its own. Whether another user's writer still
                // holds such a file cannot be seen: it stays.
                if (folder_lock.fd() < 0) folder_lock.reset(open_folder(folder));
                if (folder_lock.fd() >= 0 && ::flock(folder_lock.fd(), LOCK_EX | LOCK_NB) == 0) {
                    if (still_names(named)) ::unlink(candidate.c_str());
                    ::flock(folder_lock.fd(), LOCK_UN);
                }
            }
#endif
        }
    } catch (...) {
        // Cleaning up is no part of the save that succeeded.
    }
}

}  // namespace mosaro
