// The window settings file: its reader (outside input), its exact text, and
// writing it without ever losing what was there.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "mosaro/core/errors.hpp"
#include "mosaro/core/files.hpp"
#include "mosaro/core/json.hpp"
#include "mosaro/core/text.hpp"
#include "mosaro/storage/settings.hpp"
#include "node_editor/graph_file_support.hpp"

namespace mosaro {
// Failure messages show the record's text form.
void PrintTo(const AppSettings& s, std::ostream* os) {
    *os << to_string(s);
}
}  // namespace mosaro

namespace {

namespace fs = std::filesystem;
using namespace mosaro;

using IntPair = std::optional<std::array<int, 2>>;

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
    return out;
}

class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override {
        std::string templ = (fs::temp_directory_path() / "mosaro-settings-XXXXXX").string();
        ASSERT_NE(::mkdtemp(templ.data()), nullptr);
        dir = templ;
        path = dir / "settings.json";
    }
    void TearDown() override {
        std::error_code ec;
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir, ec);
    }

    fs::path dir;
    fs::path path;
    SettingsStorage storage;
};

TEST(AppSettings, ReadsWhatItCanAndRefusesBadItems) {
    struct Case {
        const char* text;
        AppSettings expected;
    };
    const std::vector<Case> cases = {
        {R"({"window_pos": [10.9, -3.2]})", {.window_pos = IntPair({10, -3})}},
        {R"({"window_pos": ["5", 6], "window_size": [" -7 ", true]})",
         {.window_pos = IntPair({5, 6}), .window_size = IntPair({-7, 1})}},
        {R"({"window_pos": [1], "window_size": [1, 2, 3]})", {}},
        {R"({"window_pos": {"x": 1, "y": 2}, "window_size": "12"})", {}},
        {R"({"window_pos": null, "theme_name": ""})", {}},
        {R"({"theme_name": 5})", {}},
        {R"({"theme_name": "light", "unknown": [1, {"a": null}]})", {.theme_name = "light"}},
        {R"({"theme_name": "Thème 日本"})", {.theme_name = "Thème 日本"}},
        {"[1, 2]", {}},
        {R"("settings")", {}},
        {"3", {}},
        {"null", {}},
        // Huge but within int.
        {R"({"window_size": [2147483647, -2147483648]})", {.window_size = IntPair({2147483647, -2147483647 - 1})}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_settings(c.text), c.expected);
    }

    struct Bad {
        const char* text;
        const char* kind;
    };
    const std::vector<Bad> bad = {
        {R"({"window_pos": [null, 6]})", "TypeError"},
        {R"({"window_pos": [[1], 6]})", "TypeError"},
        {R"({"window_size": ["x", 6]})", "ValueError"},
        {R"({"window_size": [6, "5.0"]})", "ValueError"},
        {R"({"window_pos": [1e30, 0]})", "OverflowError"},
        {R"({"window_pos": [2147483648, 0]})", "OverflowError"},
        {R"({"window_pos": [99999999999999999999, 0]})", "OverflowError"},
        {R"({"window_pos": [NaN, 0]})", "ValueError"},
        {"", "ValueError"},
        {"{", "ValueError"},
        {"\xef\xbb\xbf{}", "ValueError"},  // a byte-order mark is not JSON
        {"{\"theme_name\": \"\xff\"}", "ValueError"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.text);
        try {
            parse_settings(b.text);
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_STREQ(e.kind(), b.kind) << e.what();
        }
    }
    EXPECT_THROW(AppSettings::from_dict(Value::list({1})), TypeError);
}

TEST(AppSettings, ToDictRaisesSmallSizesInPlaceAndKeepsNegativePositions) {
    AppSettings s{.window_pos = IntPair({-20, 30}), .window_size = IntPair({50, 900}), .theme_name = "dark"};
    const Value d = s.to_dict();
    EXPECT_EQ(d, Value::dict({{"window_pos", Value::list({-20, 30})},
                              {"window_size", Value::list({100, 900})},
                              {"theme_name", "dark"}}));
    EXPECT_EQ(s.window_size, IntPair({100, 900}));
    EXPECT_EQ(s.window_pos, IntPair({-20, 30}));
    EXPECT_EQ(AppSettings{}.to_dict(),
              Value::dict({{"window_pos", Value()}, {"window_size", Value()}, {"theme_name", Value()}}));
}

