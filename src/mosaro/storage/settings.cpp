// Needs no GUI: the fuzz target for the settings reader compiles this file on
// its own, without the GUI library.
#include "mosaro/storage/settings.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <system_error>

#include "mosaro/core/errors.hpp"
#include "mosaro/core/json.hpp"
#include "mosaro/core/text.hpp"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace mosaro {

namespace {

constexpr const char* KEY_POS = "window_pos";
constexpr const char* KEY_SIZE = "window_size";
constexpr const char* KEY_THEME = "theme_name";

int window_int(const Value& v) {
    const std::int64_t i = to_int(v);
    if (i < INT_MIN || i > INT_MAX) throw OverflowError("window coordinate " + std::to_string(i) + " is out of range");
    return static_cast<int>(i);
}

std::optional<std::array<int, 2>> int_pair(const Value* v) {
    if (!v || !v->is_list() || v->size() != 2) return std::nullopt;
    const List& items = v->as_list();
    return std::array<int, 2>{window_int(items[0]), window_int(items[1])};
}

Value pair_value(const std::optional<std::array<int, 2>>& p) {
    if (!p) return Value();
    return Value::list({(*p)[0], (*p)[1]});
}

std::string quoted(const fs::path& p) {
    return quote_string(p.string());
}

std::string errno_text(int err) {
    return std::generic_category().message(err);
}

// The whole file, after checking that it is one: a folder or a device is an
// OSError rather than a blocking or meaningless read.
std::string read_settings_file(const fs::path& path) {
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (ec) throw OSError("Cannot read settings file " + quoted(path) + ": " + ec.message());
    if (fs::is_directory(st)) throw OSError("Cannot read settings file " + quoted(path) + ": it is a directory");
    if (!fs::is_regular_file(st)) throw OSError("Cannot read settings file " + quoted(path) + ": not a regular file");
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) throw OSError("Cannot read settings file " + quoted(path) + ": " + errno_text(errno ? errno : EIO));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw OSError("Cannot read settings file " + quoted(path) + ": read error");
    return text;
}

bool exists_at(const fs::path& path, fs::file_status& st) {
    std::error_code ec;
    st = fs::status(path, ec);
    if (st.type() == fs::file_type::not_found) return false;
    if (ec) throw OSError("Cannot reach settings file " + quoted(path) + ": " + ec.message());
    return true;
}

// ------------------------------------------------------------------ writing

std::string random_suffix() {
    static constexpr char HEX[] = "0123456789abcdef";
    std::uint64_t bits = 0;
    try {
        std::random_device rd;
        bits = (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
    } catch (const std::exception&) {
        // Exclusive creation keeps names apart anyway; this only spreads them.
        static std::atomic<std::uint64_t> counter{0};
        bits = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
               (++counter * 0x9e3779b97f4a7c15ULL);
    }
    std::string out;
    for (int i = 0; i < 12; ++i, bits >>= 4) out += HEX[bits & 0xF];
    return out;
}

#ifdef _WIN32
int open_new_file(const fs::path& p) {
    // Text mode: lines end with the platform's line end.
    return ::_wopen(p.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_TEXT | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}
long write_some(int fd, const char* data, std::size_t n) {
    return ::_write(fd, data, static_cast<unsigned>(std::min<std::size_t>(n, INT_MAX)));
}
int sync_file(int fd) {
    return ::_commit(fd);
}
int close_file(int fd) {
    return ::_close(fd);
}
#else
int open_new_file(const fs::path& p) {
    // O_EXCL: never through a link planted at the name, never someone else's file.
    return ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}
long write_some(int fd, const char* data, std::size_t n) {
    return static_cast<long>(::write(fd, data, n));
}
int sync_file(int fd) {
    return ::fsync(fd);
}
int close_file(int fd) {
    return ::close(fd);
}
#endif

// Writes text to a new temporary file beside `path` and flushes it to disk.
// Returns its name; on failure nothing is left behind.
fs::path write_temporary(const fs::path& path, const std::string& text) {
    fs::path tmp;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        tmp = path;
        tmp += "." + random_suffix() + ".tmp";
        fd = open_new_file(tmp);
        if (fd < 0 && (errno != EEXIST || attempt >= 100))
            throw OSError("Cannot write settings file " + quoted(path) + ": " + errno_text(errno));
    }
    int err = 0;
    std::size_t done = 0;
    while (done < text.size() && err == 0) {
        const long n = write_some(fd, text.data() + done, text.size() - done);
        if (n > 0) done += static_cast<std::size_t>(n);
        else if (n < 0 && errno == EINTR) continue;
        else err = n < 0 ? errno : EIO;
    }
    if (err == 0 && sync_file(fd) != 0) err = errno;
    if (close_file(fd) != 0 && err == 0) err = errno;
    if (err != 0) {
        std::error_code ignored;
        fs::remove(tmp, ignored);
        throw OSError("Cannot write settings file " + quoted(path) + ": " + errno_text(err));
    }
    return tmp;
}

}  // namespace

