// The graph_diff and graph_merge tools: in process through their main
// functions, and as the built programs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "mosaro/core/json.hpp"
#include "mosaro/node_editor/graph_diff.hpp"
#include "mosaro/node_editor/graph_io.hpp"
#include "mosaro/node_editor/graph_merge.hpp"
#include "node_editor/graph_builder.hpp"
#include "node_editor/graph_file_support.hpp"

extern char** environ;

using namespace mosaro;
using mosaro::test::failure_of;
using mosaro::test::read_file;
using mosaro::test::ScratchDir;
using mosaro::test::write_file;
namespace fs = std::filesystem;

namespace {

using Args = std::vector<std::string>;

struct ToolRun {
    int status = -1;
    std::string out;
    std::string error;  // "kind: message" of a failure thrown out of main
};

ToolRun run_main(int (*tool_main)(std::span<const std::string>, std::ostream&), const Args& args) {
    ToolRun r;
    std::ostringstream out;
    r.error = failure_of([&] { r.status = tool_main(args, out); });
    r.out = out.str();
    return r;
}

ToolRun diff_tool(const Args& args) { return run_main(graph_diff_main, args); }
ToolRun merge_tool(const Args& args) { return run_main(graph_merge_main, args); }

// Node 1 with output "o" and node 2 with inputs p00, p01, ...; `links` of
// them connected from 1.o.
GraphState fan(int ports, int links) {
    test::GraphBuilder b;
    std::vector<std::string> names;
    for (int i = 0; i < ports; ++i) names.push_back((i < 10 ? "p0" : "p") + std::to_string(i));
    b.node(1, "src", {}, {"o"});
    b.node(2, "dst", names, {});
    for (int i = 0; i < links; ++i) b.link(1, "o", 2, names[static_cast<std::size_t>(i)]);
    return b.st;
}

std::string listed(const char* bullet, int n) {
    std::string out;
    for (int i = 0; i < n && i < 20; ++i)
        out += bullet + to_string(LinkRef{1, "o", 2, (i < 10 ? "p0" : "p") + std::to_string(i)}) + "\n";
    return out;
}

TEST(GraphTools, WrongArgumentCountsPrintUsage) {
    const std::string diff_usage = "Usage: graph_diff <a.json> <b.json>\n";
    const std::string merge_usage = "Usage: graph_merge <base.json> <ours.json> <theirs.json> [out.json]\n";
    // The paths do not exist: reading one would fail.
    for (const Args& args : {Args{}, Args{"x"}, Args{"x", "y", "z"}}) {
        const ToolRun r = diff_tool(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, diff_usage);
        EXPECT_EQ(r.error, "");
    }
    for (const Args& args : {Args{}, Args{"x"}, Args{"x", "y"}, Args{"a", "b", "c", "d", "e"}}) {
        const ToolRun r = merge_tool(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, merge_usage);
        EXPECT_EQ(r.error, "");
    }
}

TEST(GraphTools, ReportsListAtMostTwentyLinksAndConflicts) {
    ScratchDir dir;
    for (const int n : {20, 21}) {
        SCOPED_TRACE(n);
        const std::string none = (dir / "none.json").string(), all = (dir / "all.json").string();
        save_graph_to_file(none, fan(n, 0));
        save_graph_to_file(all, fan(n, n));
        const std::string more = n > 20 ? "  ...\n" : "";

        ToolRun r = diff_tool({none, all});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "Links added: " + std::to_string(n) + "\n" + listed("  + ", n) + more);
        r = diff_tool({all, none});
        EXPECT_EQ(r.out, "Links removed: " + std::to_string(n) + "\n" + listed("  - ", n) + more);

        // Ours removes every link that theirs keeps: one conflict each.
        r = merge_tool({all, none, all});
        EXPECT_EQ(r.status, 0);
        std::string conflicts = "Conflicts: " + std::to_string(n) + "\n";
        for (int i = 0; i < n && i < 20; ++i)
            conflicts += "- link " + to_string(LinkRef{1, "o", 2, (i < 10 ? "p0" : "p") + std::to_string(i)}) + "\n";
        if (n > 20) conflicts += "...\n";
        ASSERT_GE(r.out.size(), conflicts.size());
        EXPECT_EQ(r.out.substr(0, conflicts.size()), conflicts);
        EXPECT_EQ(r.out.substr(conflicts.size(), 1), "{");
    }
}

