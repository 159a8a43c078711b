// Home folders, "~" in paths, and reading and replacing whole files.

#include "mosaro/core/files.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "mosaro/core/errors.hpp"
#include "mosaro/core/text.hpp"
#include "mosaro/node_editor/graph_io.hpp"
#include "mosaro/node_editor/state.hpp"
#include "node_editor/graph_file_support.hpp"

using namespace mosaro;
using namespace mosaro::test;  // scratch folders, HOME, whole-file reads and writes, failures
namespace fs = std::filesystem;

namespace {

std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
    return out;
}

// A folder in `scratch` that every user may write, for a test that runs as a
// user without privileges.
fs::path folder_for_everyone(const ScratchDir& scratch) {
    fs::permissions(scratch.path(), fs::perms::all);
    const fs::path dir = scratch / "folder";
    fs::create_directories(dir);
    fs::permissions(dir, fs::perms::all);
    return dir;
}

std::optional<std::string> database_home(const char* user) {
    const struct passwd* entry = user ? ::getpwnam(user) : ::getpwuid(::getuid());
    if (!entry || !entry->pw_dir || !*entry->pw_dir) return std::nullopt;
    return std::string(entry->pw_dir);
}

TEST(HomeFolder, ComesFromHomeThenTheUserDatabase) {
    {
        const ScopedHome scoped("/some/home");
        EXPECT_EQ(home_folder(), fs::path("/some/home"));
    }
    {
        const ScopedHome scoped("");  // an empty HOME counts as unset
        const std::optional<std::string> own = database_home(nullptr);
        ASSERT_TRUE(own.has_value());
        EXPECT_EQ(home_folder(), fs::path(*own));
    }
    if (const auto root = database_home("root")) {
        EXPECT_EQ(home_folder("root"), fs::path(*root));
    }
    EXPECT_EQ(home_folder("no-such-user-here"), std::nullopt);
}

TEST(ExpandUser, ReplacesOnlyALeadingTildeWithAKnownHome) {
    const std::optional<std::string> root = database_home("root");
    struct Case {
        const char* home;  // HOME for the case
        const char* path;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"/h/me", "~", "/h/me"},
        {"/h/me", "~/a/b.json", "/h/me/a/b.json"},
        {"/h/me/", "~/a", "/h/me/a"},  // no doubled separator
        {"/h/me//", "~", "/h/me"},
        {"/", "~/a", "/a"},
        {"/", "~", "/"},
        {"/h/me", "a/~/b", "a/~/b"},
        {"/h/me", "x~", "x~"},
        {"/h/me", "", ""},
        {"/h/me", "~no-such-user-here/x", "~no-such-user-here/x"},
        {"/h/me", "~no-such-user-here", "~no-such-user-here"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.home) + " " + c.path);
        const ScopedHome scoped(c.home);
        EXPECT_EQ(expand_user(c.path), fs::path(c.expected));
    }
    // "~user" asks the user database, whatever HOME says.
    const ScopedHome scoped("/h/me");
    if (root && *root != "/") {
        EXPECT_EQ(expand_user("~root/x"), fs::path(*root + "/x"));
        EXPECT_EQ(expand_user("~root"), fs::path(*root));
    }
}

TEST(ReadTextFile, GivesTheBytesOrAClearError) {
    ScratchDir dir;
    const std::string bytes = std::string("a\r\nb\0c\xff\xfe\n", 10);
    write_file(dir / "bytes", bytes);
    write_file(dir / "empty", "");
    fs::create_directories(dir / "folder");
    EXPECT_EQ(read_text_file(dir / "bytes"), bytes);
    EXPECT_EQ(read_text_file(dir / "empty"), "");

    const fs::path missing = dir / "missing";
    EXPECT_EQ(failure_of([&] { read_text_file(missing); }),
              "OSError: Cannot read " + quote_string(missing.string()) + ": No such file or directory");
    EXPECT_EQ(failure_kind_of([&] { read_text_file(dir / "folder"); }), "OSError");
    EXPECT_EQ(failure_kind_of([&] { read_text_file(dir / "bytes/inside"); }), "OSError");
}

TEST(WriteTextFile, ReplacesTheWholeFileAndLeavesNothingBeside) {
    ScratchDir dir;
    write_file(dir / "f.txt", "a much longer old content\n");
    write_text_file(dir / "f.txt", "new");
    EXPECT_EQ(read_file(dir / "f.txt"), "new");
    const std::string bytes = std::string("x\0y\n", 4);
    write_text_file(dir / "g.txt", bytes);
    EXPECT_EQ(read_file(dir / "g.txt"), bytes);
    write_text_file(dir / "g.txt", "");
    EXPECT_EQ(read_file(dir / "g.txt"), "");
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"f.txt", "g.txt"}));
}

