#include "mosaro/node_editor/runtime.hpp"

#include "mosaro/node_editor/id_index.hpp"

#include <cxxabi.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>
#include <unordered_set>
#include <utility>

namespace mosaro {

// ===========================================================================
// Errors

namespace {

std::string compute_error_text(std::int64_t node_id, std::string_view node_type, std::string_view message) {
    std::string out = "NodeComputeError(node_id=";
    out += std::to_string(node_id);
    out += ", type=";
    out += node_type;
    out += "): ";
    out += message;
    return out;
}

}  // namespace

NodeComputeError::NodeComputeError(std::int64_t node_id_, std::string node_type_, std::string message_)
    : Error(compute_error_text(node_id_, node_type_, message_)),
      node_id(node_id_),
      node_type(std::move(node_type_)),
      message(std::move(message_)) {}

// ===========================================================================
// Fingerprints
//
// A fingerprint is the pre-order token sequence of the tuple tree the value
// stands for, packed into 64-bit words. Each token is a head word (tag in the
// low byte, a count above it) and, for some tags, payload words:
//   None                    head
//   Int    value            head + the int64
//   Float  value            head + the bits (every NaN the same bits)
//   Text   byte length n    head + n bytes in ceil(n / 8) words, zero-padded
//   Tuple  item count       head, then the items
//   Object index            head; the identity is in _objects[index]
// Numbers are made canonical when written (integral floats in the int64 range
// become Int), so two fingerprints are equal exactly when their words are
// equal and their identities name the same objects.

namespace {
enum class FpTag : std::uint64_t { None, Int, Float, Text, Tuple, Object };
}  // namespace

bool Fingerprint::Words::operator==(const Words& other) const noexcept {
    return _size == other._size && (_size == 0 || std::memcmp(data(), other.data(), _size * 8) == 0);
}

void Fingerprint::Words::_grow(std::size_t at_least) {
    const std::size_t capacity = std::max(at_least, 2 * _capacity);
    auto heap = std::make_unique_for_overwrite<std::uint64_t[]>(capacity);
    std::copy_n(data(), _size, heap.get());
    _heap = std::move(heap);
    _capacity = capacity;
}

// Copies hold exactly the words: in place when they fit, else in an
// allocation of their size.
void Fingerprint::Words::_assign(const std::uint64_t* words, std::size_t n) {
    if (n > _capacity) {
        _heap = std::make_unique_for_overwrite<std::uint64_t[]>(n);
        _capacity = n;
    }
    std::copy_n(words, n, data());
    _size = n;
}

void Fingerprint::Words::_take(Words& other) noexcept {
    if (other._heap) {
        _heap = std::move(other._heap);
        _capacity = other._capacity;
    } else {
        _heap.reset();
        _capacity = INLINE;
        std::copy_n(other._inline, other._size, _inline);
    }
    _size = other._size;
    other._size = 0;
    other._capacity = INLINE;
}

bool Fingerprint::operator==(const Fingerprint& other) const noexcept {
    if (_words != other._words || _objects.size() != other._objects.size()) return false;
    for (std::size_t i = 0; i < _objects.size(); ++i) {
        const Identity& p = _objects[i];
        const Identity& q = other._objects[i];
        if (p.address != q.address || *p.type != *q.type || p.owner.owner_before(q.owner) ||
            q.owner.owner_before(p.owner))
            return false;
    }
    return true;
}

class FingerprintWriter {
public:
    FingerprintWriter() = default;

    // Starts the next fingerprint in the room of the last one: a run writes one
    // per node into the same writer and copies it out only when it keeps it.
    void reset() noexcept {
        _fp._words.clear();
        _fp._objects.clear();
    }
    const Fingerprint& current() const noexcept { return _fp; }