// ------------------------------------------------------------------ AppSettings

Value AppSettings::to_dict() {
    if (window_size)
        for (int& c : *window_size) c = std::max(c, MIN_WINDOW_SIZE);
    Dict d;
    d.append_unchecked(KEY_POS, pair_value(window_pos));
    d.append_unchecked(KEY_SIZE, pair_value(window_size));
    d.append_unchecked(KEY_THEME, theme_name ? Value(*theme_name) : Value());
    return Value(std::move(d));
}

AppSettings AppSettings::from_dict(const Value& d) {
    if (!d.is_dict()) throw TypeError("settings must be a dict, not " + d.type_name());
    AppSettings s;
    s.window_pos = int_pair(d.find(KEY_POS));
    s.window_size = int_pair(d.find(KEY_SIZE));
    if (const Value* t = d.find(KEY_THEME); t && t->is_string() && !t->as_string().empty()) s.theme_name = t->as_string();
    return s;
}

AppSettings parse_settings(std::string_view text) {
    const Value doc = parse_json(text);
    if (!doc.is_dict()) return AppSettings{};
    return AppSettings::from_dict(doc);
}

// ------------------------------------------------------------------ SettingsStorage

AppSettings SettingsStorage::load(const fs::path& path) const {
    fs::file_status st;
    if (!exists_at(path, st)) return AppSettings{};
    return parse_settings(read_settings_file(path));
}

void SettingsStorage::save(const fs::path& path, AppSettings& settings) const {
    Value doc = settings.to_dict();

    // The file being replaced: keep its unknown members, or keep it aside when
    // it holds nothing load() could take settings from.
    bool keep_aside = false;
    fs::file_status st;
    if (exists_at(path, st)) {
        if (fs::is_directory(st)) throw OSError("Cannot write settings file " + quoted(path) + ": it is a directory");
        try {
            const Value old = parse_json(read_settings_file(path));
            AppSettings::from_dict(old);  // throws for what load() refuses, and for a non-dict
            for (const auto& [key, value] : old.as_dict())
                if (!doc.contains(key)) doc.as_dict().append_unchecked(key, value);
        } catch (const Error&) {
            keep_aside = true;
        }
    }

    const std::string text = dumps_json(doc, {.indent = indent, .sort_keys = false});
    const fs::path tmp = write_temporary(path, text);

    fs::path aside = path;
    aside += ".bad";
    std::error_code ec;
    if (keep_aside) {
        fs::rename(path, aside, ec);
        if (ec) {
            std::error_code ignored;
            fs::remove(tmp, ignored);
            throw OSError("Cannot keep the unreadable settings file " + quoted(path) + " as " + quoted(aside) + ": " +
                          ec.message());
        }
    }
    fs::rename(tmp, path, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(tmp, ignored);
        if (keep_aside) fs::rename(aside, path, ignored);
        throw OSError("Cannot replace settings file " + quoted(path) + ": " + ec.message());
    }
}

fs::path default_settings_path() {
#ifdef _WIN32
    const wchar_t* home = ::_wgetenv(L"USERPROFILE");
    if (!home || !*home) throw OSError("Cannot determine the home folder: USERPROFILE is not set");
    const fs::path base = home;
#else
    fs::path base;
    if (const char* home = std::getenv("HOME"); home && *home) {
        base = home;
    } else {
        struct passwd entry {};
        struct passwd* found = nullptr;
        std::string buffer(16384, '\0');
        const int err = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
        if (err != 0 || !found || !found->pw_dir || !*found->pw_dir)
            throw OSError("Cannot determine the home folder: HOME is not set and the user has no home entry");
        base = found->pw_dir;
    }
#endif
    return base / ".mosaro" / "settings.json";
}

}  // namespace mosaro