TEST(WriteTextFile, KeepsPermissionsAndFollowsSymbolicLinks) {
    ScratchDir dir;
    const fs::perms perms = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    write_file(dir / "real.json", "old");
    fs::permissions(dir / "real.json", perms);
    fs::create_symlink("real.json", dir / "link.json");

    write_text_file(dir / "link.json", "new");
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "link.json")));
    EXPECT_EQ(read_file(dir / "real.json"), "new");
    EXPECT_EQ(fs::status(dir / "real.json").permissions(), perms);
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"link.json", "real.json"}));

    // A link to a file that does not exist yet: the file is made, as a plain write makes it.
    fs::create_symlink("nowhere.json", dir / "dangling.json");
    write_text_file(dir / "dangling.json", "x");
    EXPECT_EQ(read_file(dir / "dangling.json"), "x");
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "dangling.json")));
    EXPECT_EQ(read_file(dir / "nowhere.json"), "x");
}

TEST(WriteTextFile, FailuresLeaveTheTargetAndNoTemporaryFile) {
    ScratchDir dir;
    fs::create_directories(dir / "taken.json" / "inside");
    const fs::path missing = dir / "no/such/folder.json";
    EXPECT_EQ(failure_kind_of([&] { write_text_file(dir / "taken.json", "x"); }), "OSError");
    EXPECT_TRUE(fs::is_directory(dir / "taken.json" / "inside"));
    EXPECT_EQ(failure_of([&] { write_text_file(missing, "x"); }),
              "OSError: Cannot write " + quote_string(missing.string()) + ": No such file or directory");
    write_file(dir / "file", "keep");
    EXPECT_EQ(failure_kind_of([&] { write_text_file(dir / "file/g.json", "x"); }), "OSError");
    EXPECT_EQ(read_file(dir / "file"), "keep");
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"file", "taken.json"}));
}

// ------------------------------------------------------------ what a plain write would do