TEST_F(SettingsFile, MissingFileGivesDefaultsAndCreatesNothing) {
    EXPECT_EQ(storage.load(path), AppSettings{});
    EXPECT_EQ(storage.load(dir / "no" / "such" / "settings.json"), AppSettings{});
    EXPECT_TRUE(names_in(dir).empty());
}

TEST_F(SettingsFile, SavedTextHasTheFixedLayout) {
    AppSettings s{.window_pos = IntPair({-1600, 120}), .window_size = IntPair({1280, 800}), .theme_name = "Thème 日本"};
    storage.save(path, s);
    EXPECT_EQ(read_file(path),
              "{\n"
              "  \"window_pos\": [\n"
              "    -1600,\n"
              "    120\n"
              "  ],\n"
              "  \"window_size\": [\n"
              "    1280,\n"
              "    800\n"
              "  ],\n"
              "  \"theme_name\": \"Thème 日本\"\n"
              "}");
    AppSettings empty;
    storage.save(path, empty);
    EXPECT_EQ(read_file(path),
              "{\n"
              "  \"window_pos\": null,\n"
              "  \"window_size\": null,\n"
              "  \"theme_name\": null\n"
              "}");
    EXPECT_EQ(names_in(dir), std::set<std::string>{"settings.json"});  // no temporary file left
}

TEST_F(SettingsFile, RoundTripGivesBackTheClampedRecord) {
    AppSettings s{.window_pos = IntPair({-20, 30}), .window_size = IntPair({50, 900}), .theme_name = "light"};
    storage.save(path, s);
    EXPECT_EQ(s.window_size, IntPair({100, 900}));  // save clamps the record it is given
    EXPECT_EQ(storage.load(path), s);

    SettingsStorage wide{.indent = 4};
    wide.save(path, s);
    EXPECT_NE(read_file(path).find("\n        30"), std::string::npos);
    EXPECT_EQ(wide.load(path), s);
}

TEST_F(SettingsFile, UnknownMembersOfTheReplacedFileAreKept) {
    write_file(path, R"({"recent": ["a.json", "b.json"], "window_pos": [1, 2], "scale": {"ui": 1.5}})");
    AppSettings s = storage.load(path);
    EXPECT_EQ(s.window_pos, IntPair({1, 2}));
    s.theme_name = "light";
    storage.save(path, s);
    const Value doc = parse_json(read_file(path));
    EXPECT_EQ(doc.as_dict().keys(),
              (std::vector<std::string>{"window_pos", "window_size", "theme_name", "recent", "scale"}));
    EXPECT_EQ(doc.at("recent"), Value::list({"a.json", "b.json"}));
    EXPECT_EQ(doc.at("scale"), Value::dict({{"ui", 1.5}}));
    EXPECT_EQ(doc.at("theme_name"), Value("light"));
    EXPECT_EQ(names_in(dir), std::set<std::string>{"settings.json"});
}

