#pragma once
// FileOwned<T>: a member whose type only one source file defines. A class
// declares `struct T;` and holds a FileOwned<T>; the file that defines T
// reaches it with get(), which makes it (value-initialised) on first use.
// The class needs nothing else of T: copying and destroying go through the
// two functions that get() records where T is defined. A copy holds a copy
// of the T, or none when none was made yet.
//
// For what one part of a class keeps from call to call for its own use
// (buffers used again, measured heights), so that the class's header shows
// only that the part keeps something, and the part alone says what.

#include <utility>

namespace mosaro {

template <class T>
class FileOwned {
public:
    FileOwned() noexcept = default;
    FileOwned(const FileOwned& other) : _ops(other._ops), _p(other._p ? other._ops->copy(*other._p) : nullptr) {}
    FileOwned(FileOwned&& other) noexcept : _ops(other._ops), _p(std::exchange(other._p, nullptr)) {}
    FileOwned& operator=(FileOwned other) noexcept {
        std::swap(_ops, other._ops);
        std::swap(_p, other._p);
        return *this;
    }
    ~FileOwned() {
        if (_p) _ops->destroy(_p);
    }

    // Only where T is defined.
    T& get() {
        static constexpr Ops OPS{[](const T& t) { return new T(t); }, [](T* p) { delete p; }};
        if (!_p) {
            _p = new T();
            _ops = &OPS;
        }
        return *_p;
    }

private:
    struct Ops {
        T* (*copy)(const T&);
        void (*destroy)(T*);
    };
    const Ops* _ops = nullptr;
    T* _p = nullptr;
};

}  // namespace mosaro