// A FIFO opened for reading without waiting: whatever a save writes into it
// is there to read afterwards, and nothing blocks.
class FifoReader {
public:
    explicit FifoReader(const fs::path& fifo) : _fd(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {}
    ~FifoReader() {
        if (_fd >= 0) ::close(_fd);
    }
    FifoReader(const FifoReader&) = delete;
    FifoReader& operator=(const FifoReader&) = delete;
    bool ok() const { return _fd >= 0; }
    std::string take() { return read_all(_fd); }

private:
    int _fd;
};

// A listening socket bound at `path`, closed when the object goes.
class SocketAt {
public:
    explicit SocketAt(const fs::path& path) : _fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const std::string text = path.string();
        if (_fd < 0 || text.size() >= sizeof addr.sun_path) return;
        std::copy(text.begin(), text.end(), addr.sun_path);
        _bound = ::bind(_fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~SocketAt() {
        if (_fd >= 0) ::close(_fd);
    }
    SocketAt(const SocketAt&) = delete;
    SocketAt& operator=(const SocketAt&) = delete;
    bool ok() const { return _bound; }

private:
    int _fd;
    bool _bound = false;
};

fs::file_type type_at(const fs::path& p) { return fs::symlink_status(p).type(); }

// A target that is not a regular file is opened and written in place, as a
// plain write does: a FIFO's reader gets the text, a device stays a device,
// a socket (which cannot be opened) is an error; none is replaced by a file.
TEST(WriteTextFile, SpecialFilesAreWrittenInPlaceNeverReplaced) {
    ScratchDir dir;
    const fs::path fifo = dir / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink("pipe", dir / "to-pipe");
    for (const char* name : {"pipe", "to-pipe"}) {
        SCOPED_TRACE(name);
        FifoReader reader(fifo);
        ASSERT_TRUE(reader.ok());
        EXPECT_EQ(failure_of([&] { write_text_file(dir / name, "through the pipe"); }), "");
        EXPECT_EQ(reader.take(), "through the pipe");
    }
    EXPECT_EQ(type_at(fifo), fs::file_type::fifo);
    EXPECT_EQ(type_at(dir / "to-pipe"), fs::file_type::symlink);

    const fs::path socket = dir / "socket";
    SocketAt listening(socket);
    ASSERT_TRUE(listening.ok());
    EXPECT_EQ(failure_of([&] { write_text_file(socket, "x"); }),
              "OSError: Cannot write " + quote_string(socket.string()) + ": No such device or address");
    EXPECT_EQ(type_at(socket), fs::file_type::socket);

    // The null device, made here (only a privileged user may).
    const fs::path null = dir / "null";
    if (::mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
        EXPECT_EQ(failure_of([&] { write_text_file(null, "gone"); }), "");
        EXPECT_EQ(type_at(null), fs::file_type::character);
    }
    std::set<std::string> names{"pipe", "to-pipe", "socket"};
    if (fs::exists(null)) names.insert("null");
    EXPECT_EQ(names_in(dir.path()), names);
}

// Permissions decide as they do for a plain write: a file that cannot be
// written is refused, whatever its folder allows; a file that can be written
// is written, in place when its folder cannot take a temporary file.
TEST(WriteTextFile, PermissionsDecideAsForAPlainWrite) {
    struct Case {
        const char* what;
        fs::perms folder;
        std::optional<fs::perms> file;  // none: no file yet
        std::string failure;            // "" or the reason of the OSError
    };
    const fs::perms all_read = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    const fs::perms all_rw = all_read | fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    const fs::perms rx = all_read | fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
    const std::vector<Case> cases = {
        {"read-only file, writable folder", fs::perms::all, all_read, "Permission denied"},
        {"writable file, read-only folder", rx, all_rw, ""},
        {"read-only file, read-only folder", rx, all_read, "Permission denied"},
        {"no file, read-only folder", rx, std::nullopt, "Permission denied"},
        {"writable file, writable folder", fs::perms::all, all_rw, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir scratch;
        fs::permissions(scratch.path(), fs::perms::all);
        const fs::path dir = scratch / "folder";
        const fs::path file = dir / "f.json";
        fs::create_directories(dir);
        if (c.file) {
            write_file(file, "old");
            fs::permissions(file, *c.file);
        }
        fs::permissions(dir, c.folder);
        const std::string outcome = unprivileged([&] {
            const std::string failure = failure_of([&] { write_text_file(file, "new"); });
            return failure + "|" + read_file(file) + "|" + std::to_string(names_in(dir).size());
        });
        fs::permissions(dir, fs::perms::all);
        if (outcome == "skip") GTEST_SKIP() << "cannot run as a user without privileges";
        const std::string failure = c.failure.empty() ? "" : "OSError: Cannot write " + quote_string(file.string()) + ": " + c.failure;
        const std::string content = c.failure.empty() ? "new" : c.file ? "old" : "";
        EXPECT_EQ(outcome, failure + "|" + content + "|" + (c.file ? "1" : "0"));
        if (c.file) {
            EXPECT_EQ(fs::status(file).permissions(), *c.file);
        }
    }
}

// The new file keeps the old one's mode, owner and group.
TEST(WriteTextFile, KeepsModeOwnerAndGroup) {
    ScratchDir dir;
    const fs::path file = dir / "f.json";
    write_file(file, "old");
    // Another group this user may give a file: any for a privileged user,
    // otherwise one of its supplementary groups.
    std::optional<gid_t> other;
    if (::geteuid() == 0) {
        other = 4242;
    } else {
        std::vector<gid_t> groups(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)));
        if (::getgroups(static_cast<int>(groups.size()), groups.data()) >= 0)
            for (gid_t g : groups)
                if (g != ::getegid()) other = g;
    }
    if (other) {
        ASSERT_EQ(::chown(file.c_str(), static_cast<uid_t>(-1), *other), 0);
    }
    const fs::perms mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    fs::permissions(file, mode);
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);

    write_text_file(file, "new");
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_EQ(read_file(file), "new");
    EXPECT_EQ(fs::status(file).permissions(), mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"f.json"});
}

// A loop of symbolic links fails like any open of it, as output and as input,
// and is left as it is.
TEST(WriteTextFile, SymbolicLinkLoopIsAnErrorAndStays) {
    ScratchDir dir;
    fs::create_symlink("b.json", dir / "a.json");
    fs::create_symlink("a.json", dir / "b.json");
    const std::string loop = "Too many levels of symbolic links";
    EXPECT_EQ(failure_of([&] { write_text_file(dir / "a.json", "x"); }),
              "OSError: Cannot write " + quote_string((dir / "a.json").string()) + ": " + loop);
    EXPECT_EQ(failure_of([&] { read_text_file(dir / "a.json"); }),
              "OSError: Cannot read " + quote_string((dir / "a.json").string()) + ": " + loop);
    EXPECT_EQ(type_at(dir / "a.json"), fs::file_type::symlink);
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"a.json", "b.json"}));
}