// The save says which file was replaced, why, and where the old one is, for
// its caller to tell the user; it writes nothing to standard error itself.
TEST_F(SettingsFile, AFileLoadRefusesIsKeptAsideBeforeItIsReplaced) {
    for (const std::string bad : {"{\"window_pos\": [1, 2],", "", R"({"window_pos": ["x", 6]})", "[1, 2]"}) {
        SCOPED_TRACE(bad);
        fs::remove(dir / "settings.json.bad");
        write_file(path, bad);
        if (bad != "[1, 2]") {
            EXPECT_THROW(storage.load(path), Error);
        }
        const std::string why = mosaro::test::failure_of([&] { AppSettings::from_dict(parse_json(bad)); });
        ASSERT_NE(why, "");
        AppSettings s{.theme_name = "dark"};
        ::testing::internal::CaptureStderr();
        const std::string notice = storage.save(path, s);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(notice, "Settings file " + quote_string(path.string()) + " could not be read (" + why +
                              "); it was replaced, and the old file is kept as " +
                              quote_string((dir / "settings.json.bad").string()));
        EXPECT_EQ(read_file(dir / "settings.json.bad"), bad);
        EXPECT_EQ(storage.load(path), s);
        EXPECT_EQ(names_in(dir), (std::set<std::string>{"settings.json", "settings.json.bad"}));
    }
    // A good file is simply replaced, without a word.
    fs::remove(dir / "settings.json.bad");
    AppSettings s{.theme_name = "light"};
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(storage.save(path, s), "");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(names_in(dir), std::set<std::string>{"settings.json"});
}

// A save that was ended after it gave the refused file its second name, but
// before that name was "settings.json.bad", leaves the name behind; the next
// save that succeeds removes it, however new, unless a save holds it.
TEST_F(SettingsFile, SecondNamesLeftByAnInterruptedKeepingAsideAreRemoved) {
    write_file(path, R"({"theme_name": "dark"})");
    write_file(dir / ".settings.json.bad.0123456789ab.tmp", "{broken");  // goes
    fs::last_write_time(dir / ".settings.json.bad.0123456789ab.tmp",
                        fs::file_time_type::clock::now() - std::chrono::hours(1));
    write_file(dir / ".settings.json.bad.cdefghijklmn.tmp", "{broken");  // goes
    write_file(dir / ".settings.json.bad.opqrstuvopqr.tmp", "{broken");  // a save holds it: stays
    const int held = ::open((dir / ".settings.json.bad.opqrstuvopqr.tmp").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);

    AppSettings s{.theme_name = "light"};
    storage.save(path, s);
    ::close(held);
    EXPECT_EQ(storage.load(path), s);
    EXPECT_EQ(names_in(dir), (std::set<std::string>{"settings.json", ".settings.json.bad.opqrstuvopqr.tmp"}));
}

// A settings file its owner may not read, found by a save after another save
// at the same moment has kept it aside already and one killed on the way has
// left a second name of it: the file is kept as it was, and no second name
// stays, neither the killed save's nor the one this save made.
TEST_F(SettingsFile, AnUnreadableFileKeptAsideAlreadyLeavesNoSecondName) {
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
    }
    const std::string outcome = mosaro::test::unprivileged([&] {
        write_file(path, "{broken");
        fs::create_hard_link(path, dir / "settings.json.bad");
        fs::create_hard_link(path, dir / ".settings.json.bad.0123456789ab.tmp");
        fs::permissions(path, fs::perms::none);
        AppSettings s{.theme_name = "dark"};
        std::string out = mosaro::test::failure_of([&] { storage.save(path, s); }) + "|";
        for (const std::string& name : names_in(dir)) out += name + " ";
        fs::permissions(dir / "settings.json.bad", fs::perms::owner_read);
        return out + "|" + read_file(dir / "settings.json.bad") + "|" + storage.load(path).theme_name.value_or("");
    });
    if (outcome == "skip") GTEST_SKIP() << "cannot run as a user without privileges";
    EXPECT_EQ(outcome, "|settings.json settings.json.bad |{broken|dark");
}