    void none() { _head(FpTag::None, 0); }
    void integer(std::int64_t i) {
        _head(FpTag::Int, 0);
        _fp._words.push_back(static_cast<std::uint64_t>(i));
    }
    void number(double d) {
        if (std::isnan(d)) {
            _head(FpTag::Float, 0);
            _fp._words.push_back(0x7ff8000000000000ULL);
        } else if (d == std::trunc(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0) {
            integer(static_cast<std::int64_t>(d));  // -0.0 too: it equals 0
        } else {
            _head(FpTag::Float, 0);
            _fp._words.push_back(std::bit_cast<std::uint64_t>(d));
        }
    }
    void text(std::string_view s) {
        _head(FpTag::Text, s.size());
        // Eight bytes a word, the last word zero-padded.
        const char* p = s.data();
        std::size_t left = s.size();
        for (; left >= 8; left -= 8, p += 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            _fp._words.push_back(word);
        }
        if (left) _fp._words.push_back(_tail_word(p, left));
    }
    void tuple(std::size_t n) { _head(FpTag::Tuple, n); }
    void object(const std::type_info& type, const void* address, std::weak_ptr<const void> owner) {
        _head(FpTag::Object, _fp._objects.size());
        _fp._objects.push_back({&type, address, std::move(owner)});
    }

    void value(const Value& v, int depth) {
        switch (v.kind()) {
            case Value::Kind::None: none(); return;
            case Value::Kind::Bool: integer(*v.get_if<bool>() ? 1 : 0); return;
            case Value::Kind::Int: integer(*v.get_if<std::int64_t>()); return;
            case Value::Kind::Float: number(*v.get_if<double>()); return;
            case Value::Kind::String: text(*v.get_if<std::string>()); return;
            case Value::Kind::List: {
                _enter(depth);
                const List& items = *v.get_if<List>();
                tuple(items.size());
                for (const Value& item : items) value(item, depth + 1);
                return;
            }
            case Value::Kind::Dict: dict(*v.get_if<Dict>(), depth); return;
            case Value::Kind::Array: {
                const ArrayPtr& a = *v.get_if<ArrayPtr>();
                object(typeid(NdArray), a.get(), a);
                return;
            }
            case Value::Kind::Object: {
                const Object& o = *v.get_if<Object>();
                object(o.type(), o.address(), o.weak());
                return;
            }
        }
    }

    // A dict as the tuple of its (key, value) pairs in code-point order of the
    // keys (byte order of UTF-8 is code-point order; keys are unique).
    void dict(const Dict& d, int depth) {
        _enter(depth);
        tuple(d.size());
        sorted_by_key(d, _order, [&](const std::string& k, const Value& item) {
            tuple(2);
            text(k);
            value(item, depth + 1);
        });
    }

    // Calls f(key, value) for the entries of an insertion-ordered map in
    // ascending order of the keys. `scratch` holds the sorted order while f
    // runs, after what is there already (f may sort a nested map with it).
    template <class Map, class F>
    static void sorted_by_key(const Map& m, std::vector<const void*>& scratch, F&& f) {
        using Entry = typename Map::value_type;
        if (m.size() <= 1) {
            for (const auto& [k, v] : m) f(k, v);
            return;
        }
        const std::size_t first = scratch.size();
        for (const auto& kv : m) scratch.push_back(&kv);
        const auto key_of = [](const void* e) -> const auto& { return static_cast<const Entry*>(e)->first; };
        std::sort(scratch.begin() + static_cast<std::ptrdiff_t>(first), scratch.end(),
                  [&](const void* x, const void* y) { return key_of(x) < key_of(y); });
        // By index: a nested call may grow the vector. Dropped again on every path.
        struct Restore {
            std::vector<const void*>& v;
            std::size_t size;
            ~Restore() { v.resize(size); }
        } restore{scratch, first};
        for (std::size_t i = first; i < first + m.size(); ++i) {
            const Entry& kv = *static_cast<const Entry*>(scratch[i]);
            f(kv.first, kv.second);
        }
    }

    Fingerprint take() { return std::move(_fp); }

    // Room for sorting map entries by key (see sorted_by_key).
    std::vector<const void*>& sort_scratch() noexcept { return _order; }

private:
    // 1 to 7 bytes as one word, byte i in bits 8i to 8i + 7, the rest zero.
    // Assembled in registers: a word put together in memory byte by byte and
    // read back whole stalls the load.
    static std::uint64_t _tail_word(const char* p, std::size_t n) noexcept {
        if constexpr (std::endian::native == std::endian::little) {
            if (n >= 4) {  // two overlapping 4-byte loads
                std::uint32_t lo, hi;
                std::memcpy(&lo, p, 4);
                std::memcpy(&hi, p + n - 4, 4);
                return lo | (std::uint64_t{hi} << (8 * (n - 4)));
            }
        }
        std::uint64_t word = 0;
        for (std::size_t i = 0; i < n; ++i) word |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
        return word;
    }

    void _head(FpTag tag, std::uint64_t count) {
        _fp._words.push_back(static_cast<std::uint64_t>(tag) | (count << 8));
    }
    static void _enter(int depth) {
        if (depth >= FINGERPRINT_MAX_DEPTH)
            throw ValueError("value nested deeper than " + std::to_string(FINGERPRINT_MAX_DEPTH) +
                             " levels cannot be fingerprinted");
    }

    Fingerprint _fp;
    std::vector<const void*> _order;
};

Fingerprint _fingerprint(const Value& v) {
    FingerprintWriter w;
    w.value(v, 0);
    return w.take();
}

namespace {

// The fingerprint of the pair (inputs, params), what a cache entry is keyed
// by, written into `w` afresh.
const Fingerprint& input_fingerprint(FingerprintWriter& w, const Dict& inputs, const Dict& params) {
    w.reset();
    w.tuple(2);
    w.dict(inputs, 1);
    w.dict(params, 1);
    return w.current();
}

// The fingerprint of (type, params, inbound connections), the inbound map
// being port name -> list of (source id, source port) pairs, written into `w`
// afresh.
const Fingerprint& structural_signature(FingerprintWriter& w, const NodeInstance& node,
                                        const PortSources* inbound) {
    w.reset();
    w.tuple(3);
    w.text(node.type);
    w.dict(node.params, 1);
    if (!inbound) {
        w.tuple(0);
        return w.current();
    }
    w.tuple(inbound->size());
    FingerprintWriter::sorted_by_key(*inbound, w.sort_scratch(), [&](const std::string& port,
                                                                  const std::vector<PortSource>& sources) {
        w.tuple(2);
        w.text(port);
        w.tuple(sources.size());
        for (const auto& [src, src_port] : sources) {
            w.tuple(2);
            w.integer(src);
            w.text(src_port);
        }
    });
    return w.current();
}

}  // namespace

// ===========================================================================
// Output capture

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
        std::streambuf* t = _target();
        return t ? t->pubsync() : 0;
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
    std::string clipped() const {
        // Walk back over KEEP_CHARS characters; UTF-8 continuation bytes do not
        // count, so the tail never begins inside a character.
        std::size_t start = _text.size();
        std::size_t chars = 0;
        while (start > 0 && chars < KEEP_CHARS) {
            --start;
            if ((static_cast<unsigned char>(_text[start]) & 0xC0) != 0x80) ++chars;
        }
        if (start == 0 && !_dropped) return _text;
        return "..." + _text.substr(start);
    }

protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        _text.append(s, static_cast<std::size_t>(n));
        if (_text.size() > TRIM_AT) {
            _text.erase(0, _text.size() - KEEP_BYTES);
            _dropped = true;
        }
        return n;
    }
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        const char ch = traits_type::to_char_type(c);
        xsputn(&ch, 1);
        return c;
    }