// ------------------------------------------------------------ leftovers of interrupted saves

// Whatever its age, a temporary file of the same target that no writer holds
// goes; anything else by a like name stays, and nothing is followed.
TEST(WriteTextFile, RemovesLeftoversOfTheSameTargetOnly) {
    ScratchDir dir;
    write_file(dir / "f.json", "old");
    write_file(dir / ".f.json.0123456789ab.tmp", "old leftover");  // goes
    fs::last_write_time(dir / ".f.json.0123456789ab.tmp", fs::file_time_type::clock::now() - std::chrono::hours(1));
    write_file(dir / ".f.json.cdefghijklmn.tmp", "new leftover");  // goes
    write_file(dir / ".g.json.0123456789ab.tmp", "another target's");
    write_file(dir / "f.json.tmp", "not one of ours");
    write_file(dir / ".f.json.0123456789AB.tmp", "not one of ours either");
    fs::create_directories(dir / ".f.json.opqrstuvopqr.tmp");
    ASSERT_EQ(::mkfifo((dir / ".f.json.aaaaaaaaaaaa.tmp").c_str(), 0600), 0);
    write_file(dir / "elsewhere", "a link's file");
    fs::create_symlink("elsewhere", dir / ".f.json.bbbbbbbbbbbb.tmp");

    // Another save of the same target, still pending: its writer holds its
    // temporary file, so it stays.
    std::optional<PendingFile> pending(std::in_place, dir / "f.json", "pending");
    std::string held;
    for (const std::string& name : names_in(dir.path()))
        if (name.starts_with(".f.json.") && fs::is_regular_file(fs::symlink_status(dir / name)) &&
            read_file(dir / name) == "pending")
            held = name;
    ASSERT_FALSE(held.empty());

    write_text_file(dir / "f.json", "new");
    EXPECT_EQ(read_file(dir / "f.json"), "new");
    EXPECT_EQ(names_in(dir.path()),
              (std::set<std::string>{"f.json", ".g.json.0123456789ab.tmp", "f.json.tmp", ".f.json.0123456789AB.tmp",
                                     ".f.json.opqrstuvopqr.tmp", ".f.json.aaaaaaaaaaaa.tmp", "elsewhere",
                                     ".f.json.bbbbbbbbbbbb.tmp", held}));
    EXPECT_EQ(read_file(dir / "elsewhere"), "a link's file");
    pending.reset();
    EXPECT_FALSE(fs::exists(dir / held));
}

// The saves that leave temporary files behind when they are ended halfway,
// and that clean them up when they succeed.
struct Save {
    const char* what;
    std::function<void(const fs::path&, const std::string&)> save;
};
const std::vector<Save> SAVES = {
    {"a file (the graph merge's output)", [](const fs::path& p, const std::string& text) { write_text_file(p, text); }},
    {"a graph file",
     [](const fs::path& p, const std::string& text) {
         GraphState st;
         st.nodes[1] = NodeInstance{.id = 1, .type = "note", .label = text};
         save_graph_to_file(p, st);
     }},
};

// Saves killed (kill -9) after they made their temporary file, as a crash
// ends them: the next save of the same target that succeeds removes what
// they left, however new.
TEST(WriteTextFile, TheNextSaveRemovesWhatKilledSavesLeft) {
    for (const Save& s : SAVES) {
        SCOPED_TRACE(s.what);
        ScratchDir dir;
        const fs::path target = dir / "f.json";
        s.save(target, "first");
        kill_saves_midway([&] { s.save(target, "killed"); }, 30);
        {
            // And one surely stopped between its temporary file and the rename.
            auto pending = std::make_shared<std::optional<PendingFile>>();
            StoppedSave killed([=] { pending->emplace(target, "killed"); });
            ASSERT_TRUE(killed.ready());
            killed.kill();
        }
        ASSERT_GT(names_in(dir.path()).size(), 1u);

        s.save(target, "last");
        const std::string last = read_file(target);
        s.save(dir / "expected.json", "last");
        EXPECT_EQ(last, read_file(dir / "expected.json"));
        fs::remove(dir / "expected.json");
        EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"f.json"});
    }
}

