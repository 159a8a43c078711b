#pragma once
// Helpers for the tests of graph files, diff, merge and the graph tools: a
// scratch folder that is removed afterwards, whole-file reads and writes, and
// HOME pointed elsewhere, the kind and message of a failure, a renumbered graph,
// running code in a child process (with a time limit, or as a user without
// privileges), and saves in other processes that stop halfway or are killed.

#include <gtest/gtest.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "mosaro/core/errors.hpp"
#include "mosaro/core/value.hpp"

namespace mosaro::test {

namespace fs = std::filesystem;

class ScratchDir {
public:
    ScratchDir() {
        static std::atomic<int> counter{0};
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = "mosaro-graph-";
        if (info) name += std::string(info->test_suite_name()) + "-" + info->name() + "-";
        for (char& c : name)
            if (c == '/') c = '_';
        _path = fs::temp_directory_path() / (name + std::to_string(std::random_device{}()) + "-" + std::to_string(++counter));
        fs::remove_all(_path);
        fs::create_directories(_path);
    }
    ~ScratchDir() {
        std::error_code ignored;
        fs::remove_all(_path, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const fs::path& path() const { return _path; }
    fs::path operator/(std::string_view name) const { return _path / name; }

private:
    fs::path _path;
};

// Points HOME at a folder for the lifetime of the object ("~" then means it).
class ScopedHome {
public:
    explicit ScopedHome(const fs::path& home) {
        if (const char* old = std::getenv("HOME")) _old = old;
        ::setenv("HOME", home.c_str(), 1);
    }
    ~ScopedHome() {
        if (_old) ::setenv("HOME", _old->c_str(), 1);
        else ::unsetenv("HOME");
    }
    ScopedHome(const ScopedHome&) = delete;
    ScopedHome& operator=(const ScopedHome&) = delete;

private:
    std::optional<std::string> _old;
};

inline std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const fs::path& p, std::string_view text) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// "kind: message" of what f throws, or "" when it returns.
template <class F>
std::string failure_of(F&& f) {
    try {
        std::forward<F>(f)();
    } catch (const std::exception& e) {
        return describe(e);
    }
    return "";
}

// Only the kind, for failures whose wording is free.
template <class F>
std::string failure_kind_of(F&& f) {
    try {
        std::forward<F>(f)();
    } catch (const std::exception& e) {
        return error_kind(e);
    }
    return "";
}

// What can be read from `fd` until its end (or, for a descriptor that does
// not wait, until nothing more is there).
inline std::string read_all(int fd) {
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    return out;
}

// In a child process: writes what `fn` returns (or the failure that escaped
// it) to `fd`, and ends the process.
[[noreturn]] inline void answer_and_exit(int fd, const std::function<std::string()>& fn) {
    std::string out;
    try {
        out = fn();
    } catch (const std::exception& e) {
        out = "(escaped: " + describe(e) + ")";
    }
    const ssize_t ignored = ::write(fd, out.data(), out.size());
    (void)ignored;
    ::_exit(0);
}

// Runs `fn` in a child process and returns what it returns. A child that
// does not end within `seconds` (0: no limit), or that crashes, gives
// "(ended by signal N)" instead, so that a hang or a crash fails a test
// rather than end or stall the test program.
inline std::string in_child_process(const std::function<std::string()>& fn, unsigned seconds = 0) {
    int fds[2];
    if (::pipe(fds) != 0) return "(no pipe)";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        ::alarm(seconds);
        answer_and_exit(fds[1], fn);
    }
    ::close(fds[1]);
    const std::string out = read_all(fds[0]);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFSIGNALED(status)) return "(ended by signal " + std::to_string(WTERMSIG(status)) + ")";
    return out;
}

// Runs `fn` as a user without privileges, so that file permissions apply: in a
// child process that drops to "nobody" when this one is privileged. Returns
// what fn returns, or "skip" when privileges cannot be dropped.
inline std::string unprivileged(const std::function<std::string()>& fn) {
    if (::geteuid() != 0) return fn();
    return in_child_process([&] {
        return ::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0 ? fn() : "skip";
    });
}