private:
    // At most 4 bytes per character: KEEP_BYTES always holds KEEP_CHARS characters.
    static constexpr std::size_t KEEP_BYTES = 4 * KEEP_CHARS + 64;
    static constexpr std::size_t TRIM_AT = 64 * 1024;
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
    explicit StreamCapture(std::streambuf* buf) noexcept
        : _tees{Tee(_current(0), buf), Tee(_current(1), buf), Tee(_current(2), buf)} {}
    StreamCapture(const StreamCapture&) = delete;
    StreamCapture& operator=(const StreamCapture&) = delete;

    // The tees in place while it lives; the previous targets back when it ends.
    class Scope {
    public:
        explicit Scope(StreamCapture& capture) noexcept : _prev{t_capture[0], t_capture[1], t_capture[2]} {
            for (int i = 0; i < 3; ++i) t_capture[i] = &capture._tees[i];
        }
        ~Scope() {
            for (int i = 2; i >= 0; --i) t_capture[i] = _prev[i];
        }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        std::streambuf* _prev[3];
    };

private:
    static std::streambuf* _current(int slot) noexcept {
        if (t_capture[slot]) return t_capture[slot];
        const RoutedStreams& r = routed_streams();
        const StreamRouter* routers[3] = {&r.out, &r.err, &r.log};
        return routers[slot]->original();
    }
    Tee _tees[3];
};

// ===========================================================================
// Failure texts

// The first `max_chars` code points of s.
std::string head_chars(std::string s, std::size_t max_chars) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
        if (chars++ == max_chars) {
            s.resize(i);
            break;
        }
    }
    return s;
}

// The stack trace text of a failure. C++ keeps no stack entries in its
// exceptions, so the text lists the chain of failures instead: the failure
// itself, then what it was raised from (std::nested_exception), one line each,
// at most 20, cut to the first 4000 characters.
std::string trace_text(std::exception_ptr failure) {
    constexpr int MAX_ENTRIES = 20;
    constexpr std::size_t MAX_CHARS = 4000;
    std::string out;
    for (int entry = 0; failure && entry < MAX_ENTRIES; ++entry) {
        std::exception_ptr cause;
        if (entry > 0) out += "raised from: ";
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            out += describe(e);
            if (const auto* nested = dynamic_cast<const std::nested_exception*>(&e)) cause = nested->nested_ptr();
        } catch (...) {
            out += describe_current_exception();
        }
        out += '\n';
        failure = cause;
    }
    return head_chars(std::move(out), MAX_CHARS);
}