// A save that another process has under way keeps its temporary file while
// this one saves and cleans up; then it ends whole.
TEST(WriteTextFile, AnotherProcessSaveUnderWayKeepsItsTemporaryFile) {
    ScratchDir dir;
    const fs::path target = dir / "f.json";
    write_file(target, "old");
    const std::string theirs(1 << 16, 't');
    auto pending = std::make_shared<std::optional<PendingFile>>();
    StoppedSave other([=] { pending->emplace(target, theirs); },
                      [=] { return failure_of([&] { (*pending)->commit(); }); });
    ASSERT_TRUE(other.ready());
    const std::set<std::string> during = names_in(dir.path());
    ASSERT_EQ(during.size(), 2u);

    write_text_file(target, "ours");
    EXPECT_EQ(read_file(target), "ours");
    EXPECT_EQ(names_in(dir.path()), during);

    EXPECT_EQ(other.go_on(), "");
    EXPECT_EQ(read_file(target), theirs);
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"f.json"});
}

// Two processes saving the same file over and over, each cleaning up after
// every save, while a third cleans up without pause: every save succeeds, and
// the file is always one of them whole.
TEST(WriteTextFile, ProcessesSavingTheSameFileAtOnceAllSucceed) {
    ScratchDir dir;
    const fs::path target = dir / "f.json";
    const std::string ours(4096, 'o'), theirs(8192, 't');
    const int rounds = 400;
    auto saves = [&](const std::string& text) -> std::string {
        for (int i = 0; i < rounds; ++i) {
            const std::string failure = failure_of([&] { write_text_file(target, text); });
            if (!failure.empty()) return "save " + std::to_string(i) + ": " + failure;
            const std::string now = read_file(target);
            if (now != ours && now != theirs) return "save " + std::to_string(i) + ": a part of a file";
        }
        return "";
    };
    write_file(target, ours);
    StoppedSave other([] {}, [&] { return saves(theirs); });
    const fs::path done = dir.path().parent_path() / (dir.path().filename().string() + ".done");
    StoppedSave cleaner([] {}, [&] {
        while (!fs::exists(done)) remove_leftovers(target);
        return std::string();
    });
    ASSERT_TRUE(other.ready() && cleaner.ready());
    // All at once from here.
    std::thread cleaning([&] { EXPECT_EQ(cleaner.go_on(), ""); });
    std::thread other_saves([&] { EXPECT_EQ(other.go_on(), ""); });
    EXPECT_EQ(saves(ours), "");
    other_saves.join();
    write_file(done, "");
    cleaning.join();
    fs::remove(done);
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"f.json"});
}

// What killed or raced keepings aside leave are second names of the file kept
// aside, which may be one its owner may not read or write (mode 000 or 0200):
// the next save that succeeds removes them all the same, but not what a live
// writer holds (a temporary file being written; a second name a keeping aside
// is making, which holds the folder meanwhile), nor a link or a look-alike
// name, nor a file of another user, whose writer nothing here can see.
TEST(WriteTextFile, RemovesLeftoversThatCannotBeReadButNothingAWriterHolds) {
    ScratchDir scratch;
    const fs::path dir = folder_for_everyone(scratch);
    const fs::path target = dir / "f.json";
    auto leftover = [&](const std::string& suffix, fs::perms mode) {
        const fs::path p = dir / (".f.json." + suffix + ".tmp");
        write_file(p, "left");
        fs::permissions(p, mode);
        return p;
    };
    auto names = [&] {
        std::string out;
        for (const std::string& name : names_in(dir)) out += name + " ";
        return out;
    };
    const bool privileged = ::geteuid() == 0;
    if (privileged) leftover("others000000", fs::perms::none);
    const std::string outcome = unprivileged([&] {
        leftover("mode00000000", fs::perms::none);
        leftover("mode02000000", fs::perms::owner_write);
        leftover("mode04000000", fs::perms::owner_read);
        leftover("mode0000000", fs::perms::none);  // one digit short
        const int writer = ::open(leftover("held02000000", fs::perms::owner_write).c_str(), O_WRONLY | O_CLOEXEC);
        if (writer < 0 || ::flock(writer, LOCK_EX | LOCK_NB) != 0) return std::string("(cannot hold)");
        write_file(dir / "secret", "secret");
        fs::permissions(dir / "secret", fs::perms::none);
        fs::create_symlink("secret", dir / ".f.json.link00000000.tmp");
        write_text_file(target, "new");
        std::string out = names() + "| ";

        // A keeping aside under way: what is left stays until it ends.
        const int keeper = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (keeper < 0 || ::flock(keeper, LOCK_SH | LOCK_NB) != 0) return std::string("(cannot hold the folder)");
        leftover("heldfolder00", fs::perms::none);
        remove_leftovers(target);
        out += std::to_string(fs::exists(dir / ".f.json.heldfolder00.tmp"));
        ::close(keeper);
        remove_leftovers(target);
        out += std::to_string(fs::exists(dir / ".f.json.heldfolder00.tmp"));
        ::close(writer);
        return out;
    });
    if (outcome == "skip") GTEST_SKIP() << "cannot run as a user without privileges";
    std::string expected = ".f.json.held02000000.tmp .f.json.link00000000.tmp .f.json.mode0000000.tmp ";
    if (privileged) expected += ".f.json.others000000.tmp ";
    EXPECT_EQ(outcome, expected + "f.json secret | 10");
}