TEST(GraphTools, DiffReportGroups) {
    ScratchDir dir;
    test::GraphBuilder a;
    a.node(1, "n", {"i"}, {"o"});
    a.node(5, "n", {"i"}, {"o"});
    a.link(1, "o", 5, "i");
    test::GraphBuilder b = a;
    b.node(12, "n");
    b.node(3, "n");
    b.st.nodes.erase(5);
    b.st.nodes.at(1).label = "changed";
    save_graph_to_file(dir / "a.json", a.st);
    save_graph_to_file(dir / "b.json", b.st);
    const ToolRun r = diff_tool({(dir / "a.json").string(), (dir / "b.json").string()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "Nodes added: [3, 12]\n"
              "Nodes removed: [5]\n"
              "Nodes changed: [1]\n"
              "Links removed: 1\n"
              "  - LinkRef(from_node=1, from_port='o', to_node=5, to_port='i')\n");
}

TEST(GraphTools, SameGraphInAnyFormHasNoChanges) {
    ScratchDir dir;
    const GraphState st = fan(3, 2);
    save_graph_to_file(dir / "saved.json", st);
    // Bare graph dictionary, other attribute and link ids, other counters, unsorted and compact.
    Value other = test::renumbered(st.to_dict(), 321);
    other["counters"]["next_node_id"] = Value(99);
    write_file(dir / "other.json", dumps_json(other, {.indent = std::nullopt, .sort_keys = false}));
    for (const char* second : {"saved.json", "other.json"}) {
        const ToolRun r = diff_tool({(dir / "saved.json").string(), (dir / second).string()});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "No changes.\n") << second;
    }
}

TEST(GraphTools, MergeWritesToStandardOutputOrAFile) {
    ScratchDir dir;
    test::GraphBuilder b;
    b.node(1, "n", {}, {"o"});
    b.st.nodes.at(1).label = "ラベル";
    save_graph_to_file(dir / "g.json", b.st);
    const std::string g = (dir / "g.json").string();

    const ToolRun printed = merge_tool({g, g, g});
    EXPECT_EQ(printed.status, 0);
    ASSERT_FALSE(printed.out.empty());
    EXPECT_EQ(printed.out.back(), '\n');
    const std::string text = printed.out.substr(0, printed.out.size() - 1);
    EXPECT_NE(text.find("\"ラベル\""), std::string::npos);
    const Value doc = parse_json(text);
    EXPECT_EQ(doc.as_dict().keys(), std::vector<std::string>{"graph"});
    EXPECT_EQ(dumps_json(doc, {.indent = 2}), text);

    const ToolRun written = merge_tool({g, g, g, (dir / "out.json").string()});
    EXPECT_EQ(written.status, 0);
    EXPECT_EQ(written.out, "");
    EXPECT_EQ(read_file(dir / "out.json"), text);
    EXPECT_EQ(load_graph_from_file(dir / "out.json").to_dict(), load_graph_from_file(g).to_dict());

    // A fourth argument is always the output path, "-" too; "~" is the home folder.
    const fs::path cwd = fs::current_path();
    fs::current_path(dir.path());
    const ToolRun dash = merge_tool({g, g, g, "-"});
    fs::current_path(cwd);
    EXPECT_EQ(dash.status, 0);
    EXPECT_EQ(read_file(dir / "-"), text);

    const test::ScopedHome home(dir.path());
    EXPECT_EQ(merge_tool({g, g, g, "~/home.json"}).status, 0);
    EXPECT_EQ(read_file(dir / "home.json"), text);
}

