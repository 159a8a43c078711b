/*
 * Counts heap allocations for the whole program by replacing the global operator new and, once
 * count_imgui_allocations has run, Dear ImGui's allocator; both add to one counter that never
 * resets, so callers subtract two readings.
 */
#include "support/alloc_counter.hpp"

#include <atomic>
#include <cstdlib>
#include <new>

#include <imgui.h>

namespace {

// Constant-initialised, so allocations made by other files' static constructors already count.
std::atomic<std::int64_t> g_allocations{0};

void* counted_imgui_alloc(std::size_t size, void*) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size);
}

void counted_imgui_free(void* ptr, void*) { std::free(ptr); }

}  // namespace

// Out of line, so that the compiler sees them as the replacement pair they are.
[[gnu::noinline]] void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like exhaustion here, so a zero size asks for
    // one byte.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// Forwards without counting, so an array counts once.
[[gnu::noinline]] void* operator new[](std::size_t size) { return ::operator new(size); }
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace mosaro::bench {

std::int64_t allocation_count() noexcept { return g_allocations.load(std::memory_order_relaxed); }

void count_imgui_allocations() noexcept { ImGui::SetAllocatorFunctions(counted_imgui_alloc, counted_imgui_free, nullptr); }

}  // namespace mosaro::bench