// A file already kept under the name (by another save at the same moment)
// is kept all the same, and its second name does not stay: a rename of one
// name of a file over another of the same file changes nothing, and says so
// by succeeding.
TEST(KeepAs, AFileAlreadyKeptLeavesNoSecondName) {
    for (const fs::perms mode : {fs::perms::owner_read | fs::perms::owner_write, fs::perms::none}) {
        SCOPED_TRACE(static_cast<int>(mode));
        ScratchDir dir;
        const fs::path file = dir / "s.json", kept = dir / "s.json.bad";
        write_file(file, "mine");
        fs::permissions(file, mode);
        fs::create_hard_link(file, kept);
        FileIdentity read_from;
        try {
            read_regular_file(file, read_from);
        } catch (const OSError&) {
            // Named all the same.
        }
        EXPECT_TRUE(keep_as(file, kept, read_from));
        EXPECT_TRUE(keep_as(file, kept));
        EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"s.json", "s.json.bad"}));
        EXPECT_TRUE(fs::equivalent(file, kept));
    }
}

// ------------------------------------------------------------ reading

TEST(ReadTextFile, ReadErrorsAndSizeLimitsAreOSErrorsNamingTheFile) {
    ScratchDir dir;
    struct Case {
        const char* what;
        fs::path path;
        std::uint64_t limit;
        std::string failure;  // "" or the reason
    };
    write_file(dir / "ten", "0123456789");
    // Sparse: larger than the default limit without taking the room.
    {
        std::ofstream(dir / "huge").put('x');
        fs::resize_file(dir / "huge", MAX_READ_BYTES + 1);
    }
    const std::vector<Case> cases = {
        {"a read that fails", "/proc/self/mem", MAX_READ_BYTES, "Input/output error"},
        {"endless device", "/dev/zero", 1 << 20, "larger than 1048576 bytes"},
        {"over the limit", dir / "ten", 9, "larger than 9 bytes"},
        {"at the limit", dir / "ten", 10, ""},
        {"over the default limit", dir / "huge", MAX_READ_BYTES, "larger than 1073741824 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(failure_of([&] { read_text_file(c.path, c.limit); }),
                  c.failure.empty() ? "" : "OSError: Cannot read " + quote_string(c.path.string()) + ": " + c.failure);
    }
}

// Pipes stay readable (process substitution hands one over by name), up to the limit.
TEST(ReadTextFile, PipesAreReadToTheirEnd) {
    ScratchDir dir;
    const fs::path fifo = dir / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string text(100000, 'p');
    for (const auto& c : {std::pair{MAX_READ_BYTES, std::string()},
                          std::pair{std::uint64_t{99999}, std::string("larger than 99999 bytes")}}) {
        const std::uint64_t limit = c.first;
        const std::string& failure = c.second;
        std::thread writer([&] {
            const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd < 0) return;
            std::string_view rest = text;
            while (!rest.empty()) {
                const ssize_t n = ::write(fd, rest.data(), rest.size());
                if (n <= 0) break;
                rest.remove_prefix(static_cast<std::size_t>(n));
            }
            ::close(fd);
        });
        std::string got;
        const std::string error = failure_of([&] { got = read_text_file(fifo, limit); });
        writer.join();
        if (failure.empty()) {
            EXPECT_EQ(error, "");
            EXPECT_EQ(got, text);
        } else {
            EXPECT_EQ(error, "OSError: Cannot read " + quote_string(fifo.string()) + ": " + failure);
        }
    }
}