TEST(GraphTools, FailuresLeaveMainAfterWhatWasPrinted) {
    ScratchDir dir;
    save_graph_to_file(dir / "all.json", fan(2, 2));
    save_graph_to_file(dir / "none.json", fan(2, 0));
    const std::string all = (dir / "all.json").string(), none = (dir / "none.json").string();
    const std::string missing = (dir / "missing.json").string();

    ToolRun r = diff_tool({all, missing});
    EXPECT_EQ(r.error.substr(0, 9), "OSError: ");
    EXPECT_EQ(r.out, "");

    write_file(dir / "new.json", R"({"graph_version": 2, "graph": {}})");
    r = merge_tool({all, (dir / "new.json").string(), missing});
    EXPECT_EQ(r.error, "ValueError: Unsupported graph_version=2 (max supported 1)");

    // The conflicts are reported, the output folder does not exist and is not made.
    r = merge_tool({all, none, all, (dir / "no/such/out.json").string()});
    EXPECT_EQ(r.error.substr(0, 9), "OSError: ");
    EXPECT_EQ(r.out.substr(0, 13), "Conflicts: 2\n");
    EXPECT_FALSE(fs::exists(dir / "no"));
}

// ------------------------------------------------------------ the built programs

struct Process {
    int status = -1;  // exit status, or -1 when it did not exit normally
    int signal = 0;   // the signal that ended it, if one did
    std::string out, err;
};

// Starts a tool as a shell would, SIGPIPE at its default action whatever this
// process does with it, with standard output on `out_fd` (the other end of a
// pipe is closed in the tool) and standard error into `err_path`. Returns the
// process id, or -1.
pid_t start_program(const std::string& exe, const Args& args, int out_fd, int other_end, const std::string& err_path) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    if (other_end >= 0) posix_spawn_file_actions_addclose(&actions, other_end);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    std::vector<std::string> argv_text{exe};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, exe.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
}

// How a started tool ended; its standard error from `err_path`.
Process finish_program(pid_t pid, const std::string& err_path) {
    Process p;
    if (pid < 0) return p;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) p.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) p.signal = WTERMSIG(status);
    p.err = read_file(err_path);
    return p;
}

Process run_program(const std::string& exe, const Args& args, const ScratchDir& dir) {
    const std::string out_path = (dir / "stdout.txt").string(), err_path = (dir / "stderr.txt").string();
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const pid_t pid = start_program(exe, args, out, -1, err_path);
    ::close(out);
    Process p = finish_program(pid, err_path);
    p.out = read_file(out_path);
    return p;
}

std::string last_line(std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    const auto nl = text.rfind('\n');
    return nl == std::string::npos ? text : text.substr(nl + 1);
}

TEST(GraphToolPrograms, ExitStatusesAndFailureLines) {
    ScratchDir dir;
    save_graph_to_file(dir / "all.json", fan(2, 2));
    save_graph_to_file(dir / "none.json", fan(2, 0));
    write_file(dir / "bad.json", "{\"graph\": ");
    const std::string all = (dir / "all.json").string(), none = (dir / "none.json").string();
    const std::string missing = (dir / "missing.json").string();

    Process p = run_program(MOSARO_GRAPH_DIFF_EXE, {all}, dir);
    EXPECT_EQ(p.status, 2);
    EXPECT_EQ(p.out, "Usage: graph_diff <a.json> <b.json>\n");

    p = run_program(MOSARO_GRAPH_DIFF_EXE, {all, all}, dir);
    EXPECT_EQ(p.status, 0);
    EXPECT_EQ(p.out, "No changes.\n");

    p = run_program(MOSARO_GRAPH_DIFF_EXE, {all, missing}, dir);
    EXPECT_EQ(p.status, 1);
    EXPECT_EQ(p.out, "");
    EXPECT_EQ(last_line(p.err), "OSError: Cannot read " + quote_string(missing) + ": No such file or directory");

    p = run_program(MOSARO_GRAPH_DIFF_EXE, {all, (dir / "bad.json").string()}, dir);
    EXPECT_EQ(p.status, 1);
    EXPECT_EQ(last_line(p.err).substr(0, 12), "ValueError: ");

    p = run_program(MOSARO_GRAPH_MERGE_EXE, {all, none, all}, dir);
    EXPECT_EQ(p.status, 0);
    EXPECT_EQ(p.out.substr(0, 13), "Conflicts: 2\n");
    EXPECT_EQ(p.err, "");

    // The conflict lines stand; the missing folder is reported and not created.
    const std::string out_path = (dir / "no/such/merged.json").string();
    p = run_program(MOSARO_GRAPH_MERGE_EXE, {all, none, all, out_path}, dir);
    EXPECT_EQ(p.status, 1);
    EXPECT_EQ(p.out,
              "Conflicts: 2\n- link LinkRef(from_node=1, from_port='o', to_node=2, to_port='p00')\n"
              "- link LinkRef(from_node=1, from_port='o', to_node=2, to_port='p01')\n");
    EXPECT_EQ(last_line(p.err), "OSError: Cannot write " + quote_string(out_path) + ": No such file or directory");
    EXPECT_FALSE(fs::exists(dir / "no"));
}