// Saves killed (kill -9) wherever they were, keeping a refused file aside or
// writing the new one: the next save that succeeds leaves only the settings
// file and the file kept aside.
TEST_F(SettingsFile, TheNextSaveRemovesWhatKilledSavesLeft) {
    mosaro::test::kill_saves_midway(
        [&] {
            write_file(path, "{broken");
            AppSettings s{.theme_name = "dark"};
            storage.save(path, s);
        },
        30);
    {
        // And one surely stopped between its temporary file and the rename.
        auto pending = std::make_shared<std::optional<PendingFile>>();
        mosaro::test::StoppedSave killed([=, this] { pending->emplace(path, "{}"); });
        ASSERT_TRUE(killed.ready());
        killed.kill();
    }
    ASSERT_GT(names_in(dir).size(), names_in(dir).count("settings.json.bad") + 1);

    AppSettings s{.theme_name = "light"};
    storage.save(path, s);
    EXPECT_EQ(storage.load(path), s);
    std::set<std::string> names = names_in(dir);
    names.erase("settings.json.bad");  // when a killed save got that far
    EXPECT_EQ(names, std::set<std::string>{"settings.json"});
}

// The bad file is kept by a second name before the new file takes its place
// in one rename: at no moment is there no settings file (a crash in between
// would lose the settings). The folder's change events show every step.
TEST_F(SettingsFile, KeepingTheBadFileAsideNeverLeavesTheNameEmpty) {
    write_file(path, "{broken");
    const int events = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(events, 0);
    ASSERT_GE(::inotify_add_watch(events, dir.c_str(), IN_MOVED_FROM | IN_DELETE | IN_MOVED_TO | IN_CREATE), 0);

    AppSettings s{.theme_name = "dark"};
    storage.save(path, s);

    std::vector<std::string> gone, arrived;  // names that left the folder, and that came
    alignas(inotify_event) char buf[1 << 16];
    ssize_t n;
    while ((n = ::read(events, buf, sizeof buf)) > 0) {
        for (char* at = buf; at < buf + n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(at);
            const std::string name = e->len ? e->name : "";
            if (e->mask & (IN_MOVED_FROM | IN_DELETE)) gone.push_back(name);
            if (e->mask & (IN_MOVED_TO | IN_CREATE)) arrived.push_back(name);
            at += sizeof(inotify_event) + e->len;
        }
    }
    ::close(events);
    EXPECT_EQ(std::count(gone.begin(), gone.end(), "settings.json"), 0) << "the settings file was moved away";
    EXPECT_EQ(std::count(arrived.begin(), arrived.end(), "settings.json"), 1);  // the new one, renamed over it
    EXPECT_EQ(read_file(dir / "settings.json.bad"), "{broken");
    EXPECT_EQ(storage.load(path), s);
    EXPECT_EQ(names_in(dir), (std::set<std::string>{"settings.json", "settings.json.bad"}));
}

// A program that saves its settings each time it is told to, in a process of
// its own: say() starts a save, said() gives the line the save returned, or
// "(failed: ...)". The process ends with the object.
class SaverProcess {
public:
    SaverProcess(const fs::path& path, std::string theme) {
        int go[2], back[2];
        if (::pipe(go) != 0) return;
        if (::pipe(back) != 0) {
            ::close(go[0]);
            ::close(go[1]);
            return;
        }
        _pid = ::fork();
        if (_pid == 0) {
            ::close(go[1]);
            ::close(back[0]);
            ::alarm(120);
            const SettingsStorage storage;
            char c;
            while (::read(go[0], &c, 1) == 1) {
                std::string notice;
                try {
                    AppSettings s{.theme_name = theme};
                    notice = storage.save(path, s);
                } catch (const std::exception& e) {
                    notice = "(failed: " + std::string(e.what()) + ")";
                }
                const std::uint32_t n = static_cast<std::uint32_t>(notice.size());
                if (!write_whole(back[1], &n, sizeof n) || !write_whole(back[1], notice.data(), n)) break;
            }
            ::_exit(0);
        }
        ::close(go[0]);
        ::close(back[1]);
        _to = go[1];
        _from = back[0];
    }
    ~SaverProcess() {
        if (_to >= 0) ::close(_to);
        if (_from >= 0) ::close(_from);
        if (_pid > 0) ::waitpid(_pid, nullptr, 0);
    }
    SaverProcess(const SaverProcess&) = delete;
    SaverProcess& operator=(const SaverProcess&) = delete;