// "Kind: message" of a caught failure.
std::string failure_text(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (...) {
        return describe_current_exception();
    }
}

// ===========================================================================
// Shared parts of both runs

const PortSources* inbound_of(const GraphCompileResult& plan, std::int64_t nid) { return plan.inputs.get(nid); }

// A set of node ids in a few flat arrays: no allocation per id.
class IdSet {
public:
    explicit IdSet(const detail::IdSpan& span) : _index(span) {}
    bool insert(std::int64_t id) {
        if (_index.contains(id)) return false;
        _index.set(id, 1);
        return true;
    }
    bool contains(std::int64_t id) const noexcept { return _index.contains(id); }

private:
    detail::IdIndex<std::uint8_t> _index;
};

detail::IdSpan span_of(const std::vector<std::int64_t>& ids) {
    detail::IdSpan span;
    for (std::int64_t id : ids) span.add(id);
    return span;
}

// The output maps a run has recorded, with a flat index from node id to
// slot, so that reading an upstream result or recording a node hashes
// nothing. A traced run records its NodeRunInfo beside each output map, in
// the same slot.
class RecordedOutputs {
public:
    RecordedOutputs(GraphOutputs& outputs, const detail::IdSpan& span,
                    OrderedMap<std::int64_t, NodeRunInfo>* info = nullptr)
        : _outputs(outputs), _info(info), _pos(span) {}

    const Dict* get(std::int64_t id) const noexcept {
        const std::uint32_t* at = _pos.find(id);
        return at ? &_outputs.slot(*at)->second : nullptr;
    }

    // Records the node's outputs; a node recorded before is replaced in place.
    void set(std::int64_t id, Dict outputs) {
        if (const std::uint32_t* at = _pos.find(id)) {
            _outputs.slot(*at)->second = std::move(outputs);
            return;
        }
        _outputs.append_unchecked(id, std::move(outputs));
        _pos.set(id, static_cast<std::uint32_t>(_outputs.slot_count() - 1));
    }
    // Traced runs: both records of a node.
    NodeRunInfo& set(std::int64_t id, Dict outputs, NodeRunInfo info) {
        if (const std::uint32_t* at = _pos.find(id)) {
            _outputs.slot(*at)->second = std::move(outputs);
            return _info->slot(*at)->second = std::move(info);
        }
        NodeRunInfo& recorded = _info->append_unchecked(id, std::move(info));
        set(id, std::move(outputs));
        return recorded;
    }

private:
    GraphOutputs& _outputs;
    OrderedMap<std::int64_t, NodeRunInfo>* _info;
    detail::IdIndex<std::uint32_t> _pos;
};

template <class F>
void for_each_source(const GraphCompileResult& plan, std::int64_t dst, F&& f) {
    const PortSources* inbound = inbound_of(plan, dst);
    if (!inbound) return;
    for (const auto& [port, sources] : *inbound)
        for (const auto& [src, src_port] : sources) f(src);
}

// The targets and every node upstream of them.
IdSet upstream_closure(const GraphCompileResult& plan, const detail::IdSpan& span,
                       const std::vector<std::int64_t>& targets) {
    IdSet want(span);
    std::vector<std::int64_t> work;
    for (std::int64_t t : targets)
        if (want.insert(t)) work.push_back(t);
    while (!work.empty()) {
        const std::int64_t t = work.back();
        work.pop_back();
        for_each_source(plan, t, [&](std::int64_t src) {
            if (want.insert(src)) work.push_back(src);
        });
    }
    return want;
}

// The run order: the plan order, cut down to `want` when targets were given.
std::vector<std::int64_t> run_order(const GraphCompileResult& plan, const detail::IdSpan& span,
                                    const std::optional<std::vector<std::int64_t>>& targets) {
    if (!targets) return plan.order;
    const IdSet want = upstream_closure(plan, span, *targets);
    std::vector<std::int64_t> order;
    for (std::int64_t nid : plan.order)
        if (want.contains(nid)) order.push_back(nid);
    return order;
}

// The sources of every node of `order` for which within(source) holds.
template <class Within>
IdSet consumed_nodes(const GraphCompileResult& plan, const std::vector<std::int64_t>& order,
                     const detail::IdSpan& span, Within&& within) {
    IdSet needed(span);
    for (std::int64_t dst : order)
        for_each_source(plan, dst, [&](std::int64_t src) {
            if (within(src)) needed.insert(src);
        });
    return needed;
}

// The first port of that name, or null.
const PortSchema* find_port(const std::vector<PortSchema>& ports, std::string_view name) {
    for (const PortSchema& p : ports)
        if (p.name == name) return &p;
    return nullptr;
}

