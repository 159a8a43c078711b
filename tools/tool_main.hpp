#pragma once
// The process side of a command-line tool: arguments in, exit status out.
// A failure never aborts the process: it is reported on standard error as
// "kind: message" and the status is 1.

#include <csignal>
#include <iostream>
#include <span>
#include <string>
#include <vector>

#include "mosaro/core/errors.hpp"

namespace mosaro {

using ToolMain = int (*)(std::span<const std::string> args, std::ostream& out);

inline int run_tool(int argc, char** argv, ToolMain tool) {
#ifdef SIGPIPE
    // Output whose reader has gone (a closed pipe, a FIFO its reader left) is
    // a write failure to report like any other, not a signal that ends the
    // tool without a word.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    int status = 1;
    try {
        std::vector<std::string> args;
        for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
        status = tool(args, std::cout);
    } catch (...) {
        std::cout.flush();
        std::cerr << describe_current_exception() << std::endl;
        return 1;
    }
    // A report that could not be written (a full disk, a closed pipe) is a failure.
    if (!std::cout.flush()) {
        std::cerr << "OSError: cannot write to standard output" << std::endl;
        return 1;
    }
    return status;
}

}  // namespace mosaro
