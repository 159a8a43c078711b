#include "mosaro/core/files.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <system_error>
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
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace mosaro {

namespace {

[[noreturn]] void throw_os(const char* what, const fs::path& p, const std::string& reason) {
    throw OSError(std::string("Cannot ") + what + " " + quote_string(p.string()) + ": " + reason);
}

std::string errno_message(int err) { return std::generic_category().message(err); }

bool is_separator(fs::path::value_type c) {
#ifdef _WIN32
    return c == L'/' || c == L'\\';
#else
    return c == '/';
#endif
}

// ------------------------------------------------------------ temporary files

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
    static constexpr char DIGITS[] = "0123456789abcdefghijklmnopqrstuv";
    std::string out;
    for (int i = 0; i < 12; ++i, bits >>= 5) out += DIGITS[bits & 31u];
    return out;
}

// A new file, created exclusively (never through something planted at the
// name); -1 with errno set on failure.
int create_exclusive(const fs::path& p) {
#ifdef _WIN32
    // Text mode: "\n" becomes the platform's line end.
    return ::_wopen(p.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_TEXT | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
#else
    return ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
#endif
}

// Writes all of text to fd, flushes it to disk and closes fd; 0 or an errno value.
int write_all_and_close(int fd, std::string_view text) {
    int err = 0;
    while (!text.empty() && err == 0) {
#ifdef _WIN32
        const auto chunk = static_cast<unsigned>(std::min<std::size_t>(text.size(), 1u << 30));
        const auto n = static_cast<long long>(::_write(fd, text.data(), chunk));
#else
        const auto n = static_cast<long long>(::write(fd, text.data(), text.size()));
#endif
        if (n > 0) text.remove_prefix(static_cast<std::size_t>(n));
        else if (n < 0 && errno == EINTR) continue;
        else err = n < 0 ? errno : EIO;
    }
#ifdef _WIN32
    if (err == 0 && ::_commit(fd) != 0) err = errno;
    if (::_close(fd) != 0 && err == 0) err = errno;
#else
    if (err == 0 && ::fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && err == 0) err = errno;
#endif
    return err;
}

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

std::string read_text_file(const fs::path& path) {
    std::error_code ec;
    if (fs::is_directory(path, ec)) throw_os("read", path, "Is a directory");
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) throw_os("read", path, errno_message(errno ? errno : ENOENT));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw_os("read", path, errno_message(errno ? errno : EIO));
    return text;
}

// ------------------------------------------------------------ writing

PendingFile::PendingFile(const fs::path& path, std::string_view text) : _path(path), _target(path) {
    std::error_code ec;
    // Write where a symbolic link points, as an in-place write would.
    if (fs::is_symlink(fs::symlink_status(_target, ec))) {
        fs::path resolved = fs::weakly_canonical(_target, ec);
        if (!ec) _target = std::move(resolved);
    }
    if (fs::is_directory(_target, ec)) throw_os("write", _path, "Is a directory");

    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        fs::path name = ".";
        name += _target.filename();
        name += "." + unique_suffix() + ".tmp";
        _temporary = _target.parent_path() / name;
        fd = create_exclusive(_temporary);
        if (fd < 0 && (errno != EEXIST || attempt >= 50)) {
            const int err = errno;
            _temporary.clear();
            throw_os("write", _path, errno_message(err));
        }
    }
    if (const int err = write_all_and_close(fd, text); err != 0) {
        // A constructor that throws runs no destructor.
        fs::remove(_temporary, ec);
        _temporary.clear();
        throw_os("write", _path, errno_message(err));
    }
}

PendingFile::~PendingFile() {
    if (_temporary.empty()) return;
    std::error_code ignored;
    fs::remove(_temporary, ignored);
}

void PendingFile::commit() {
    if (_temporary.empty()) throw RuntimeError("Cannot write " + quote_string(_path.string()) + ": already committed");
    std::error_code ec;
    // Taken now, not when the text was written: a file the caller moved aside
    // meanwhile is not being replaced, and gives nothing to keep.
    if (const fs::file_status old = fs::status(_target, ec); fs::is_regular_file(old))
        fs::permissions(_temporary, old.permissions(), ec);
    fs::rename(_temporary, _target, ec);
    if (ec) throw_os("write", _path, ec.message());
    _temporary.clear();
}

void write_text_file(const fs::path& path, std::string_view text) { PendingFile(path, text).commit(); }

}  // namespace mosaro