// Standard output behind a pipe, named as the output file: the merged graph
// goes down the pipe after the report, as a plain write would send it.
TEST(GraphToolPrograms, MergeOutputThroughAPipe) {
    ScratchDir dir;
    save_graph_to_file(dir / "all.json", fan(2, 2));
    save_graph_to_file(dir / "none.json", fan(2, 0));
    const std::string all = (dir / "all.json").string(), none = (dir / "none.json").string();

    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    const std::string err_path = (dir / "stderr.txt").string();
    const pid_t pid = start_program(MOSARO_GRAPH_MERGE_EXE, {all, none, all, "/proc/self/fd/1"}, fds[1], fds[0], err_path);
    ::close(fds[1]);
    ASSERT_GE(pid, 0);
    const std::string piped = test::read_all(fds[0]);
    ::close(fds[0]);
    const Process p = finish_program(pid, err_path);
    EXPECT_EQ(p.status, 0);

    const ToolRun printed = merge_tool({all, none, all});
    ASSERT_EQ(printed.status, 0);
    // The printed form ends with a line end; the file form does not.
    EXPECT_EQ(piped + "\n", printed.out);
}

// Output nobody reads any more: a pipe whose reader is gone, as standard
// output or as the merge's output file (a FIFO whose reader left while the
// tool was writing). The tools say so and fail; they are not killed.
TEST(GraphToolPrograms, OutputWhoseReaderLeftIsAFailureLine) {
    ScratchDir dir;
    save_graph_to_file(dir / "all.json", fan(2, 2));
    const std::string all = (dir / "all.json").string();
    const std::string err_path = (dir / "stderr.txt").string();
    struct Case {
        const char* exe;
        Args args;
    };
    for (const Case& c : {Case{MOSARO_GRAPH_DIFF_EXE, {all, all}}, Case{MOSARO_GRAPH_MERGE_EXE, {all, all, all}}}) {
        SCOPED_TRACE(c.exe);
        int fds[2];
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        ::close(fds[0]);
        const Process p = finish_program(start_program(c.exe, c.args, fds[1], -1, err_path), err_path);
        ::close(fds[1]);
        EXPECT_EQ(p.signal, 0);
        EXPECT_EQ(p.status, 1);
        EXPECT_EQ(last_line(p.err), "OSError: cannot write to standard output");
    }

    // A merged graph larger than a pipe holds, so that the tool is still
    // writing it when the reader leaves.
    test::GraphBuilder big;
    for (int i = 1; i <= 2000; ++i) big.node(i, "node", {"in"}, {"out"});
    save_graph_to_file(dir / "big.json", big.st);
    const std::string g = (dir / "big.json").string();
    const fs::path fifo = dir / "merged";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const int out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t pid = start_program(MOSARO_GRAPH_MERGE_EXE, {g, g, g, fifo.string()}, out, -1, err_path);
    ::close(out);
    ASSERT_GE(pid, 0);
    // Full: the tool waits to write the rest.
    const int capacity = ::fcntl(reader, F_GETPIPE_SZ);
    int queued = 0;
    for (int waited = 0; waited < 2000 && queued < capacity; ++waited) {
        ::usleep(10'000);
        ASSERT_EQ(::ioctl(reader, FIONREAD, &queued), 0);
    }
    EXPECT_EQ(queued, capacity);
    ::close(reader);
    const Process p = finish_program(pid, err_path);
    EXPECT_EQ(p.signal, 0);
    EXPECT_EQ(p.status, 1);
    EXPECT_EQ(last_line(p.err), "OSError: Cannot write " + quote_string(fifo.string()) + ": Broken pipe");
}

}  // namespace
