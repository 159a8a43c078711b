#pragma once
// A 32-bit hash (FNV-1a) of what a draw list gained since it held `vtx0`
// vertices and `idx0` indices: the same in two builds, the same vertices
// and indices to the bit. Benchmarks report it so that a change meant to
// draw alike can be shown to.

#include <cstddef>
#include <cstdint>

#include <imgui.h>

namespace mosaro::bench {

inline std::uint32_t draw_list_hash(const ImDrawList& dl, int vtx0, int idx0) {
    std::uint32_t h = 2166136261u;
    const auto add = [&h](const void* data, std::size_t size) {
        const auto* b = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) h = (h ^ b[i]) * 16777619u;
    };
    add(dl.VtxBuffer.Data + vtx0, sizeof(ImDrawVert) * static_cast<std::size_t>(dl.VtxBuffer.Size - vtx0));
    add(dl.IdxBuffer.Data + idx0, sizeof(ImDrawIdx) * static_cast<std::size_t>(dl.IdxBuffer.Size - idx0));
    return h;
}

}  // namespace mosaro::bench
