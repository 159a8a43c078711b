// Needs no GUI: the fuzz target for the settings reader compiles this file on
// its own, without the GUI library.
#include "mosaro/storage/settings.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <system_error>

#include "mosaro/core/errors.hpp"
#include "mosaro/core/files.hpp"
#include "mosaro/core/json.hpp"
#include "mosaro/core/text.hpp"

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

// The whole file, after checking that it is one: a device or a pipe is an
// OSError rather than a blocking or meaningless read at start-up (also when
// one takes the file's place between the check and the read).
// `read_from`, when given, tells which file was read, as read_regular_file says.
std::string read_settings_file(const fs::path& path, const fs::file_status& st, FileIdentity* read_from = nullptr) {
    if (!fs::is_directory(st) && !fs::is_regular_file(st))
        throw OSError("Cannot read settings file " + quoted(path) + ": not a regular file");
    return read_from ? read_regular_file(path, *read_from) : read_regular_file(path);
}

// What stands at the settings file's path instead of a file.
std::string what_is(const fs::file_status& st) {
    switch (st.type()) {
        case fs::file_type::directory: return "a folder";
        case fs::file_type::fifo: return "a FIFO";
        case fs::file_type::socket: return "a socket";
        case fs::file_type::block:
        case fs::file_type::character: return "a device";
        default: return "something else";
    }
}

bool exists_at(const fs::path& path, fs::file_status& st) {
    std::error_code ec;
    st = fs::status(path, ec);
    if (st.type() == fs::file_type::not_found) return false;
    if (ec) throw FileError("Cannot reach settings file " + quoted(path) + ": " + ec.message(), ec.message());
    return true;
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
    return parse_settings(read_settings_file(path, st));
}

namespace {

// SettingsStorage::save but for the wording of its failures: each a FileError
// with the reason alone.
std::string write_settings(const fs::path& path, AppSettings& settings, int indent) {
    Value doc = settings.to_dict();

    // The file is the application's own store: anything but a regular file at
    // its path (a FIFO, a device, a folder) was put there by someone else and
    // is left alone. Nothing here opens it, and a FIFO that takes a file's
    // place meanwhile is refused too, so a save never waits for a reader.
    fs::file_status st;
    const bool exists = exists_at(path, st);
    if (exists && !fs::is_regular_file(st)) {
        const std::string reason = "it is " + what_is(st) + ", not a regular file; it was left alone";
        throw FileError("Cannot write settings file " + quoted(path) + ": " + reason, reason);
    }

    // The file being replaced: keep its unknown members, or keep it aside when
    // it holds nothing load() could take settings from.
    std::string refusal;  // why load() refuses the file, when it does
    FileIdentity read_from;  // the file refused; another save may replace it meanwhile
    if (exists) {
        try {
            const Value old = parse_json(read_settings_file(path, st, &read_from));
            AppSettings::from_dict(old);  // throws for what load() refuses, and for a non-dict
            for (const auto& [key, value] : old.as_dict())
                if (!doc.contains(key)) doc.as_dict().append_unchecked(key, value);
        } catch (const Error& e) {
            refusal = std::string(e.kind()) + ": " + e.what();
        }
    }
    const bool keep_aside = !refusal.empty();

    // A refused file gets the name "<name>.bad" too before the new file takes
    // its name in one rename, so that the path never lacks a settings file.
    // The new file is then a new file: the old one's permissions may be why
    // load() refused it. Through a symbolic link, the file kept is the one the
    // link names. Only the very file refused is kept: another program saving
    // at the same moment may have put its own file at the path already (and
    // kept the refused one aside in its turn).
    const std::string text = dumps_json(doc, {.indent = indent, .sort_keys = false});
    PendingFile pending(path, text, {.as_new_file = keep_aside, .regular_only = true});
    fs::path aside = pending.target();
    aside += ".bad";
    bool kept = false;
    if (keep_aside) {
        try {
            kept = keep_as(pending.target(), aside, read_from);
        } catch (const FileError& e) {
            const std::string reason =
                "it could not be read (" + refusal + ") and cannot be kept as " + quoted(aside) + ": " + e.reason();
            throw FileError(e.what(), reason);
        }
    }
    pending.commit();
    // A save ended between keeping a file aside and naming it leaves that
    // second name behind under a temporary name.
    remove_leftovers(aside);
    if (!keep_aside) return {};
    const std::string said = "Settings file " + quoted(path) + " could not be read (" + refusal + "); ";
    if (!kept) return said + "it was gone before it could be kept aside, so it was not kept";
    return said + "it was replaced, and the old file is kept as " + quoted(aside);
}

}  // namespace

std::string SettingsStorage::save(const fs::path& path, AppSettings& settings) const {
    try {
        return write_settings(path, settings, indent);
    } catch (const FileError& e) {
        throw FileError(settings_not_saved(path, e.reason()), e.reason());
    }
}

std::string settings_not_saved(const fs::path& path, std::string_view reason) {
    return "Settings not saved: the window position, size and theme were not written to " + quoted(path) + ": " +
           std::string(reason);
}

fs::path default_settings_path() {
    const std::optional<fs::path> home = home_folder();
    if (!home)
        throw FileError("Cannot find the user's home folder for the settings file",
                        "the user's home folder cannot be found");
    return *home / ".mosaro" / "settings.json";
}

}  // namespace mosaro
