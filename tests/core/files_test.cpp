// Home folders, "~" in paths, and reading and replacing whole files.

#include "mosaro/core/files.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "mosaro/core/errors.hpp"
#include "mosaro/core/text.hpp"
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

    // A link to a file that does not exist yet is replaced by the new file.
    fs::create_symlink("nowhere.json", dir / "dangling.json");
    write_text_file(dir / "dangling.json", "x");
    EXPECT_EQ(read_file(dir / "dangling.json"), "x");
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

TEST(WriteTextFile, ReadOnlyFolderIsAnErrorAndKeepsTheFile) {
    ScratchDir dir;
    write_file(dir / "old.txt", "old");
    fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
    const bool writable = static_cast<bool>(std::ofstream(dir / "probe"));
    std::string failure;
    if (!writable) failure = failure_kind_of([&] { write_text_file(dir / "old.txt", "new"); });
    fs::permissions(dir.path(), fs::perms::owner_all, fs::perm_options::add);
    if (writable) GTEST_SKIP() << "a read-only folder stays writable for this user";
    EXPECT_EQ(failure, "OSError");
    EXPECT_EQ(read_file(dir / "old.txt"), "old");
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"old.txt"});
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
