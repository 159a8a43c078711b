// Frame cost of the list editor with long lists: a headless Dear ImGui frame
// at 1280x720 whose host window holds one list editor (multiple selection,
// every tenth row selected) with 100 to 100,000 text rows. A frame should cost
// what the screen shows, so 10,000 rows should cost about what 100 do, and a
// first row holding a 20 MB text or a list of 1,000,000 numbers about what a
// file name does. Rows of several lines must not change that: a first row of
// 40 lines, or every seventh row of three lines and one of 100 lines, the list
// scrolled to its end or to its middle. Each case runs 20 warm-up frames, then
// timed frames.
//
// Counters per frame:
//   frame_vtx   vertices of the whole frame
//   allocs      heap allocations during the frame (global operator new plus
//               Dear ImGui's allocator)
// The benchmark's own time is the whole frame (NewFrame ... Render).

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <string_view>

#include <imgui.h>
#include <imgui_internal.h>

#include "mosaro/theme.hpp"
#include "mosaro/widgets/list_editor.hpp"
#include "support/alloc_counter.hpp"
#include "support/gui_harness.hpp"

namespace {

using namespace mosaro;

constexpr int WARM_UP_FRAMES = 20;

// What the list holds besides the rows of file names: in its first row, a
// file name, a long text, a long list or a text of 40 lines; or, in every
// seventh row, a name of three lines, and in the row a quarter down a text of
// 100 lines.
enum class First { Name, LongText, LongList, ManyLines, SomeTall };

// Where the list is scrolled to, as a share of its scroll range.
enum class Scrolled { Top, Middle, End };

class Scene {
public:
    explicit Scene(int rows, First first = First::Name, Scrolled scrolled = Scrolled::Top)
        : _gui((mosaro::bench::count_imgui_allocations(), mosaro::testing::GuiHarnessOptions{})),
          _editor(std::make_shared<ListEditor>(ListEditor::Fields{.key = "files", .multi_select = true})) {
        _gui.io().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
        List items;
        List selected;
        items.reserve(static_cast<std::size_t>(rows));
        for (int i = 0; i < rows; ++i) {
            items.emplace_back("recording_" + std::to_string(i) + ".wav");
            if (i % 10 == 0) selected.emplace_back(i);
        }
        if (first == First::LongText) items.front() = Value(std::string(20'000'000, 't'));
        if (first == First::LongList) {
            List numbers;
            for (int i = 0; i < 1'000'000; ++i) numbers.emplace_back(i);
            items.front() = Value(std::move(numbers));
        }
        const auto lines = [](int n) {
            std::string text = "line 0";
            for (int i = 1; i < n; ++i) text += "\nline " + std::to_string(i);
            return text;
        };
        if (first == First::ManyLines) items.front() = Value(lines(40));
        if (first == First::SomeTall) {
            for (int i = 3; i < rows; i += 7) items[static_cast<std::size_t>(i)] = Value(lines(3));
            items[static_cast<std::size_t>(rows / 4)] = Value(lines(100));
        }
        auto state = std::make_shared<StateMap>();
        state->set("files", Value(std::move(items)));
        state->set("files__selected", Value(std::move(selected)));
        _ctx = WidgetRenderContext{.theme = std::make_shared<const Theme>(theme_dark()),
                                   .entity = 1,
                                   .available = ImVec2(1280, 720),
                                   .state = std::move(state)};
        _gui.set_ui_in_window([this] { _editor->render(_ctx); });
        if (scrolled == Scrolled::Top) return;
        // Scrolled in steps of less than a view, as a user would, so that the
        // rows on the way are drawn once; then to the place.
        ImGuiWindow* list = nullptr;
        for (int turn = 0, at_end = 0; turn < 100'000 && at_end < 2; ++turn) {
            _gui.step();
            list = list_window();
            if (!list) return;
            at_end = list->Scroll.y >= list->ScrollMax.y ? at_end + 1 : 0;
            ImGui::SetScrollY(list, list->Scroll.y + 300.0f);
        }
        if (scrolled == Scrolled::Middle) ImGui::SetScrollY(list, list->ScrollMax.y * 0.5f);
    }

    void frame() { _gui.step(); }

private:
    static ImGuiWindow* list_window() {
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
            if (std::string_view(w->Name).find("##list_files") != std::string_view::npos) return w;
        return nullptr;
    }

    mosaro::testing::GuiHarness _gui;
    std::shared_ptr<ListEditor> _editor;
    WidgetRenderContext _ctx;
};

void BM_ListEditorFrame(benchmark::State& state, First first, Scrolled scrolled = Scrolled::Top) {
    Scene scene(static_cast<int>(state.range(0)), first, scrolled);
    for (int i = 0; i < WARM_UP_FRAMES; ++i) scene.frame();
    const long long before = mosaro::bench::allocation_count();
    for (auto _ : state) scene.frame();
    const long long allocations = mosaro::bench::allocation_count() - before;
    state.counters["frame_vtx"] = ImGui::GetDrawData()->TotalVtxCount;
    state.counters["allocs"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
}

}  // namespace

BENCHMARK_CAPTURE(BM_ListEditorFrame, names, First::Name)
    ->Arg(100)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ListEditorFrame, long_text_item, First::LongText)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ListEditorFrame, long_list_item, First::LongList)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ListEditorFrame, many_lines_first_at_end, First::ManyLines, Scrolled::End)
    ->Arg(100)
    ->Arg(10'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ListEditorFrame, some_tall_in_middle, First::SomeTall, Scrolled::Middle)
    ->Arg(100)
    ->Arg(10'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ListEditorFrame, some_tall_at_end, First::SomeTall, Scrolled::End)
    ->Arg(100)
    ->Arg(10'000)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