bool port_takes_many(const NodeSchema& schema, const std::string& port) {
    const PortSchema* p = find_port(schema.inputs, port);
    return p && p->multiple;
}

// Gathers a node's inputs from the outputs recorded so far: per port of the
// plan, a list of all linked values for a `multiple` port, else the last linked
// value (none when the port lists no link). Returns why the inputs cannot be
// gathered ("" when they can); gathering stops at the first such problem.
// `inputs` holds the previous node's inputs, or nothing: when they were for
// the same ports in the same order, their entries take the new values in
// place, else it is emptied (keeping its room).
std::string gather_inputs(const NodeSchema& schema, const PortSources* inbound, const RecordedOutputs& outputs,
                          Dict& inputs) {
    if (!inbound) {
        inputs.clear();
        return {};
    }
    bool same_ports = inputs.size() == inbound->size();
    auto port = inbound->begin();
    for (auto it = inputs.begin(); same_ports && it != inputs.end(); ++it, ++port) same_ports = it->first == port->first;
    if (!same_ports) inputs.clear();
    auto slot = inputs.begin();
    for (const auto& [port, sources] : *inbound) {
        const bool many = port_takes_many(schema, port);
        List vals;
        if (many) vals.reserve(sources.size());
        const Value* last = nullptr;
        for (const auto& [src, src_port] : sources) {
            const Dict* src_out = outputs.get(src);
            if (!src_out) return "missing upstream result from node " + std::to_string(src);
            last = src_out->get(src_port);
            if (!last) return "upstream node " + std::to_string(src) + " has no output '" + src_port + "'";
            if (many) vals.push_back(*last);
        }
        Value value = many ? Value(std::move(vals)) : last ? *last : Value();
        if (same_ports)
            (slot++)->second = std::move(value);
        else
            inputs.append_unchecked(port, std::move(value));  // the plan's ports are distinct keys
    }
    return {};
}

[[noreturn]] void throw_missing_node(std::int64_t nid) {
    throw ValueError("Missing node id=" + std::to_string(nid) + " in GraphState");
}

const CacheEntry* matching_entry(const OutputCache* cache, const NodeInstance& node) {
    if (!cache) return nullptr;
    auto it = cache->find(node.id);
    if (it == cache->end() || it->second.node_type != node.type) return nullptr;
    return &it->second;
}

// Makes (fingerprint, type, a copy of outputs) the node's cache entry, in the
// room of the entry it replaces. A failure leaves the node without entry,
// never with a mixed one.
void store_entry(OutputCache& cache, const NodeInstance& node, const Fingerprint& fp, const Dict& outputs) {
    auto [it, added] = cache.try_emplace(node.id);
    try {
        it->second.fingerprint = fp;
        it->second.node_type = node.type;
        it->second.outputs = outputs;
    } catch (...) {
        cache.erase(it);
        throw;
    }
}

const char* const MISSING_HOOK = "missing compute() implementation";
const char* const NOT_A_DICT = "compute() must return a dict of outputs";

}  // namespace

std::optional<PortSchema> _port_schema_by_name(const NodeRegistry& reg, std::string_view node_type,
                                               std::string_view dir, std::string_view name) {
    const std::shared_ptr<const NodeSchema> schema = reg.schema(node_type);
    const PortSchema* p = find_port(dir == "in" ? schema->inputs : schema->outputs, name);
    if (!p) return std::nullopt;
    return *p;
}

// ===========================================================================
// Plain run