// A file that must be a file: anything else is refused at once, and a FIFO
// is never waited on (no writer ever comes here).
TEST(ReadRegularFile, ReadsAFileAndRefusesAnythingElseAtOnce) {
    ScratchDir dir;
    write_file(dir / "f.json", "{}");
    fs::create_symlink("f.json", dir / "to-f.json");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    fs::create_symlink("pipe", dir / "to-pipe");
    fs::create_symlink("/dev/null", dir / "null");
    fs::create_directories(dir / "folder");
    struct Case {
        const char* name;
        std::string failure;  // "" or the reason of the OSError
    };
    const std::vector<Case> cases = {
        {"f.json", ""},
        {"to-f.json", ""},
        {"pipe", "not a regular file"},
        {"to-pipe", "not a regular file"},
        {"null", "not a regular file"},
        {"folder", "Is a directory"},
        {"missing", "No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path p = dir / c.name;
        std::string got;
        EXPECT_EQ(failure_of([&] { got = read_regular_file(p); }),
                  c.failure.empty() ? "" : "OSError: Cannot read " + quote_string(p.string()) + ": " + c.failure);
        EXPECT_EQ(got, c.failure.empty() ? "{}" : "");
    }
    EXPECT_EQ(failure_of([&] { read_regular_file(dir / "f.json", 1); }),
              "OSError: Cannot read " + quote_string((dir / "f.json").string()) + ": larger than 1 bytes");
    EXPECT_EQ(type_at(dir / "pipe"), fs::file_type::fifo);
}

// A file read and then kept under a second name is the file read, whatever
// has taken its name in between: another file there, or none, is not kept,
// and what was at the second name stays.
TEST(KeepAs, OnlyTheFileReadIsKept) {
    ScratchDir dir;
    const fs::path file = dir / "s.json", kept = dir / "s.json.bad";
    auto stat_identity = [](const fs::path& p) {
        struct stat st {};
        EXPECT_EQ(::stat(p.c_str(), &st), 0);
        return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    };
    write_file(file, "mine");
    FileIdentity read_from;
    EXPECT_EQ(read_regular_file(file, read_from), "mine");
    EXPECT_EQ(read_from, stat_identity(file));
    EXPECT_TRUE(keep_as(file, kept, read_from));
    EXPECT_EQ(read_file(kept), "mine");
    EXPECT_EQ(read_file(file), "mine");

    // Another program's file renamed over it.
    write_file(kept, "kept before");
    write_file(dir / "theirs", "theirs");
    fs::rename(dir / "theirs", file);
    EXPECT_FALSE(keep_as(file, kept, read_from));
    EXPECT_EQ(read_file(kept), "kept before");
    EXPECT_TRUE(keep_as(file, kept));  // any file, when none is named
    EXPECT_EQ(read_file(kept), "theirs");

    fs::remove(file);
    EXPECT_FALSE(keep_as(file, kept, read_from));
    EXPECT_EQ(failure_kind_of([&] { keep_as(file, kept); }), "OSError");
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"s.json.bad"});

    // Found but not read: the file that could not be read is named all the same.
    write_file(file, "unreadable");
    fs::permissions(file, fs::perms::none);
    FileIdentity refused;
    try {
        read_regular_file(file, refused);
    } catch (const OSError&) {
        // Unless privileges read it anyway.
    }
    EXPECT_EQ(refused, stat_identity(file));
    EXPECT_TRUE(keep_as(file, kept, refused));
    EXPECT_EQ(stat_identity(kept), refused);

    // Nothing found: nothing named.
    FileIdentity untouched{1, 2};
    EXPECT_THROW(read_regular_file(dir / "missing", untouched), OSError);
    EXPECT_EQ(untouched, (FileIdentity{1, 2}));
}

// What is no file is refused without being opened at all: opening a device
// can act on it, and a FIFO's other end would see a reader come and go.
TEST(ReadRegularFile, WhatIsNoFileIsNotEvenOpened) {
    ScratchDir dir;
    std::vector<fs::path> specials = {dir / "pipe"};
    ASSERT_EQ(::mkfifo(specials[0].c_str(), 0600), 0);
    // The null device, made here (only a privileged user may): one whose
    // opening no other program reports.
    if (::mknod((dir / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) specials.push_back(dir / "null");
    fs::create_symlink("pipe", dir / "to-pipe");
    const int events = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(events, 0);
    for (const fs::path& p : specials) ASSERT_GE(::inotify_add_watch(events, p.c_str(), IN_OPEN), 0);
    specials.push_back(dir / "to-pipe");
    for (const fs::path& p : specials) {
        EXPECT_EQ(failure_of([&] { read_regular_file(p); }),
                  "OSError: Cannot read " + quote_string(p.string()) + ": not a regular file");
    }
    char buffer[4096];
    EXPECT_LT(::read(events, buffer, sizeof buffer), 0) << "something was opened";
    ::close(events);
}

// For a file a program keeps for itself: what is not a file at its name is
// refused before anything is opened or made, and only files are written.
TEST(PendingFile, RegularOnlyRefusesAnythingButAFile) {
    ScratchDir dir;
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    fs::create_symlink("pipe", dir / "to-pipe");
    fs::create_symlink("/dev/null", dir / "null");
    for (const char* name : {"pipe", "to-pipe", "null"}) {
        SCOPED_TRACE(name);
        const fs::path p = dir / name;
        EXPECT_EQ(failure_of([&] { PendingFile(p, "x", {.regular_only = true}).commit(); }),
                  "OSError: Cannot write " + quote_string(p.string()) + ": not a regular file");
    }
    EXPECT_EQ(type_at(dir / "pipe"), fs::file_type::fifo);
    EXPECT_EQ(type_at(dir / "to-pipe"), fs::file_type::symlink);
    EXPECT_EQ(type_at(dir / "null"), fs::file_type::symlink);

    PendingFile(dir / "new.json", "new", {.regular_only = true}).commit();
    EXPECT_EQ(read_file(dir / "new.json"), "new");
    PendingFile(dir / "new.json", "newer", {.regular_only = true}).commit();
    EXPECT_EQ(read_file(dir / "new.json"), "newer");
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"pipe", "to-pipe", "null", "new.json"}));
}