// A save in another process, stopped halfway: the child runs `begin` (which
// starts a save and keeps what it made alive, e.g. in state the lambdas
// share) and then waits. kill() ends it as a crash or "kill -9" does;
// go_on() lets it run `finish` and gives what that returned, or "(ended by
// signal N)". The destructor kills a child still waiting.
class StoppedSave {
public:
    explicit StoppedSave(const std::function<void()>& begin, const std::function<std::string()>& finish = {}) {
        int ready[2], go[2];
        if (::pipe(ready) != 0) return;
        if (::pipe(go) != 0) {
            ::close(ready[0]);
            ::close(ready[1]);
            return;
        }
        _pid = ::fork();
        if (_pid == 0) {
            ::close(ready[0]);
            ::close(go[1]);
            ::alarm(60);  // a test that forgets the child does not leave it behind
            try {
                begin();
            } catch (...) {
                ::_exit(1);
            }
            char c = 'r';
            if (::write(ready[1], &c, 1) != 1 || ::read(go[0], &c, 1) != 1) ::_exit(1);
            answer_and_exit(ready[1], finish ? finish : [] { return std::string(); });
        }
        ::close(ready[1]);
        ::close(go[0]);
        _from_child = ready[0];
        _to_child = go[1];
        char c = 0;
        _ready = _pid > 0 && ::read(_from_child, &c, 1) == 1;
    }
    ~StoppedSave() {
        kill();
        if (_from_child >= 0) ::close(_from_child);
        if (_to_child >= 0) ::close(_to_child);
    }
    StoppedSave(const StoppedSave&) = delete;
    StoppedSave& operator=(const StoppedSave&) = delete;

    // Whether `begin` returned, and the child waits.
    bool ready() const { return _ready; }

    void kill() {
        if (_pid <= 0) return;
        ::kill(_pid, SIGKILL);
        ::waitpid(_pid, nullptr, 0);
        _pid = -1;
    }

    std::string go_on() {
        if (_pid <= 0) return "(no child)";
        const char c = 'g';
        if (::write(_to_child, &c, 1) != 1) return "(no child)";
        const std::string out = read_all(_from_child);
        int status = 0;
        ::waitpid(_pid, &status, 0);
        _pid = -1;
        if (WIFSIGNALED(status)) return "(ended by signal " + std::to_string(WTERMSIG(status)) + ")";
        return out;
    }

private:
    pid_t _pid = -1;
    int _from_child = -1;
    int _to_child = -1;
    bool _ready = false;
};

// Saves that a user's program ended halfway: `count` times, a child process
// that runs `save` again and again is killed (SIGKILL) at a random moment of
// its first few milliseconds of saving, wherever it then is.
inline void kill_saves_midway(const std::function<void()>& save, int count) {
    std::minstd_rand pick(static_cast<unsigned>(count));
    for (int i = 0; i < count; ++i) {
        int started[2];
        if (::pipe(started) != 0) return;
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(started[0]);
            ::alarm(60);
            const char c = 's';
            if (::write(started[1], &c, 1) != 1) ::_exit(1);
            try {
                for (;;) save();
            } catch (...) {
                ::_exit(1);
            }
        }
        ::close(started[1]);
        char c = 0;
        const bool running = pid > 0 && ::read(started[0], &c, 1) == 1;
        ::close(started[0]);
        if (pid < 0) return;
        if (running) std::this_thread::sleep_for(std::chrono::microseconds(pick() % 10000));
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
}

// A graph dictionary with every attribute and link id i made i * scale + by:
// the same graph to every logical comparison.
inline Value renumbered(Value g, std::int64_t by, std::int64_t scale = 1) {
    auto moved = [&](const Value& id) { return Value(id.as_int() * scale + by); };
    for (Value& n : g["nodes"].as_list())
        for (const char* side : {"in_attr", "out_attr"})
            for (auto& kv : n[side].as_dict()) kv.second = moved(kv.second);
    for (Value& l : g["links"].as_list())
        for (const char* key : {"id", "start_attr", "end_attr"}) l[key] = moved(l[key]);
    return g;
}

}  // namespace mosaro::test
