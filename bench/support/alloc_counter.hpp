#pragma once
// Heap allocations counted across the whole program: the global operator new
// (replaced in alloc_counter.cpp) and Dear ImGui's allocator once
// count_imgui_allocations() has installed the counting pair. Benchmarks read
// the count before and after a frame to report allocations per frame.

#include <cstdint>

namespace mosaro::bench {

std::int64_t allocation_count() noexcept;

// Routes Dear ImGui's allocations through the counter. Call before creating a
// Dear ImGui context: memory must be freed by the allocator that made it.
void count_imgui_allocations() noexcept;

}  // namespace mosaro::bench
