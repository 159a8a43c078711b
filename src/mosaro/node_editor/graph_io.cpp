#include "mosaro/node_editor/graph_io.hpp"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <system_error>
#include <utility>

#include "mosaro/core/errors.hpp"
#include "mosaro/core/text.hpp"
#include "mosaro/node_editor/migrations.hpp"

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

std::string path_text(const fs::path& p) { return quote_string(p.string()); }

[[noreturn]] void throw_os(const char* what, const fs::path& p, const std::string& reason) {
    throw OSError(std::string("Cannot ") + what + " " + path_text(p) + ": " + reason);
}

std::string errno_message(int err) { return std::generic_category().message(err); }

// The integer value of a payload's version key; an absent key is version 0.
std::int64_t version_of(const Value& payload, std::string_view key) {
    const Value* v = payload.find(key);
    return v ? to_int(*v) : 0;
}

// ------------------------------------------------------------ home folders

#ifdef _WIN32
std::optional<std::string> home_folder(const std::string& user) {
    if (!user.empty()) return std::nullopt;
    const char* profile = std::getenv("USERPROFILE");
    if (!profile || !*profile) return std::nullopt;
    return std::string(profile);
}
#else
std::optional<std::string> home_folder(const std::string& user) {
    if (user.empty()) {
        if (const char* home = std::getenv("HOME"); home && *home) return std::string(home);
    }
    struct passwd entry {};
    struct passwd* found = nullptr;
    std::string buffer(16384, '\0');
    const int err = user.empty() ? ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found)
                                 : ::getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found);
    if (err != 0 || !found || !found->pw_dir || !*found->pw_dir) return std::nullopt;
    return std::string(found->pw_dir);
}
#endif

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
        const int chunk = static_cast<int>(std::min<std::size_t>(text.size(), 1u << 30));
        const auto n = static_cast<long long>(::_write(fd, text.data(), static_cast<unsigned>(chunk)));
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

// ------------------------------------------------------------ files

fs::path expand_user(const fs::path& path) {
    const std::string text = path.string();
    if (text.empty() || text[0] != '~') return path;
#ifdef _WIN32
    const std::size_t end = text.find_first_of("/\\", 1);
#else
    const std::size_t end = text.find('/', 1);
#endif
    const std::string user = text.substr(1, end == std::string::npos ? std::string::npos : end - 1);
    std::optional<std::string> home = home_folder(user);
    if (!home) return path;
    // "~/" on a home of "/" must not give "//".
    while (home->size() > 1 && (home->back() == '/' || home->back() == '\\')) home->pop_back();
    if (end == std::string::npos) return fs::path(*home);
    if (*home == "/") return fs::path(text.substr(end));
    return fs::path(*home + text.substr(end));
}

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

void write_text_file(const fs::path& path, std::string_view text) {
    std::error_code ec;
    fs::path target = path;
    // Write where a symbolic link points, as an in-place write would.
    if (fs::is_symlink(fs::symlink_status(target, ec))) {
        fs::path resolved = fs::weakly_canonical(target, ec);
        if (!ec) target = std::move(resolved);
    }
    const fs::file_status old_status = fs::status(target, ec);
    if (fs::is_directory(old_status)) throw_os("write", path, "Is a directory");

    fs::path tmp;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        tmp = target.parent_path() / ("." + target.filename().string() + "." + unique_suffix() + ".tmp");
        fd = create_exclusive(tmp);
        if (fd < 0 && (errno != EEXIST || attempt >= 50)) throw_os("write", path, errno_message(errno));
    }
    auto discard = [&] {
        std::error_code ignored;
        fs::remove(tmp, ignored);
    };
    if (const int err = write_all_and_close(fd, text); err != 0) {
        discard();
        throw_os("write", path, errno_message(err));
    }
    if (fs::is_regular_file(old_status)) fs::permissions(tmp, old_status.permissions(), ec);
    fs::rename(tmp, target, ec);
    if (ec) {
        discard();
        throw_os("write", path, ec.message());
    }
}

// ------------------------------------------------------------ graph files

Value dump_graph(const GraphState& st) {
    Dict payload;
    payload.append_unchecked("schema_version", Value(SCHEMA_VERSION));
    payload.append_unchecked("graph_version", Value(GRAPH_VERSION));
    payload.append_unchecked("graph", st.to_dict());
    return Value(std::move(payload));
}

void save_graph_to_file(const fs::path& path, const GraphState& st, const SaveGraphOptions& opts) {
    const fs::path target = expand_user(path);
    if (const fs::path folder = target.parent_path(); !folder.empty()) {
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec) throw_os("create folder", folder, ec.message());
    }
    const std::string text = dumps_json(dump_graph(st), {.indent = opts.indent, .sort_keys = true});
    write_text_file(target, text);
}

GraphState load_graph_from_file(const fs::path& path) {
    return load_graph(parse_json(read_text_file(expand_user(path))));
}

GraphState load_graph(const Value& data) {
    if (!data.is_dict()) throw ValueError("Graph file must be a JSON object/dict");

    if (!data.contains("graph_version") && !data.contains("graph")) {
        // A bare graph dictionary: version 0 of both lines, so both first steps run.
        Value g = migrate_graph_dict(data, {.from_version = 0, .to_version = GRAPH_VERSION});
        g = migrate_schema_dict(std::move(g), {.from_version = 0, .to_version = SCHEMA_VERSION});
        return GraphState::from_dict(g);
    }

    const std::int64_t sv = version_of(data, "schema_version");
    if (sv > SCHEMA_VERSION)
        throw ValueError("Unsupported schema_version=" + std::to_string(sv) + " (max supported " +
                         std::to_string(SCHEMA_VERSION) + ")");
    const std::int64_t gv = version_of(data, "graph_version");
    if (gv > GRAPH_VERSION)
        throw ValueError("Unsupported graph_version=" + std::to_string(gv) + " (max supported " +
                         std::to_string(GRAPH_VERSION) + ")");
    const Value* graph = data.find("graph");
    if (!graph || !graph->is_dict()) throw ValueError("Graph file: 'graph' must be an object/dict");

    // The current version reads the dictionary in place; only a migration copies it.
    if (gv == GRAPH_VERSION && sv == SCHEMA_VERSION) return GraphState::from_dict(*graph);
    Value g = *graph;
    if (gv != GRAPH_VERSION) g = migrate_graph_dict(std::move(g), {.from_version = gv, .to_version = GRAPH_VERSION});
    if (sv != SCHEMA_VERSION)
        g = migrate_schema_dict(std::move(g), {.from_version = sv, .to_version = SCHEMA_VERSION});
    return GraphState::from_dict(g);
}

}  // namespace mosaro