    bool say() const { return _pid > 0 && ::write(_to, "s", 1) == 1; }
    std::optional<std::string> said() const {
        std::uint32_t n = 0;
        if (!read_whole(_from, &n, sizeof n)) return std::nullopt;
        std::string notice(n, '\0');
        if (!read_whole(_from, notice.data(), n)) return std::nullopt;
        return notice;
    }

private:
    static bool write_whole(int fd, const void* p, std::size_t n) {
        return ::write(fd, p, n) == static_cast<ssize_t>(n);  // a pipe takes up to 4 KiB whole
    }
    static bool read_whole(int fd, void* p, std::size_t n) {
        for (auto* at = static_cast<char*>(p); n > 0;) {
            const ssize_t got = ::read(fd, at, n);
            if (got <= 0) return false;
            at += got;
            n -= static_cast<std::size_t>(got);
        }
        return true;
    }

    pid_t _pid = -1;
    int _to = -1;
    int _from = -1;
};

// Two programs that close at the same moment both find the same unreadable
// file and save. The file kept aside is always the one read: never the other
// save's new file in its place. A save that finds its file already replaced
// says that it kept nothing; one that says it kept the file kept it.
TEST_F(SettingsFile, TwoSavesAtOnceKeepAsideTheFileTheyRead) {
    const std::string original = "{ not json, but what the user wrote \xE2\x80\xA6";
    const fs::path bad = dir / "settings.json.bad";
    const std::string read_as = "Settings file " + quote_string(path.string()) + " could not be read (";
    const std::string kept = "); it was replaced, and the old file is kept as " + quote_string(bad.string());
    const std::string not_kept = "); it was gone before it could be kept aside, so it was not kept";
    const SaverProcess first(path, "dark"), second(path, "light");
    constexpr int ROUNDS = 300;
    int lost = 0, untrue = 0, kept_by_none = 0, met = 0;
    for (int round = 0; round < ROUNDS; ++round) {
        fs::remove(bad);
        write_file(path, original);
        ASSERT_TRUE(first.say() && second.say());
        int keepers = 0, readers = 0;  // saves that said they kept the file, that found it unreadable
        for (const SaverProcess* saver : {&first, &second}) {
            const std::optional<std::string> notice = saver->said();
            ASSERT_TRUE(notice) << "a saver ended";
            if (notice->empty()) continue;  // it read the other's good file
            const bool says_kept = notice->starts_with(read_as) && notice->ends_with(kept);
            ASSERT_TRUE(says_kept || (notice->starts_with(read_as) && notice->ends_with(not_kept))) << *notice;
            keepers += says_kept;
            ++readers;
            if (says_kept && read_file(bad) != original) ++untrue;
        }
        if (read_file(bad) != original) ++lost;
        if (keepers == 0) ++kept_by_none;
        if (readers == 2) ++met;
        const AppSettings now = storage.load(path);
        EXPECT_TRUE(now.theme_name == "dark" || now.theme_name == "light");
    }
    EXPECT_EQ(lost, 0) << lost << " of " << ROUNDS << " rounds lost the file the user wrote";
    EXPECT_EQ(untrue, 0) << untrue << " notices named a file kept that was not the one read";
    EXPECT_EQ(kept_by_none, 0) << "in " << kept_by_none << " rounds neither save said it kept the file";
    EXPECT_EQ(names_in(dir), (std::set<std::string>{"settings.json", "settings.json.bad"}));
    EXPECT_GT(met, 0) << "the two saves never both found the unreadable file: nothing was tried";
}

