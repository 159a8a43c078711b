#pragma once
// A fake `zenity` for tests of the file dialogs: a folder holding a shell
// script by that name, put first on PATH (or made the whole PATH) for the
// life of the object. The script writes its arguments, one per line, to a
// file the test reads back, prints the answer the test set and exits with
// the status the test set.
//
// PATH is process-wide: one FakeDialog at a time, on the test's thread.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include <stdlib.h>
#include <sys/stat.h>

namespace mosaro::testing {

class FakeDialog {
public:
    enum class Path { First, Only };

    // installed = false: no program in the folder (with Path::Only, no dialog
    // program can be found at all).
    explicit FakeDialog(bool installed = true, Path where = Path::First) {
        char tmpl[] = "/tmp/mosaro_dialog_XXXXXX";
        _dir = ::mkdtemp(tmpl);
        _args = _dir / "args";
        if (installed) {
            const std::filesystem::path program = _dir / "zenity";
            std::ofstream(program) << "#!/bin/sh\n"
                                      "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$FAKE_DIALOG_ARGS\"\n"
                                      "printf '%s' \"$FAKE_DIALOG_ANSWER\"\n"
                                      "exit \"${FAKE_DIALOG_STATUS:-0}\"\n";
            ::chmod(program.c_str(), 0755);
        }
        const char* old = std::getenv("PATH");
        _old_path = old ? old : "";
        const std::string path = where == Path::Only ? _dir.string() : _dir.string() + ":" + _old_path;
        ::setenv("PATH", path.c_str(), 1);
        ::setenv("FAKE_DIALOG_ARGS", _args.c_str(), 1);
        answer("", 0);
    }
    ~FakeDialog() {
        ::setenv("PATH", _old_path.c_str(), 1);
        std::error_code ec;
        std::filesystem::remove_all(_dir, ec);
    }
    FakeDialog(const FakeDialog&) = delete;
    FakeDialog& operator=(const FakeDialog&) = delete;

    // What the dialog prints and its exit status.
    void answer(const std::string& out, int status) {
        ::setenv("FAKE_DIALOG_ANSWER", out.c_str(), 1);
        ::setenv("FAKE_DIALOG_STATUS", std::to_string(status).c_str(), 1);
    }

    // The arguments of the last run, one per element.
    std::vector<std::string> args() const {
        std::ifstream in(_args);
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }

    const std::filesystem::path& dir() const { return _dir; }

private:
    std::filesystem::path _dir;
    std::filesystem::path _args;
    std::string _old_path;
};

}  // namespace mosaro::testing
