// The layers of scatter markers laid straight, without a plot: which markers'
// tables can be made, and what markers of one colour paint however they are
// laid (one by one or many at a place, at the grid's edge or inside it),
// against what each marker takes laid in turn.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <imgui.h>

#include "mosaro/canvas/plot_canvas_marker_layers.hpp"
#include "raster.hpp"
#include "support/gui_harness.hpp"

namespace {

namespace internal = mosaro::plot_canvas::internal;
using internal::MarkerLayers;

// A draw list as a plot's, anti-aliased, in the current frame.
struct Lists {
    ImDrawList like{ImGui::GetDrawListSharedData()};
    Lists() { reset(like); }
    static void reset(ImDrawList& dl) {
        dl._ResetForNewFrame();
        dl.Flags = ImDrawListFlags_AntiAliasedFill | ImDrawListFlags_AntiAliasedLines |
                   ImDrawListFlags_AntiAliasedLinesUseTex | ImDrawListFlags_AllowVtxOffset;
        dl._FringeScale = 1.0f;
        dl.PushClipRect(ImVec2(0, 0), ImVec2(4096, 4096));
        dl.PushTextureID(ImGui::GetIO().Fonts->TexID);
    }
};

// Runs body in a frame, with a plot's draw list and layers of its own.
void with_layers(const std::function<void(Lists&, MarkerLayers&)>& body) {
    mosaro::testing::GuiHarness gui;
    gui.frame([&] {
        Lists lists;
        MarkerLayers layers;
        body(lists, layers);
    });
}

// Two draw lists alike to the bit.
void expect_same(const ImDrawList& a, const ImDrawList& b) {
    ASSERT_EQ(a.VtxBuffer.Size, b.VtxBuffer.Size);
    ASSERT_EQ(a.IdxBuffer.Size, b.IdxBuffer.Size);
    EXPECT_EQ(std::memcmp(a.VtxBuffer.Data, b.VtxBuffer.Data, sizeof(ImDrawVert) * static_cast<std::size_t>(a.VtxBuffer.Size)), 0);
    EXPECT_EQ(std::memcmp(a.IdxBuffer.Data, b.IdxBuffer.Data, sizeof(ImDrawIdx) * static_cast<std::size_t>(a.IdxBuffer.Size)), 0);
}

// A marker big enough that its outline does not fold over its middle, at
// both scales and between them: its pixels can be laid, whatever its size,
// so that large markers need not be drawn (or counted pixel by pixel) one
// by one. Where a pixel centre fell on an edge two triangles share, both
// took it, and the tables found a hard edge there and refused the marker.
TEST(MarkerLayers, TablesAreMadeForMarkersOfEverySize) {
    with_layers([](Lists& lists, MarkerLayers& layers) {
        for (const double scale : {1.0, 1.5, 2.0, 1.5006}) {
            for (const float radius : {4.0f, 10.0f, 20.0f, 31.0f}) {
                if (radius * scale > 60) continue;  // beyond the reach the layers lay
                for (const float weight : {0.0f, 1.0f}) {
                    SCOPED_TRACE("scale " + std::to_string(scale) + ", radius " + std::to_string(radius) +
                                 ", outline " + std::to_string(weight));
                    EXPECT_TRUE(layers.tables(lists.like, radius, weight, scale, scale));
                }
            }
        }
        EXPECT_TRUE(layers.tables(lists.like, 46.6f, 1.0f, 1.0, 1.0));
    });
}

// Small markers whose outline folds over their middle have a hard edge at
// every scale, and bigger ones none. At two pixels a unit the tables of the
// latter have coarser places, which an anti-aliased fringe crosses in fewer
// steps; the edges they find hard stay those found at finer places.
TEST(MarkerLayers, HardEdgesAreFoundAlikeAtEveryScale) {
    with_layers([](Lists& lists, MarkerLayers& layers) {
        for (const double scale : {1.0, 1.5, 2.0, 1.5006, 3.0}) {
            for (const float radius : {1.0f, 2.0f, 4.0f, 6.0f}) {
                SCOPED_TRACE("scale " + std::to_string(scale) + ", radius " + std::to_string(radius));
                ASSERT_TRUE(layers.tables(lists.like, radius, 1.0f, scale, scale));
                EXPECT_EQ(layers.hard(), radius <= 2);
            }
        }
    });
}

constexpr int W = 160, H = 120;  // the pixels shown, from (0, 0)

// What laying markers of one colour and painting them shows, pixel by pixel (opacity 0..1).
std::vector<float> painted(MarkerLayers& layers, const ImDrawList& like, float radius, ImU32 colour,
                           const std::function<void(MarkerLayers&)>& lay) {
    EXPECT_TRUE(layers.tables(like, radius, 1.0f, 1.0, 1.0));
    EXPECT_TRUE(layers.begin(0, 0, W, H, colour, colour, false));
    lay(layers);
    ImDrawList dl(ImGui::GetDrawListSharedData());
    Lists::reset(dl);
    EXPECT_TRUE(layers.paint(&dl, internal::FillGrid(internal::PixelGrid{})));
    plot_test::Coverage c(0, 0, W, H);
    plot_test::rasterize(dl, 0, dl.IdxBuffer.Size, c);
    return c.opacity;
}

float largest_gap(const std::vector<float>& a, const std::vector<float>& b) {
    float gap = 0;
    for (std::size_t i = 0; i < a.size(); ++i) gap = std::max(gap, std::fabs(a[i] - b[i]));
    return gap;
}

// Markers whose edges are hard (without anti-aliasing, or small ones whose
// outline folds over their middle) are laid from tables of fine places as
// they are laid one by one from their triangles, at every scale, their
// centres anywhere in their places. Without anti-aliasing the pictures are
// the same: where a centre elsewhere in its place than the middle snaps a
// vertex the other way, and an edge passes a pixel centre, the tables gave
// that pixel the middle's cover (a quarter of a percent of the pixels of a
// dense scatter in two colours). With anti-aliasing, whose fringes change
// within a place, a pixel differs by more than a sixteenth only where an
// edge passes within a place of its centre. Markers too big for such tables
// are laid one by one.
TEST(MarkerLayers, HardEdgedMarkersLaidFromTablesMatchThemLaidExactly) {
    with_layers([](Lists&, MarkerLayers& layers) {
        struct Marker {
            float radius, weight;
            bool anti_aliased;
        };
        const Marker markers[] = {{1, 1, true},        {2, 1, true}, {0.5f, 0, false}, {1, 1, false},
                                  {1.5f, 1, false},    {2, 1, false}, {4, 1, false},   {8, 1, false}};
        const ImU32 half = IM_COL32(50, 200, 80, 128), red = IM_COL32(230, 30, 30, 255);
        const internal::FillGrid pixels{internal::PixelGrid{}};
        for (const double scale : {1.0, 1.5, 2.0, 1.5006}) {
            const internal::FillGrid grid{internal::PixelGrid{0, 0, scale, scale}};
            for (const Marker& m : markers) {
                SCOPED_TRACE("scale " + std::to_string(scale) + ", radius " + std::to_string(m.radius) + ", outline " +
                             std::to_string(m.weight) + (m.anti_aliased ? "" : ", without anti-aliasing"));
                ImDrawList like(ImGui::GetDrawListSharedData());
                Lists::reset(like);
                if (!m.anti_aliased) like.Flags &= ~(ImDrawListFlags_AntiAliasedFill | ImDrawListFlags_AntiAliasedLines);
                ASSERT_TRUE(layers.tables(like, m.radius, m.weight, scale, scale));
                // Markers reaching past 10 pixels are too big for fine tables.
                EXPECT_EQ(layers.exact(), (m.radius + m.weight / 2) * scale > 9);
                if (layers.exact()) continue;
                // Centres anywhere in their pixels, and their places, few
                // enough that most show.
                std::vector<ImVec2> at;
                unsigned long long state = 11;
                auto uniform = [&] {
                    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
                    return static_cast<double>(state >> 11) / 9007199254740992.0;
                };
                const int count = m.radius * scale > 5 ? 60 : 300;
                for (int k = 0; k < count; ++k)
                    at.emplace_back(static_cast<float>((20 + uniform() * (W - 40)) / scale),
                                    static_cast<float>((20 + uniform() * (H - 40)) / scale));
                auto picture = [&](bool exactly) {
                    EXPECT_TRUE(layers.begin(0, 0, W, H, half, red, true));
                    for (auto c = at.rbegin(); c != at.rend(); ++c) {
                        const std::uint64_t where = layers.spot(grid.x.px(c->x), grid.y.px(c->y));
                        if (exactly)
                            layers.lay_exact(c->x, c->y, grid);
                        else if (layers.settles(where, c->x, c->y, grid))
                            layers.lay(where);
                        else
                            layers.lay_settled(where);
                    }
                    ImDrawList dl(ImGui::GetDrawListSharedData());
                    Lists::reset(dl);
                    EXPECT_TRUE(layers.paint(&dl, pixels));
                    plot_test::Coverage cover(0, 0, W, H);
                    plot_test::rasterize(dl, 0, dl.IdxBuffer.Size, cover);
                    return cover.opacity;
                };
                const std::vector<float> tables = picture(false), exactly = picture(true);
                int shown = 0, off = 0, differ = 0;
                for (std::size_t p = 0; p < tables.size(); ++p) {
                    shown += exactly[p] > 0;
                    off += std::fabs(tables[p] - exactly[p]) > 16.0f / 255;
                    differ += tables[p] != exactly[p];
                }
                EXPECT_GT(shown, 100);
                if (m.anti_aliased)
                    EXPECT_LE(off, shown / 100) << off << " of " << shown << " pixels differ";
                else
                    EXPECT_EQ(differ, 0) << differ << " of " << shown << " pixels differ";
            }
        }
        // Too big for fine tables: laid one by one.
        ImDrawList like(ImGui::GetDrawListSharedData());
        Lists::reset(like);
        like.Flags &= ~(ImDrawListFlags_AntiAliasedFill | ImDrawListFlags_AntiAliasedLines);
        EXPECT_TRUE(layers.tables(like, 12, 1, 1.0, 1.0));
        EXPECT_TRUE(layers.exact());
    });
}

// Markers laid many at once at one place paint what as many laid one by one
// paint: a few, as many as take each pixel's sum past what it keeps (the
// sums are capped there), and a million, whose rows are capped over and
// over as they are laid. The inside of one is the colour's alpha, and of k
// what k layers of it leave.
TEST(MarkerLayers, OneColourPaintsAlikeLaidAtOnceOrOneByOne) {
    with_layers([](Lists& lists, MarkerLayers& layers) {
        const ImU32 half = IM_COL32(50, 200, 80, 128);
        for (const int count : {1, 3, 40, 1'000'000}) {
            SCOPED_TRACE(count);
            std::uint64_t where = 0;
            const std::vector<float> at_once = painted(layers, lists.like, 6.0f, half, [&](MarkerLayers& l) {
                where = l.spot(80.3, 60.6);
                ASSERT_NE(where, MarkerLayers::NOWHERE);
                EXPECT_TRUE(l.lay(where, count));
            });
            const std::vector<float> one_by_one = painted(layers, lists.like, 6.0f, half, [&](MarkerLayers& l) {
                for (int k = 0; k < count; ++k) l.lay(where);
            });
            EXPECT_LE(largest_gap(at_once, one_by_one), 1.5f / 255);
            const float inside = 1.0f - static_cast<float>(std::pow(1.0 - 128.0 / 255, std::min(count, 30)));
            EXPECT_NEAR(at_once[60 * W + 80], inside, 1.5f / 255);
        }
    });
}

// Markers of one colour all over the pixels, several at some places (so
// across the tiles they are laid in, and the rows of tiles above and below
// them), paint alike laid at once or one by one, and what each alone
// leaves showing, multiplied; as do many markers at two
// places either side of a tile's edge, whose sums pass what a row keeps
// only together (their rows are capped between the two tiles), or at each
// place alone (each marker's rows capped in turn).
TEST(MarkerLayers, OneColourPaintsAlikeLaidAtOnceOrOneByOneAnywhere) {
    with_layers([](Lists& lists, MarkerLayers& layers) {
        const ImU32 half = IM_COL32(50, 200, 80, 128), faint = IM_COL32(50, 200, 80, 12);
        std::vector<std::pair<double, double>> everywhere;
        for (double y = 2.6; y < H; y += 9.4)
            for (double x = 1.3; x < W; x += 11.7) everywhere.emplace_back(x, y);
        // Rows of the layers' tiles are 32 pixels, from well above the first shown.
        const std::vector<std::pair<double, double>> two{{70.2, 1.4}, {90.7, 10.3}, {110.5, 38.6}, {60.1, 45.3}};
        // A dozen places in one pixel, and the same places a pixel each in
        // one tile: markers crowding few pixels are laid a place at once,
        // spread out each in turn.
        std::vector<std::pair<double, double>> crowded, spread;
        for (int k = 0; k < 12; ++k) {
            const double dx = 0.05 + 0.075 * k, dy = 0.9 - 0.07 * k;
            crowded.emplace_back(80 + dx, 60 + dy);
            spread.emplace_back(40 + 7 * k + dx, 50 + 3 * (k % 4) + dy);
        }
        struct Case {
            const char* name;
            ImU32 colour;
            std::vector<std::pair<double, double>> centres;
            std::function<int(std::size_t)> count;
            bool merged = false;  // laid one by one, the places' markers are laid at once
        };
        const std::vector<Case> cases{
            {"half everywhere", half, everywhere, [](std::size_t k) { return 1 + static_cast<int>(k % 3); }},
            {"faint everywhere", faint, everywhere, [](std::size_t k) { return 1 + static_cast<int>(k % 4); }},
            {"half, rows past their room together", half, two, [](std::size_t) { return 10'000; }, true},
            {"half, rows past their room at each place", half, two, [](std::size_t) { return 20'000; }, true},
            {"faint, crowding a pixel", faint, crowded, [](std::size_t k) { return 300 + 40 * static_cast<int>(k); }, true},
            {"faint, spread out", faint, spread, [](std::size_t k) { return 300 + 40 * static_cast<int>(k); }},
            {"half, crowding a pixel past the rows' room", half, crowded, [](std::size_t) { return 3'000; }, true},
            {"half, spread out past the rows' room", half, spread, [](std::size_t) { return 1'500; }},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            std::vector<std::uint64_t> where;
            const std::vector<float> at_once = painted(layers, lists.like, 6.0f, c.colour, [&](MarkerLayers& l) {
                for (std::size_t k = 0; k < c.centres.size(); ++k) {
                    where.push_back(l.spot(c.centres[k].first, c.centres[k].second));
                    if (where.back() != MarkerLayers::NOWHERE) l.lay(where.back(), c.count(k));
                }
            });
            std::uint64_t places = 0, markers = 0;
            for (std::size_t k = 0; k < where.size(); ++k)
                if (where[k] != MarkerLayers::NOWHERE) ++places, markers += static_cast<std::uint64_t>(c.count(k));
            EXPECT_EQ(layers.places_laid(), places);
            const std::vector<float> one_by_one = painted(layers, lists.like, 6.0f, c.colour, [&](MarkerLayers& l) {
                for (int round = 0;; ++round) {
                    bool laid = false;
                    for (std::size_t k = 0; k < where.size(); ++k) {
                        if (where[k] == MarkerLayers::NOWHERE || round >= c.count(k)) continue;
                        l.lay(where[k]);
                        laid = true;
                    }
                    if (!laid) break;
                }
            });
            EXPECT_EQ(layers.places_laid(), c.merged ? places : markers);
            EXPECT_LE(largest_gap(at_once, one_by_one), 1.5f / 255);
            if (c.centres.size() < 10) continue;
            // What shows through each pixel is what each marker alone leaves, multiplied.
            std::vector<double> through(at_once.size(), 1.0);
            for (std::size_t k = 0; k < where.size(); ++k) {
                if (where[k] == MarkerLayers::NOWHERE) continue;
                const std::vector<float> alone = painted(layers, lists.like, 6.0f, c.colour,
                                                         [&](MarkerLayers& l) { l.lay(where[k]); });
                for (std::size_t i = 0; i < through.size(); ++i) through[i] *= std::pow(1.0 - alone[i], c.count(k));
            }
            float gap = 0;
            for (std::size_t i = 0; i < through.size(); ++i)
                gap = std::max(gap, std::fabs(at_once[i] - static_cast<float>(1.0 - through[i])));
            EXPECT_LE(gap, 4.0f / 255);
        }
    });
}

// A million markers in a full-size plot, and the marker they are.
constexpr int N = 1'000'000, PLOT_W = 1400, PLOT_H = 800;
struct Marker {
    float radius, weight;
    ImU32 colour;
};

// A million markers of one colour in a full-size plot, at both scales, of
// a small marker whose edges are hard (fine tables: many places a pixel)
// and a see-through one: crowding the pixel at the plot's middle, each
// place's markers are laid once, and paint to the bit what each place's
// count laid at once paints; spread out as a noisy signal, where places
// rarely repeat, each is laid as it comes.
TEST(MarkerLayers, OneColourMarkersCrowdingAPixelAreLaidOnceAPlace) {
    with_layers([](Lists& lists, MarkerLayers& layers) {
        const Marker markers[] = {{1, 1, IM_COL32(50, 200, 80, 255)}, {4, 1, IM_COL32(50, 200, 80, 128)}};
        for (const int scale : {1, 2}) {
            const int w = PLOT_W * scale, h = PLOT_H * scale;
            for (const Marker& m : markers) {
                for (const bool crowding : {true, false}) {
                    SCOPED_TRACE("scale " + std::to_string(scale) + ", radius " + std::to_string(m.radius) +
                                 (crowding ? ", crowding a pixel" : ", spread out"));
                    ASSERT_TRUE(layers.tables(lists.like, m.radius, m.weight, scale, scale));
                    unsigned long long state = 2024;
                    auto uniform = [&] {
                        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
                        return static_cast<double>(state >> 11) / 9007199254740992.0;
                    };
                    ASSERT_TRUE(layers.begin(0, 0, w, h, m.colour, m.colour, false));
                    std::vector<std::uint64_t> where(N);
                    for (int i = 0; i < N; ++i) {
                        const double x = crowding ? 700.25 + 0.4 * uniform() : i * (PLOT_W - 20.0) / N + 10;
                        const double y = crowding ? 400.25 + 0.4 * uniform()
                                                  : 400 - 250 * std::sin(0.001 * i) - 150 * uniform();
                        where[static_cast<std::size_t>(i)] = layers.spot(x * scale, y * scale);
                        layers.lay(where[static_cast<std::size_t>(i)]);
                    }
                    ImDrawList one_by_one(ImGui::GetDrawListSharedData());
                    Lists::reset(one_by_one);
                    ASSERT_TRUE(layers.paint(&one_by_one, internal::FillGrid(internal::PixelGrid{})));
                    std::sort(where.begin(), where.end());
                    std::vector<std::pair<std::uint64_t, int>> places;
                    for (const std::uint64_t p : where) {
                        if (places.empty() || places.back().first != p) places.emplace_back(p, 0);
                        ++places.back().second;
                    }
                    if (!crowding) {
                        EXPECT_EQ(layers.places_laid(), static_cast<std::uint64_t>(N));
                        EXPECT_GT(places.size(), N * 9 / 10);
                        continue;
                    }
                    EXPECT_EQ(layers.places_laid(), places.size());
                    EXPECT_LT(places.size(), 20'000u);
                    ASSERT_TRUE(layers.begin(0, 0, w, h, m.colour, m.colour, false));
                    for (const auto& [p, count] : places) layers.lay(p, count);
                    ImDrawList at_once(ImGui::GetDrawListSharedData());
                    Lists::reset(at_once);
                    ASSERT_TRUE(layers.paint(&at_once, internal::FillGrid(internal::PixelGrid{})));
                    EXPECT_EQ(layers.places_laid(), places.size());
                    expect_same(one_by_one, at_once);
                }
            }
        }
    });
}

// A million markers of one colour in a full-size plot, at both scales,
// crowding a noisy signal's band, or lines a few pixels wide across the
// edges of the tiles they are laid in (256 pixels wide), so that rows of
// sums pass what they can hold again and again, the columns on either side
// of an edge from the markers of both: capped only where a row's columns
// must be, they paint to the bit what they paint with every row a tile
// reaches capped before its markers are laid. Small markers whose edges
// are hard (fine tables), a see-through one, and a large one whose inside
// adds to its rows nearly all that they are taken to hold.
TEST(MarkerLayers, OneColourPaintsAlikeHoweverOftenRowsAreCapped) {
    with_layers([](Lists& lists, MarkerLayers& layers) {
        const Marker markers[] = {{1, 1, IM_COL32(50, 200, 80, 255)},
                                  {2, 1, IM_COL32(50, 200, 80, 255)},
                                  {4, 1, IM_COL32(50, 200, 80, 128)},
                                  {10, 1, IM_COL32(50, 200, 80, 255)}};
        for (const int scale : {1, 2}) {
            for (const Marker& m : markers) {
              for (const bool edges : {false, true}) {
                SCOPED_TRACE("scale " + std::to_string(scale) + ", radius " + std::to_string(m.radius) +
                             (edges ? ", across tiles' edges" : ", a noisy band"));
                ASSERT_TRUE(layers.tables(lists.like, m.radius, m.weight, scale, scale));
                auto paint = [&](bool cap_each_tile, ImDrawList& dl) {
                    Lists::reset(dl);
                    layers.cap_each_tile = cap_each_tile;
                    ASSERT_TRUE(layers.begin(0, 0, PLOT_W * scale, PLOT_H * scale, m.colour, m.colour, false));
                    // The layers keep a margin about the plot's pixels: their
                    // column of a plot's pixel, told from where markers land.
                    const std::uint64_t at = layers.spot(100.5, 100.5), right = layers.spot(101.5, 100.5),
                                        down = layers.spot(100.5, 101.5);
                    const std::uint64_t place = right - at, across = (down - at) / place, pixel = at / place;
                    const auto margin = static_cast<double>((pixel - 100 * across - 100) / (across + 1));
                    unsigned long long state = 7;
                    // (A large marker's rows hide what they add: as many of
                    // them as a tile's rows take at once are fewer.)
                    const int n = edges && m.radius >= 10 ? 400'000 : N;
                    for (int i = 0; i < n; ++i) {
                        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
                        const double noise = static_cast<double>(state >> 11) / 9007199254740992.0;
                        // Either side of a few edges, in the pixels' middles:
                        // as many a row as a tile's rows can take at once.
                        const int count = scale == 1 ? 5 : 4;
                        const double edge = 256.0 * (1 + i % count) - margin + ((i / count) % 2 ? 0.5 : -0.5);
                        const double x = edges ? edge / scale : i * (PLOT_W - 20.0) / N + 10;
                        const double y = edges ? 10 + (PLOT_H - 20) * noise : 400 - 250 * std::sin(0.001 * i) - 60 * noise;
                        layers.lay(layers.spot(x * scale, y * scale));
                    }
                    ASSERT_TRUE(layers.paint(&dl, internal::FillGrid(internal::PixelGrid{})));
                    layers.cap_each_tile = false;
                };
                ImDrawList as_needed(ImGui::GetDrawListSharedData()), each_tile(ImGui::GetDrawListSharedData());
                paint(false, as_needed);
                paint(true, each_tile);
                ASSERT_GT(as_needed.VtxBuffer.Size, 0);
                expect_same(as_needed, each_tile);
              }
            }
        }
    });
}

// Large markers whose pixels begin beyond the pixels shown, in the margin
// kept about them, paint there what the same marker paints inside.
TEST(MarkerLayers, OneColourPaintsAlikeAtTheEdge) {
    with_layers([](Lists& lists, MarkerLayers& layers) {
        const ImU32 faint = IM_COL32(50, 200, 80, 77);
        for (const float radius : {4.0f, 20.0f, 40.0f}) {
            SCOPED_TRACE(radius);
            const double dx = 3.25;  // the edge marker's centre from the left edge
            const std::vector<float> edge = painted(layers, lists.like, radius, faint, [&](MarkerLayers& l) {
                l.lay(l.spot(dx, 60.5));
            });
            const std::vector<float> inside = painted(layers, lists.like, radius, faint, [&](MarkerLayers& l) {
                l.lay(l.spot(100 + dx, 60.5));
            });
            float gap = 0;
            for (int y = 0; y < H; ++y)
                for (int x = 0; x + 100 < W; ++x)
                    gap = std::max(gap, std::fabs(edge[y * W + x] - inside[y * W + x + 100]));
            EXPECT_LE(gap, 0.5f / 255);
        }
    });
}

}  // namespace