TEST_F(SettingsFile, ThroughALinkTheNamedFileIsReplacedAndKeptAside) {
    fs::create_directories(dir / "real");
    const fs::path real = dir / "real" / "settings.json";
    const fs::perms private_file = fs::perms::owner_read | fs::perms::owner_write;
    write_file(real, "{}");
    fs::permissions(real, private_file);
    fs::create_symlink(real, path);
    AppSettings s{.theme_name = "dark"};
    storage.save(path, s);
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(path)));
    EXPECT_EQ(storage.load(real), s);
    EXPECT_EQ(fs::status(real).permissions(), private_file);  // a replaced file keeps them

    // A file kept aside lends the new one nothing: its permissions may be why load() refused it.
    write_file(real, "{broken");
    fs::permissions(real, fs::perms::owner_write);
    storage.save(path, s);
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(path)));
    EXPECT_EQ(storage.load(path), s);
    EXPECT_NE(fs::status(real).permissions() & fs::perms::owner_read, fs::perms::none);
    fs::permissions(dir / "real" / "settings.json.bad", fs::perms::owner_read);
    EXPECT_EQ(read_file(dir / "real" / "settings.json.bad"), "{broken");
    EXPECT_EQ(names_in(dir / "real"), (std::set<std::string>{"settings.json", "settings.json.bad"}));
    EXPECT_EQ(names_in(dir), (std::set<std::string>{"real", "settings.json"}));
}

TEST_F(SettingsFile, WhenTheBadFileCannotBeKeptAsideNothingIsWritten) {
    write_file(path, "{broken");
    fs::create_directories(dir / "settings.json.bad" / "occupied");
    AppSettings s{.theme_name = "dark"};
    EXPECT_THROW(storage.save(path, s), OSError);
    EXPECT_EQ(read_file(path), "{broken");
    EXPECT_EQ(names_in(dir), (std::set<std::string>{"settings.json", "settings.json.bad"}));
}

// The settings file is the application's own: a FIFO, a device or a folder
// at its path was put there by someone else. It is left alone and the save
// fails at once (at shutdown, where a FIFO without a reader would hold the
// application for ever), saying why in its error only: the application says
// it, once.
TEST_F(SettingsFile, AnythingButAFileAtThePathIsLeftAloneAndRefused) {
    struct Case {
        const char* what;
        std::function<void()> make;
        fs::file_type stays;  // what the path then still is, through links
    };
    const fs::path fifo = dir / "pipe";
    const std::vector<Case> cases = {
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, fs::file_type::fifo},
        {"a FIFO",
         [&] {
             ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
             fs::create_symlink("pipe", path);
         },
         fs::file_type::fifo},
        {"a device", [&] { fs::create_symlink("/dev/null", path); }, fs::file_type::character},
        {"a folder", [&] { fs::create_directories(path / "inside"); }, fs::file_type::directory},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(path);
        fs::remove(fifo);
        c.make();
        const std::set<std::string> before = names_in(dir);

        // On a thread, so that a save waiting for a reader fails the test
        // instead of holding it: a reader then lets the save finish.
        ::testing::internal::CaptureStderr();
        std::promise<std::string> saved;
        std::future<std::string> outcome = saved.get_future();
        std::thread saver([&] {
            AppSettings s{.theme_name = "dark"};
            saved.set_value(mosaro::test::failure_of([&] { storage.save(path, s); }));
        });
        if (outcome.wait_for(std::chrono::seconds(10)) == std::future_status::timeout) {
            ADD_FAILURE() << "the save waits for a reader";
            const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            saver.join();
            if (reader >= 0) ::close(reader);
        } else {
            saver.join();
        }
        const std::string failure = outcome.get();
        const std::string said = ::testing::internal::GetCapturedStderr();

        EXPECT_EQ(failure, "OSError: " + settings_not_saved(path, std::string("it is ") + c.what +
                                                                   ", not a regular file; it was left alone"));
        EXPECT_EQ(said, "");
        EXPECT_EQ(fs::status(path).type(), c.stays);
        EXPECT_EQ(names_in(dir), before);
    }
}

TEST_F(SettingsFile, ADirectoryAtThePathIsAClearErrorAndIsLeftAlone) {
    fs::create_directories(path / "inside");
    EXPECT_THROW(storage.load(path), OSError);
    AppSettings s{.theme_name = "dark"};
    EXPECT_THROW(storage.save(path, s), OSError);
    EXPECT_TRUE(fs::is_directory(path / "inside"));
    EXPECT_EQ(names_in(dir), std::set<std::string>{"settings.json"});
}

