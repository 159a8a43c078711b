#pragma once
// Internal to the graph runner: capture of what one compute call writes to
// std::cout, std::cerr and std::clog.
//
// Routing. The three streams get, once at start-up (before the program's
// threads exist), a routing buffer that passes everything to the buffer they
// had before, unless the writing thread has put a capture in place. A traced
// run puts one in place around each compute call (StreamCapture::Scope): a Tee
// per stream over the thread's previous target and the node's LogBuffer.
// Capture is per thread: output of other threads is never captured and never
// delayed. A console that fails (closed, full) while a capture is in place
// neither stops the capture nor changes the streams' state; outside a capture
// the streams report a failing console as they always do.

#include <cstddef>
#include <ios>
#include <streambuf>
#include <string>

#include "mosaro/node_editor/runtime.hpp"

namespace mosaro::detail {

// The captured text of one compute call. Keeps a bounded tail: a node that
// prints without end costs memory for the last few thousand characters only.
class LogBuffer : public std::streambuf {
public:
    static constexpr std::size_t KEEP_CHARS = 2000;

    // Empty again, for the next compute call (the room is kept).
    void reset() noexcept {
        _text.clear();
        _dropped = false;
    }

    // The log as recorded: the text, or "..." and its last KEEP_CHARS characters.
    std::string clipped() const;

protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int_type overflow(int_type c) override;

private:
    std::string _text;
    bool _dropped = false;
};

// Tees over the thread's current targets and `buf` for the three routed
// streams, put in place by a Scope. Nested captures chain: an inner tee's
// first stream is the outer tee. A traced run builds one (stream buffers are
// not free to build) and puts it in place around each compute call, so it must
// be used on the thread, and at the nesting level, it was built on.
class StreamCapture {
public:
    explicit StreamCapture(std::streambuf* buf) noexcept;
    StreamCapture(const StreamCapture&) = delete;
    StreamCapture& operator=(const StreamCapture&) = delete;

    // The tees in place while it lives; the previous targets back when it ends.
    // The three streams are good while it lives, and get back the state they
    // had when it ends.
    class Scope {
    public:
        explicit Scope(StreamCapture& capture) noexcept;
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        std::streambuf* _prev[3];
        std::ios::iostate _state[3];
    };

private:
    Tee _tees[3];
};

}  // namespace mosaro::detail