GraphOutputs run_graph(const NodeRegistry& reg, const GraphState& st, const RunOptions& opts, OutputCache* cache) {
    std::optional<GraphCompileResult> compiled;
    if (!opts.plan) compiled = compile_graph(reg, st);
    const GraphCompileResult& plan = opts.plan ? *opts.plan : *compiled;

    GraphOutputs results;
    const detail::IdSpan span = span_of(plan.order);
    std::vector<std::int64_t> cut;
    if (opts.targets) cut = run_order(plan, span, opts.targets);
    const std::vector<std::int64_t>& order = opts.targets ? cut : plan.order;
    results.reserve(order.size());
    RecordedOutputs recorded(results, span);
    // Per node scratch, reused so that a node costs no allocation for them.
    Dict inputs;
    FingerprintWriter fp;
    // Only a node without hook asks whether it is read; most runs never do.
    std::optional<IdSet> needed;
    auto is_needed = [&](std::int64_t id) {
        if (!needed) needed = consumed_nodes(plan, order, span, [](std::int64_t) { return true; });
        return needed->contains(id);
    };

    for (std::int64_t nid : order) {
        const NodeInstance* node = st.nodes.get(nid);
        if (!node) throw_missing_node(nid);
        const NodeRegistry::DefinitionPtr def = reg.get(node->type);
        if (!def->compute) {
            if (!opts.strict && !is_needed(node->id)) {
                recorded.set(node->id, Dict{});
                continue;
            }
            throw NodeComputeError(node->id, node->type, MISSING_HOOK);
        }
        std::string problem = gather_inputs(def->schema, inbound_of(plan, nid), recorded, inputs);
        if (!problem.empty()) throw NodeComputeError(node->id, node->type, std::move(problem));

        const Fingerprint& key = input_fingerprint(fp, inputs, node->params);
        if (const CacheEntry* entry = matching_entry(cache, *node); entry && entry->fingerprint == key) {
            recorded.set(node->id, entry->outputs);
            continue;
        }

        Value out;
        try {
            out = def->compute(*node, inputs);
        } catch (const abi::__forced_unwind&) {
            throw;  // thread cancellation must unwind
        } catch (...) {
            std::throw_with_nested(
                NodeComputeError(node->id, node->type, failure_text(std::current_exception())));
        }
        if (!out.is_dict()) throw NodeComputeError(node->id, node->type, NOT_A_DICT);
        Dict& out_d = out.as_dict();
        if (cache) store_entry(*cache, *node, key, out_d);
        recorded.set(node->id, std::move(out_d));
    }
    return results;
}

// ===========================================================================
// Traced run

namespace {

class TracedRun {
public:
    TracedRun(const NodeRegistry& reg, const GraphState& st, const TracedRunOptions& opts, OutputCache* cache,
              SignatureMap* sig)
        : _reg(reg), _st(st), _opts(opts), _cache(cache), _sig(sig) {}

    GraphRunResult run() {
        if (!_opts.plan) _compiled = compile_graph(_reg, _st);
        _plan = _opts.plan ? _opts.plan : &*_compiled;
        _bp.insert(_opts.breakpoints.begin(), _opts.breakpoints.end());
        _prune();
        _plan_run();
        try {
            _visit_all();
        } catch (...) {
            _invalidate_downstream_noexcept();
            throw;
        }
        _invalidate_downstream_noexcept();
        return std::move(_result);
    }

private:
    // Entries of nodes that are gone from the graph.
    void _prune() {
        auto prune = [&](auto& map) {
            for (auto it = map.begin(); it != map.end();) {
                if (_st.nodes.contains(it->first)) ++it;
                else it = map.erase(it);
            }
        };
        if (_cache) prune(*_cache);
        if (_sig) prune(*_sig);
    }

    // Order, needed and dirty. Per-node state lives in flat arrays by slot (a
    // node's index among the distinct ids of the order). Signatures are
    // computed here but stored only when a visit settles the node (_settle).
    void _plan_run() {
        const detail::IdSpan plan_span = span_of(_plan->order);
        _order = run_order(*_plan, plan_span, _opts.targets);
        const detail::IdSpan span = span_of(_order);
        _slot.emplace(span);
        for (std::int64_t nid : _order) {
            if (_slot->contains(nid)) continue;
            _slot->set(nid, static_cast<std::uint32_t>(_slot_ids.size()));
            _slot_ids.push_back(nid);
        }
        const std::size_t slots = _slot_ids.size();
        _dirty.assign(slots, 1);
        _settled.assign(slots, 0);
        _current_sig.resize(slots);
        _result.outputs.reserve(_order.size());
        _result.info.reserve(_order.size());
        _recorded.emplace(_result.outputs, span, &_result.info);
        if (!_sig) return;

        // Consumers of each slot within the run, as one flat adjacency list.
        std::vector<std::uint32_t> first(slots + 1, 0), consumers;
        for (int pass = 0; pass < 2; ++pass) {
            std::vector<std::uint32_t> fill;
            if (pass == 1) {
                for (std::size_t s = 0; s < slots; ++s) first[s + 1] += first[s];
                consumers.resize(first[slots]);
                fill.assign(first.begin(), first.end() - 1);
            }
            for (std::size_t s = 0; s < slots; ++s)
                for_each_source(*_plan, _slot_ids[s], [&](std::int64_t src) {
                    const std::uint32_t* from = _slot->find(src);
                    if (!from) return;
                    if (pass == 0) ++first[*from + 1];
                    else consumers[fill[*from]++] = static_cast<std::uint32_t>(s);
                });
        }

        std::vector<std::uint32_t> work;
        for (std::size_t s = 0; s < slots; ++s) {
            const std::int64_t nid = _slot_ids[s];
            const NodeInstance* node = _st.nodes.get(nid);
            _dirty[s] = 0;
            if (!node) continue;  // the visit fails on it
            const Fingerprint& cur = structural_signature(_fp, *node, inbound_of(*_plan, nid));
            auto prev = _sig->find(nid);
            const bool same = prev != _sig->end() && prev->second == cur;
            // An unchanged signature stays where it is; settling the node then
            // has nothing to store.
            if (!same) _current_sig[s] = cur;
            if (!same || !_cache || !_cache->contains(nid)) {
                _dirty[s] = 1;
                work.push_back(static_cast<std::uint32_t>(s));
            }
        }
        while (!work.empty()) {
            const std::uint32_t d = work.back();
            work.pop_back();
            for (std::uint32_t k = first[d]; k < first[d + 1]; ++k) {
                const std::uint32_t s = consumers[k];
                if (_dirty[s]) continue;
                _dirty[s] = 1;
                work.push_back(s);
            }
        }
    }