TEST_F(SettingsFile, SavingNeedsAnExistingFolder) {
    AppSettings s{.theme_name = "dark"};
    EXPECT_THROW(storage.save(dir / "missing" / "settings.json", s), OSError);
    EXPECT_FALSE(fs::exists(dir / "missing"));
    write_file(dir / "plain", "x");
    EXPECT_THROW(storage.save(dir / "plain" / "settings.json", s), OSError);
    EXPECT_EQ(names_in(dir), std::set<std::string>{"plain"});
}

// As a plain write: a writable settings file in a folder that cannot take a
// temporary file is written in place; one that is not writable is refused.
TEST_F(SettingsFile, ReadOnlyFolderWritesAWritableFileInPlace) {
    AppSettings old{.window_size = IntPair({800, 600})};
    storage.save(path, old);
    const std::string before = read_file(path);
    const fs::perms rx = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                         fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
    const fs::perms rw = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                         fs::perms::group_write | fs::perms::others_read | fs::perms::others_write;
    fs::permissions(dir, rx);
    const AppSettings s{.theme_name = "light"};
    for (const bool writable : {false, true}) {
        SCOPED_TRACE(writable);
        fs::permissions(path, writable ? rw : fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        const std::string outcome = mosaro::test::unprivileged([&] {
            AppSettings copy = s;
            try {
                storage.save(path, copy);
            } catch (const OSError& e) {
                return std::string("OSError: ") + e.what();
            }
            return std::string("saved");
        });
        if (outcome == "skip") GTEST_SKIP() << "cannot run as a user without privileges";
        EXPECT_EQ(outcome, writable ? "saved" : "OSError: " + settings_not_saved(path, "Permission denied"));
        EXPECT_EQ(names_in(dir), std::set<std::string>{"settings.json"});
    }
    EXPECT_NE(read_file(path), before);
    EXPECT_EQ(storage.load(path), s);

    // A bad file there cannot be kept aside, so it is not replaced either.
    write_file(path, "{broken");
    const std::string outcome = mosaro::test::unprivileged([&] {
        AppSettings copy = s;
        try {
            storage.save(path, copy);
        } catch (const OSError&) {
            return std::string("OSError");
        }
        return std::string("saved");
    });
    EXPECT_EQ(outcome, "OSError");
    EXPECT_EQ(read_file(path), "{broken");
    EXPECT_EQ(names_in(dir), std::set<std::string>{"settings.json"});
}

TEST_F(SettingsFile, UnreadableFileFailsToLoadAndIsKeptAsideOnSave) {
    write_file(path, R"({"theme_name": "light"})");
    fs::permissions(path, fs::perms::none);
    if (std::ifstream(path)) GTEST_SKIP() << "the file stays readable for this user";
    EXPECT_THROW(storage.load(path), OSError);
    AppSettings s{.theme_name = "dark"};
    storage.save(path, s);
    EXPECT_EQ(storage.load(path), s);
    fs::permissions(dir / "settings.json.bad", fs::perms::owner_read);
    EXPECT_EQ(read_file(dir / "settings.json.bad"), R"({"theme_name": "light"})");
}

TEST(SettingsPath, IsInTheHomeFolder) {
    const char* saved = std::getenv("HOME");
    const std::string saved_home = saved ? saved : "";
    ::setenv("HOME", "/some/home", 1);
    EXPECT_EQ(default_settings_path(), fs::path("/some/home/.mosaro/settings.json"));
    ::setenv("HOME", "", 1);  // falls back to the user database
    const fs::path fallback = default_settings_path();
    EXPECT_EQ(fallback.filename(), "settings.json");
    EXPECT_EQ(fallback.parent_path().filename(), ".mosaro");
    if (saved) ::setenv("HOME", saved_home.c_str(), 1);
    else ::unsetenv("HOME");
}

}  // namespace
