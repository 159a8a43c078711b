/*
 * Builds an argument list for zenity, spawns it with its standard output on a pipe, and turns what
 * it wrote into a path. The three public functions differ only in their arguments: each adds the
 * title and start folder through add_common_args, then passes the answer of run_dialog through
 * chosen_path. The parent closes its write end after the spawn, reads to end of file and only then
 * waits for the child, so an answer larger than the pipe cannot leave both sides waiting.
 */
#include "mosaro/platform/file_dialogs.hpp"

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace mosaro {

const char* const DIALOG_MISSING_MESSAGE = "Missing dependency: zenity. Please install it.";

namespace {

constexpr const char* PROGRAM = "zenity";

[[noreturn]] void throw_os(const std::string& what, int err) {
    throw OSError(what + ": " + std::strerror(err));
}

// Closes a descriptor once, on every way out.
class Fd {
public:
    explicit Fd(int fd = -1) noexcept : _fd(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    int get() const noexcept { return _fd; }
    void reset() noexcept {
        if (_fd >= 0) ::close(_fd);
        // Marks the owner empty, so that an early reset followed by the destructor cannot close a
        // number that has since been given to another file.
        _fd = -1;
    }

private:
    int _fd;
};

class SpawnActions {
public:
    SpawnActions() {
        // When this throws, the destructor does not run, so destroy is never called on actions
        // that were not initialised.
        if (int err = posix_spawn_file_actions_init(&_actions)) throw_os("cannot prepare the file dialog", err);
    }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    ~SpawnActions() { posix_spawn_file_actions_destroy(&_actions); }
    posix_spawn_file_actions_t* get() noexcept { return &_actions; }

private:
    posix_spawn_file_actions_t _actions;
};

// Runs the dialog program with args (after the program name); returns what it
// wrote to standard output when it exits with status 0, else nullopt.
std::optional<std::string> run_dialog(const std::vector<std::string>& args) {
    int fds[2];
    // Close-on-exec keeps both ends out of programs that other threads start meanwhile; a stray
    // copy of the write end would hold off end of file below.
    if (::pipe2(fds, O_CLOEXEC) != 0) throw_os("cannot start the file dialog", errno);
    Fd read_end(fds[0]);
    Fd write_end(fds[1]);

    SpawnActions actions;
    // The child's standard output is the pipe; the copy drops close-on-exec.
    if (int err = posix_spawn_file_actions_adddup2(actions.get(), write_end.get(), STDOUT_FILENO))
        throw_os("cannot start the file dialog", err);

    std::vector<char*> argv;
    // Two extra slots hold the program name and the closing null. The pointers lead into the
    // strings of args, which must stay unchanged until the spawn returns.
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(PROGRAM));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid_t pid = 0;
    if (int err = posix_spawnp(&pid, PROGRAM, actions.get(), nullptr, argv.data(), environ)) {
        if (err == ENOENT) throw DialogUnavailable(DIALOG_MISSING_MESSAGE);
        throw_os("cannot run the file dialog", err);
    }
    write_end.reset();  // so that the read below ends when the child exits

    std::string out;
    char buf[4096];
    int read_error = 0;
    for (;;) {
        const ssize_t n = ::read(read_end.get(), buf, sizeof buf);
        if (n > 0) {
            out.append(buf, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            // Kept until the child has been reaped, so that a failed read leaves no zombie; close
            // and waitpid may also overwrite errno.
            read_error = errno;
            break;
        }
    }
    read_end.reset();  // a child still writing gets EPIPE rather than blocking forever

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) throw_os("cannot wait for the file dialog", errno);
    }
    if (read_error) throw_os("cannot read the file dialog's answer", read_error);
    // A child ended by a signal counts as nothing chosen too.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return out;
}

std::optional<std::string> chosen_path(std::optional<std::string> out) {
    if (!out) return std::nullopt;
    // An answer of just a newline becomes empty here and so counts as nothing chosen.
    if (!out->empty() && out->back() == '\n') out->pop_back();
    if (out->empty()) return std::nullopt;
    return out;
}

void add_common_args(std::vector<std::string>& args, const std::string& title,
                     const std::optional<std::string>& start_dir) {
    args.push_back("--title=" + title);
    // A trailing slash makes the dialog open inside the folder rather than select it.
    if (start_dir && !start_dir->empty())
        args.push_back("--filename=" + *start_dir + (start_dir->back() == '/' ? "" : "/"));
}

}  // namespace

std::optional<std::string> open_file(const std::string& title, const std::optional<std::string>& start_dir,
                                     const FileFilters& filters) {
    std::vector<std::string> args{"--file-selection"};
    add_common_args(args, title, start_dir);
    for (const auto& [label, patterns] : filters) {
        // Label Images with patterns *.png and *.jpg gives --file-filter=Images | *.png *.jpg as
        // one argument.
        std::string arg = "--file-filter=" + label + " |";
        for (const std::string& p : patterns) arg += " " + p;
        args.push_back(std::move(arg));
    }
    return chosen_path(run_dialog(args));
}

std::optional<std::string> choose_folder(const std::string& title, const std::optional<std::string>& start_dir) {
    std::vector<std::string> args{"--file-selection", "--directory"};
    add_common_args(args, title, start_dir);
    return chosen_path(run_dialog(args));
}

std::optional<std::string> save_file(const std::string& title, const std::optional<std::string>& start_dir) {
    std::vector<std::string> args{"--file-selection", "--save", "--confirm-overwrite"};
    add_common_args(args, title, start_dir);
    return chosen_path(run_dialog(args));
}

}  // namespace mosaro