    void _visit_all() {
        for (std::int64_t nid : _order) {
            if (!_bp.empty() && _bp.contains(nid)) {
                _stop(nid, "breakpoint");
                return;
            }
            if (!_visit(*_slot->find(nid), nid)) return;
        }
    }

    // Visits one node; false when the run stops at it.
    bool _visit(std::uint32_t slot, std::int64_t nid) {
        const NodeInstance* node = _st.nodes.get(nid);
        if (!node) throw_missing_node(nid);
        const NodeRegistry::DefinitionPtr def = _reg.get(node->type);

        // Clean: unchanged signature, nothing changed upstream, and a result.
        if (!_dirty[slot]) {
            if (const CacheEntry* entry = matching_entry(_cache, *node)) {
                _record(*node, entry->outputs, "cached");
                _settle(slot, nid);
                return true;
            }
        }

        std::string skip_reason = gather_inputs(def->schema, inbound_of(*_plan, nid), *_recorded, _inputs);
        if (!skip_reason.empty()) {
            _record(*node, Dict{}, "skipped", std::move(skip_reason));
            _unsettle(slot, nid);
            return true;
        }

        if (!def->compute) {
            _unsettle(slot, nid);
            if (!_opts.strict && !_is_needed(node->id)) {
                _record(*node, Dict{}, "skipped");
                return true;
            }
            _record(*node, Dict{}, "error", MISSING_HOOK);
            return _go_on_after_error(*node);
        }

        const Fingerprint& key = input_fingerprint(_fp, _inputs, node->params);
        if (const CacheEntry* entry = matching_entry(_cache, *node); entry && entry->fingerprint == key) {
            _record(*node, entry->outputs, "cached");
            _settle(slot, nid);
            return true;
        }

        Value out;
        std::exception_ptr failure;
        const auto t0 = std::chrono::steady_clock::now();
        _log.reset();
        {
            StreamCapture::Scope capture(_capture);
            try {
                out = def->compute(*node, _inputs);
            } catch (const abi::__forced_unwind&) {
                throw;  // thread cancellation must unwind; the capture ends on the way
            } catch (...) {
                failure = std::current_exception();
            }
        }
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();

        if (failure) {
            _unsettle(slot, nid);
            NodeRunInfo& info = _record(*node, Dict{}, "error", failure_text(failure), ms, _log.clipped());
            info.traceback = trace_text(failure);
            return _go_on_after_error(*node);
        }
        if (!out.is_dict()) {
            _unsettle(slot, nid);
            _record(*node, Dict{}, "error", NOT_A_DICT, ms, _log.clipped());
            return _go_on_after_error(*node);
        }
        Dict& out_d = out.as_dict();
        if (_cache) store_entry(*_cache, *node, key, out_d);
        _record(*node, std::move(out_d), "ok", {}, ms, _log.clipped());
        _settle(slot, nid);
        _recomputed.push_back(node->id);
        return true;
    }

    NodeRunInfo& _record(const NodeInstance& node, Dict outputs, const char* status, std::string error = {},
                         double ms = 0.0, std::string log = {}) {
        return _recorded->set(node.id, std::move(outputs),
                              NodeRunInfo{.node_id = node.id,
                                          .node_type = node.type,
                                          .status = status,
                                          .time_ms = ms,
                                          .error = std::move(error),
                                          .log = std::move(log)});
    }

    bool _go_on_after_error(const NodeInstance& node) {
        if (!_opts.stop_on_error) return true;
        _stop(node.id, "error");
        return false;
    }

    void _stop(std::int64_t at, const char* reason) {
        _result.stopped_at = at;
        _result.stopped_reason = reason;
    }

