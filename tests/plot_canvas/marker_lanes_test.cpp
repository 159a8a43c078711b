// The kernel that lays markers over pixels, eight at a time: its plain form
// (the one machines without SSE2 build) against the SSE2 one and against
// what the layers should take in exact arithmetic.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "mosaro/canvas/plot_canvas_marker_layers.hpp"

namespace {

using mosaro::plot_canvas::internal::MarkerLanes;
constexpr int LANES = MarkerLanes::LANES;
using Lanes = std::array<std::uint16_t, LANES>;

struct Laid {
    Lanes through, share;
    unsigned hidden;
};

// Lays `count` layers with the given kernel over copies of the pixels.
template <class Kernel>
Laid lay(Kernel kernel, const Lanes& through, const Lanes& share, const Lanes& part, const Lanes* line_of,
         int count) {
    Laid out{through, share, 0};
    out.hidden = kernel(out.through.data(), line_of ? out.share.data() : nullptr, part.data(),
                        line_of ? line_of->data() : nullptr, count);
    return out;
}

// Pixels of every kind: clear, nearly hidden, hidden; parts of nothing,
// a little, half, nearly everything and everything.
Lanes random_lanes(std::mt19937& rng) {
    static constexpr std::uint16_t EDGES[] = {0, 1, 127, 128, 129, 255, 32768, 65534, 65535};
    Lanes v{};
    for (auto& x : v) {
        const unsigned pick = rng() % 4;
        x = pick == 0 ? EDGES[rng() % std::size(EDGES)] : static_cast<std::uint16_t>(rng() & 0xFFFF);
    }
    return v;
}

// Markers at one place in a row are laid at once: n layers of an opaque
// outline (a part of nearly 65536) take all that shows, as one does.
TEST(MarkerLanes, EveryFormGivesWhatLayersTake) {
    using Kernel = unsigned (*)(std::uint16_t*, std::uint16_t*, const std::uint16_t*, const std::uint16_t*, int);
    std::vector<std::pair<const char*, Kernel>> kernels{{"plain", MarkerLanes::lay_plain}};
#if defined(__SSE2__)
    kernels.emplace_back("sse2", MarkerLanes::lay_sse2);
#endif
    for (const auto& [name, kernel] : kernels) {
    SCOPED_TRACE(name);
    std::mt19937 rng(7);
    for (const int count : {1, 2, 3, 5, 64, 1000}) {
        for (int round = 0; round < 2000; ++round) {
            const Lanes through = random_lanes(rng), share = random_lanes(rng), part = random_lanes(rng);
            const Lanes line_of = random_lanes(rng);
            const bool two_colours = round % 2;
            const Laid got = lay(kernel, through, share, part, two_colours ? &line_of : nullptr, count);
            for (int j = 0; j < LANES; ++j) {
                // Each layer keeps 1 - p of what shows; the rounding of
                // each product, a unit at most, may add up a unit a layer.
                const double kept = std::pow(1.0 - part[j] / 65536.0, count);
                const double want = through[j] * kept;
                ASSERT_NEAR(got.through[j], want, 2.0 + through[j] * (count + 1) / 65536.0)
                    << "count " << count << " lane " << j << " part " << part[j];
                ASSERT_LE(got.through[j], through[j]);
                EXPECT_EQ((got.hidden >> j) & 1, got.through[j] < MarkerLanes::HIDDEN ? 1u : 0u);
                if (two_colours) {
                    const double added = (through[j] - got.through[j]) * (line_of[j] / 65536.0);
                    ASSERT_NEAR(got.share[j], std::min(65535.0, share[j] + added), 1.0);
                } else {
                    ASSERT_EQ(got.share[j], share[j]);
                }
            }
        }
    }
    }
}

#if defined(__SSE2__)
TEST(MarkerLanes, PlainAndSse2FormsAgreeExactly) {
    std::mt19937 rng(11);
    for (const int count : {1, 2, 3, 4, 7, 8, 64, 255, 1000}) {
        for (int round = 0; round < 5000; ++round) {
            const Lanes through = random_lanes(rng), share = random_lanes(rng), part = random_lanes(rng);
            const Lanes line_of = random_lanes(rng);
            const Lanes* line = round % 2 ? &line_of : nullptr;
            const Laid plain = lay(MarkerLanes::lay_plain, through, share, part, line, count);
            const Laid sse2 = lay(MarkerLanes::lay_sse2, through, share, part, line, count);
            ASSERT_EQ(plain.through, sse2.through) << "count " << count;
            ASSERT_EQ(plain.share, sse2.share) << "count " << count;
            ASSERT_EQ(plain.hidden, sse2.hidden) << "count " << count;
        }
    }
}
#endif

}  // namespace