// A file written in place (here: one of another user, whose owner a new file
// could not keep) is checked when it is opened: a FIFO that took its place
// after the save began is neither waited on nor written.
TEST(PendingFile, RegularOnlyChecksWhatItWritesInPlace) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs a file of another user";
    ScratchDir scratch;
    const fs::path dir = folder_for_everyone(scratch);
    const fs::path file = dir / "f.json";
    write_file(file, "old");
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
    const std::string outcome = unprivileged([&] {
        PendingFile pending(file, "new", {.regular_only = true});
        const std::string in_place = names_in(dir).size() == 1 ? "in place" : "through a temporary file";
        fs::remove(file);
        if (::mkfifo(file.c_str(), 0600) != 0) return std::string("skip");
        ::alarm(10);  // a commit that waits for a reader ends here, with no outcome
        const std::string failure = failure_of([&] { pending.commit(); });
        ::alarm(0);
        return in_place + "|" + failure;
    });
    if (outcome == "skip") GTEST_SKIP() << "cannot run as a user without privileges";
    EXPECT_EQ(outcome, "in place|OSError: Cannot write " + quote_string(file.string()) + ": not a regular file");
    EXPECT_EQ(type_at(file), fs::file_type::fifo);
    EXPECT_EQ(names_in(dir), std::set<std::string>{"f.json"});
}

TEST(PendingFile, TouchesTheTargetOnlyOnCommit) {
    ScratchDir dir;
    const fs::path path = dir / "f.txt";
    write_file(path, "old");
    {
        PendingFile pending(path, "new");
        EXPECT_EQ(pending.target(), path);
        EXPECT_EQ(read_file(path), "old");
        EXPECT_EQ(names_in(dir.path()).size(), 2u);  // the temporary file, beside the target
    }
    EXPECT_EQ(read_file(path), "old");
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"f.txt"});

    PendingFile pending(path, "new");
    pending.commit();
    EXPECT_EQ(read_file(path), "new");
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"f.txt"});
    EXPECT_EQ(failure_kind_of([&] { pending.commit(); }), "RuntimeError");
    EXPECT_EQ(read_file(path), "new");
}

TEST(PendingFile, TargetIsTheFileALinkNames) {
    ScratchDir dir;
    fs::create_directories(dir / "real");
    write_file(dir / "real/f.txt", "old");
    fs::create_symlink("real/f.txt", dir / "link.txt");
    PendingFile pending(dir / "link.txt", "new");
    EXPECT_EQ(pending.target(), fs::canonical(dir / "real/f.txt"));
    EXPECT_EQ(names_in(dir / "real").size(), 2u);  // written beside the file it replaces
    pending.commit();
    EXPECT_EQ(read_file(dir / "link.txt"), "new");
    EXPECT_EQ(names_in(dir / "real"), std::set<std::string>{"f.txt"});
}

TEST(PendingFile, CommitFailureLeavesNoTemporaryFile) {
    ScratchDir dir;
    const fs::path path = dir / "f.txt";
    {
        PendingFile pending(path, "new");
        // Something takes the name meanwhile: a folder that cannot be replaced by a file.
        fs::create_directories(path / "inside");
        EXPECT_EQ(failure_kind_of([&] { pending.commit(); }), "OSError");
    }
    EXPECT_TRUE(fs::is_directory(path / "inside"));
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"f.txt"});
}

}  // namespace