    // The node's cache entry matches its signature and its current inputs.
    void _settle(std::uint32_t slot, std::int64_t nid) {
        _settled[slot] = 1;
        if (_sig && _current_sig[slot]) (*_sig)[nid] = std::move(*_current_sig[slot]);
    }
    // The node has no valid result for its current signature.
    void _unsettle(std::uint32_t slot, std::int64_t nid) {
        _settled[slot] = 0;
        if (_sig) _sig->erase(nid);
    }
    // Whether another node of the run reads the node's outputs; worked out on
    // first use, since only nodes without hook ask.
    bool _is_needed(std::int64_t id) {
        if (!_needed)
            _needed = consumed_nodes(*_plan, _slot_ids, span_of(_slot_ids),
                                     [&](std::int64_t src) { return _slot->contains(src); });
        return _needed->contains(id);
    }
    bool _is_settled(std::int64_t id) const {
        const std::uint32_t* slot = _slot->find(id);
        return slot && _settled[*slot];
    }

    // Nodes that computed anew may have changed outputs: everything downstream
    // of them in the whole plan that this run did not settle afterwards loses
    // its signature, so that the next run looks at its inputs again. A node the
    // run settled after its upstream computed has been checked against the new
    // outputs already (the order is topological).
    void _invalidate_downstream() {
        if (!_sig || _recomputed.empty()) return;
        // Settled nodes all have signatures; when nothing else has one, there
        // is nothing to drop (the common case of a run over the whole graph).
        const auto settled = static_cast<std::size_t>(std::count(_settled.begin(), _settled.end(), 1));
        if (_sig->size() <= settled) return;
        std::unordered_map<std::int64_t, std::vector<std::int64_t>> down;
        for (const auto& [dst, inbound] : _plan->inputs)
            for (const auto& [port, sources] : inbound)
                for (const auto& [src, src_port] : sources) down[src].push_back(dst);
        std::unordered_set<std::int64_t> seen(_recomputed.begin(), _recomputed.end());
        std::vector<std::int64_t> work(_recomputed.begin(), _recomputed.end());
        while (!work.empty()) {
            const std::int64_t d = work.back();
            work.pop_back();
            auto it = down.find(d);
            if (it == down.end()) continue;
            for (std::int64_t s : it->second) {
                if (!seen.insert(s).second) continue;
                if (!_is_settled(s)) _sig->erase(s);
                work.push_back(s);
            }
        }
    }
    void _invalidate_downstream_noexcept() noexcept {
        try {
            _invalidate_downstream();
        } catch (...) {
            if (_sig) _sig->clear();  // out of memory: forget every signature rather than keep a stale one
        }
    }

    const NodeRegistry& _reg;
    const GraphState& _st;
    const TracedRunOptions& _opts;
    OutputCache* _cache;
    SignatureMap* _sig;

    std::optional<GraphCompileResult> _compiled;
    const GraphCompileResult* _plan = nullptr;
    std::unordered_set<std::int64_t> _bp;
    std::vector<std::int64_t> _order;
    std::optional<detail::IdIndex<std::uint32_t>> _slot;  // node id -> slot
    std::vector<std::int64_t> _slot_ids;                 // slot -> node id
    std::optional<IdSet> _needed;
    std::vector<std::uint8_t> _dirty;                      // by slot
    std::vector<std::uint8_t> _settled;                    // by slot
    std::vector<std::optional<Fingerprint>> _current_sig;  // by slot; none: as stored
    std::vector<std::int64_t> _recomputed;
    GraphRunResult _result;
    std::optional<RecordedOutputs> _recorded;  // over _result
    // Per node scratch, reused so that a node costs no allocation for them.
    Dict _inputs;
    FingerprintWriter _fp;
    LogBuffer _log;                 // what the node being computed writes
    StreamCapture _capture{&_log};  // built where the run runs: on its thread, within any outer capture
};

}  // namespace

GraphRunResult run_graph_traced(const NodeRegistry& reg, const GraphState& st, const TracedRunOptions& opts,
                                OutputCache* cache, SignatureMap* sig) {
    return TracedRun(reg, st, opts, cache, sig).run();
}

// ===========================================================================
// Runner

GraphOutputs GraphRunner::run(const NodeRegistry& reg, const GraphState& st, const RunOptions& opts) {
    _sig.clear();
    return run_graph(reg, st, opts, &_cache);
}

GraphRunResult GraphRunner::run_traced(const NodeRegistry& reg, const GraphState& st, const TracedRunOptions& opts) {
    return run_graph_traced(reg, st, opts, &_cache, &_sig);
}

void GraphRunner::clear_cache() noexcept {
    _cache.clear();
    _sig.clear();
}

}  // namespace mosaro
