#include "mosaro/node_editor/output_capture.hpp"

#include <algorithm>
#include <exception>
#include <iostream>

#include "mosaro/core/unicode.hpp"

namespace mosaro {

// ===========================================================================
// Tee

std::streamsize Tee::xsputn(const char* s, std::streamsize n) {
    try {
        _a->sputn(s, n);
    } catch (...) {
        // The console may fail; the capture must still get the text.
    }
    return _b->sputn(s, n);
}

Tee::int_type Tee::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    try {
        _a->sputc(traits_type::to_char_type(c));
    } catch (...) {
    }
    return _b->sputc(traits_type::to_char_type(c));
}

int Tee::sync() {
    std::exception_ptr a_failure;
    int a_result = 0;
    try {
        a_result = _a->pubsync();
    } catch (...) {
        a_failure = std::current_exception();
    }
    const int b_result = _b->pubsync();  // its exception replaces a's
    if (a_failure) std::rethrow_exception(a_failure);
    return (a_result == -1 || b_result == -1) ? -1 : 0;
}

}  // namespace mosaro

namespace mosaro::detail {

namespace {

// Per thread: where each routed stream writes instead of its usual buffer
// (null: the usual buffer). Indexes: 0 std::cout, 1 std::cerr, 2 std::clog.
thread_local std::streambuf* t_capture[3] = {nullptr, nullptr, nullptr};

// Installed once in place of a standard stream's buffer. It has no buffer and
// no state of its own besides the stream's previous buffer, so any number of
// threads may write through it at once, as they could through the previous one.
class StreamRouter : public std::streambuf {
public:
    StreamRouter(std::streambuf* original, int slot) noexcept : _original(original), _slot(slot) {}
    std::streambuf* original() const noexcept { return _original; }

protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        std::streambuf* t = _target();
        return t ? t->sputn(s, n) : 0;
    }
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        std::streambuf* t = _target();
        return t ? t->sputc(traits_type::to_char_type(c)) : traits_type::eof();
    }
    int sync() override {
        if (std::streambuf* capture = t_capture[_slot]) {
            // Under a capture the only failure a flush can meet is the
            // console's (the capture buffer takes everything). Reported to
            // the stream it would turn the process-wide stream bad, and a bad
            // stream passes nothing on: the rest of the node's output, and
            // every later node's, would be lost to the capture as well.
            try {
                capture->pubsync();
            } catch (...) {
            }
            return 0;
        }
        return _original ? _original->pubsync() : 0;
    }

private:
    std::streambuf* _target() const noexcept {
        std::streambuf* t = t_capture[_slot];
        return t ? t : _original;
    }
    std::streambuf* _original;
    int _slot;
};

struct RoutedStreams {
    StreamRouter out{std::cout.rdbuf(), 0};
    StreamRouter err{std::cerr.rdbuf(), 1};
    StreamRouter log{std::clog.rdbuf(), 2};
    RoutedStreams() {
        std::cout.rdbuf(&out);
        std::cerr.rdbuf(&err);
        std::clog.rdbuf(&log);
    }
};

// Never destroyed: output written while the program exits still goes through it.
RoutedStreams& routed_streams() {
    static RoutedStreams* const streams = new RoutedStreams();
    return *streams;
}

// Installed during start-up, before the program's threads exist, since swapping
// a stream's buffer while another thread writes to it would be a data race.
[[maybe_unused]] const bool g_streams_routed = (routed_streams(), true);

}  // namespace

// ===========================================================================
// Log buffer

namespace {
// At most 4 bytes per character: KEEP_BYTES always holds KEEP_CHARS characters.
constexpr std::size_t KEEP_BYTES = 4 * LogBuffer::KEEP_CHARS + 64;
constexpr std::size_t TRIM_AT = 64 * 1024;
}  // namespace

// Characters as utf8_char_size() takes them apart: every byte counts, so the
// limit holds for output that is not UTF-8 too.
std::string LogBuffer::clipped() const {
    if (!_dropped && _text.size() <= KEEP_CHARS) return _text;  // no more characters than bytes
    // The tail lies within the last KEEP_BYTES. Read from a byte inside a
    // character, the first few bytes count one each, but the reading is back
    // in step by the next character, long before the tail begins.
    const char* const end = _text.data() + _text.size();
    const char* p = end - std::min(_text.size(), KEEP_BYTES);
    std::size_t chars = 0;
    for (const char* q = p; q < end; q += utf8_char_size(q, end)) ++chars;
    if (chars <= KEEP_CHARS && p == _text.data() && !_dropped) return _text;
    for (; chars > KEEP_CHARS; --chars) p += utf8_char_size(p, end);
    return "..." + std::string(p, end);
}

std::streamsize LogBuffer::xsputn(const char* s, std::streamsize n) {
    _text.append(s, static_cast<std::size_t>(n));
    if (_text.size() > TRIM_AT) {
        _text.erase(0, _text.size() - KEEP_BYTES);
        _dropped = true;
    }
    return n;
}

LogBuffer::int_type LogBuffer::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    xsputn(&ch, 1);
    return c;
}

// ===========================================================================
// Capture

namespace {

// Where the thread's output of stream `slot` goes now.
std::streambuf* current_target(int slot) noexcept {
    if (t_capture[slot]) return t_capture[slot];
    const RoutedStreams& r = routed_streams();
    const StreamRouter* routers[3] = {&r.out, &r.err, &r.log};
    return routers[slot]->original();
}

}  // namespace

StreamCapture::StreamCapture(std::streambuf* buf) noexcept
    : _tees{Tee(current_target(0), buf), Tee(current_target(1), buf), Tee(current_target(2), buf)} {}

namespace {
std::ostream* const ROUTED[3] = {&std::cout, &std::cerr, &std::clog};
}  // namespace

// A stream that went bad before (a write to a closed console outside any
// capture, say) would pass nothing to the capture: it is made good for the
// call and given its state back afterwards. A good stream, the common case,
// is only read, so that other threads writing to it meanwhile see no change.
StreamCapture::Scope::Scope(StreamCapture& capture) noexcept
    : _prev{t_capture[0], t_capture[1], t_capture[2]},
      _state{ROUTED[0]->rdstate(), ROUTED[1]->rdstate(), ROUTED[2]->rdstate()} {
    for (int i = 0; i < 3; ++i) {
        t_capture[i] = &capture._tees[i];
        if (_state[i] != std::ios::goodbit) ROUTED[i]->clear();
    }
}

StreamCapture::Scope::~Scope() {
    for (int i = 2; i >= 0; --i) {
        t_capture[i] = _prev[i];
        if (ROUTED[i]->rdstate() == _state[i]) continue;
        try {
            ROUTED[i]->clear(_state[i]);
        } catch (...) {
            // The stream throws for that state: it has the state all the same.
        }
    }
}

}  // namespace mosaro::detail
