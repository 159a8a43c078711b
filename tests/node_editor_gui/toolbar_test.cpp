// The toolbar row and its tools popup, driven through the headless harness:
// view toggles, navigation, undo and redo, the status line, wrapping, the
// popup's failure guard and view section, node packs, the graph as JSON on
// the clipboard, graph files with a fake dialog program, and what replacing
// the whole graph keeps and drops.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "mosaro/core/files.hpp"
#include "mosaro/core/json.hpp"
#include "mosaro/node_editor/graph_io.hpp"
#include "node_editor/graph_file_support.hpp"
#include "support/fake_dialog.hpp"
#include "toolbar_fixture.hpp"

using namespace mosaro;
using namespace editor_test;
namespace fs = std::filesystem;
namespace nc = mosaro::node_canvas;
using mosaro::testing::FakeDialog;

namespace {

// A fresh folder, removed with everything in it at the end.
class TempDir {
public:
    // mkdtemp rewrites the six X characters in place, so the template must be a writable array and
    // not a pointer to a literal. The pointer it returns leads back into that local array;
    // assigning it to _dir copies the text before the array goes out of scope.
    TempDir() {
        char tmpl[] = "/tmp/mosaro_tools_XXXXXX";
        _dir = ::mkdtemp(tmpl);
    }
    ~TempDir() {
        // Taking the error code overload keeps a failed removal from throwing out of the
        // destructor, which would end the whole test run.
        std::error_code ec;
        fs::remove_all(_dir, ec);
    }
    const fs::path& path() const { return _dir; }

private:
    fs::path _dir;
};

std::string read_file(const fs::path& p) {
    // Binary mode hands the bytes over untouched, since the result is compared with serialized
    // JSON character by character.
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A graph of two linked reroutes and a note with non-ASCII text.
GraphState sample_graph() {
    // Ids come from a fresh graph's counters, which start at 1, 100 and 1000. The nodes are
    // therefore 1, 2 and 3, node 1 has attributes 100 (in) and 101 (out), node 2 has 102 and 103,
    // and link 1000 joins 101 to 102. Tests below address the nodes by these literal ids, so
    // adding or reordering nodes here changes what they touch.
    GraphState st;
    const auto a = add_node_at(st, 10, 20);
    const auto b = add_node_at(st, 200, 40.5);
    const auto note = add_node_at(st, -30, 7, "note");
    // The accents, the Japanese text and the arrow below take two and three bytes in UTF-8, so the
    // round trips through clipboard and file also cover text outside ASCII.
    st.nodes.at(note).label = "Grüße, 日本";
    st.nodes.at(note).params.set("text", Value("naïve → ok"));
    const auto link = st.take_link_id();
    st.links.set(link, Link{.id = link, .start_attr = st.nodes.at(a).out_attr.at("out"),
                            .end_attr = st.nodes.at(b).in_attr.at("in")});
    return st;
}

// Makes st the bench's graph, recorded as the history's current state.
void put_graph(ToolbarBench& b, GraphState st) {
    // Assigning through the reference changes the content of the graph object the editor already
    // holds, and the object itself stays the same. Without the commit after it the history would
    // not know this state, and a later Undo could not come back to it.
    b.graph() = std::move(st);
    b.ed._commit(b.ctx, b.graph());
}

}  // namespace

// ---------------------------------------------------------------------------
// The row

TEST(ToolbarRow, ViewTogglesStartAsDefaultsAndAreStoredOnlyWhenClicked) {
    // An absent key stands for the default, so drawing alone must store nothing and ask for no
    // redraw. The defaults differ: the first click on G stores false because the grid starts on,
    // the first on M stores true because the minimap starts off.
    ToolbarBench b;
    b.step(2);
    const std::string grid = b.ed._nav_key(b.ctx, "grid_lines"), minimap = b.ed._nav_key(b.ctx, "minimap");
    EXPECT_FALSE(b.tile.state->contains(grid));
    EXPECT_FALSE(b.tile.state->contains(minimap));
    EXPECT_EQ(b.tile.redraws, 0);

    b.click("G");  // shown ticked: a click turns it off
    EXPECT_EQ(b.tile.state->get(grid), Value(false));
    b.click("M");  // shown unticked: a click turns it on
    EXPECT_EQ(b.tile.state->get(minimap), Value(true));
    EXPECT_EQ(b.tile.redraws, 2);
    b.click("G");
    EXPECT_EQ(b.tile.state->get(grid), Value(true));

    // The tooltips name what the toggles do.
    const std::optional<ImRect> m = b.toolbar_text().find("M");
    ASSERT_TRUE(m);
    // The tooltip is drawn by a frame that already sees the mouse over the control, hence the step
    // between hovering and reading it.
    b.gui.h.hover(m->GetCenter());
    b.step();
    ASSERT_NE(Gui::tooltip(), nullptr);
    EXPECT_EQ(drawn_text(Gui::tooltip()->DrawList).text, "MiniMap: show/hide minimap.");
}

TEST(ToolbarRow, HomePutsTheCanvasOriginBackEvenWhenItIsThere) {
    ToolbarBench b;
    // Panning lives in the editor's own canvas context, which has to be current while it is read
    // or written. It is set back to null after each access so that the frames in between do not
    // run with a context this test left behind.
    const nc::ContextPtr canvas = b.ed._imnodes_ctx(b.ctx);
    nc::SetCurrentContext(canvas.get());
    nc::EditorContextResetPanning(ImVec2(120, -40));
    nc::SetCurrentContext(nullptr);
    b.step();
    b.click("Home");
    nc::SetCurrentContext(canvas.get());
    EXPECT_EQ(nc::EditorContextGetPanning().x, 0.0f);
    EXPECT_EQ(nc::EditorContextGetPanning().y, 0.0f);
    nc::SetCurrentContext(nullptr);
    EXPECT_EQ(b.tile.redraws, 1);
    // The panning is already (0, 0) here, so the redraw count rising from 1 to 2 is the sole sign
    // that the second click was acted on.
    b.click("Home");
    EXPECT_EQ(b.tile.redraws, 2);
}

TEST(ToolbarRow, UndoAndRedoStepThroughTheHistoryAndClearTheSelection) {
    ToolbarBench b;
    // A click looks its target up in the text the last frame drew, so one frame has to run before
    // the first click.
    b.step();
    // Disabled on a fresh editor: pressing them does nothing.
    b.click("Undo");
    b.click("Redo");
    EXPECT_EQ(b.graph(), GraphState{});
    EXPECT_EQ(b.tile.redraws, 0);

    // Together with the empty start the two commits make three states: no node, the node at (10,
    // 10), the node at (50, 60). One Undo must give the second, two the first, and after that
    // can_undo() must be false, which shows that nothing else was recorded along the way.
    const auto id = add_node_at(b.graph(), 10, 10);
    b.ed._commit(b.ctx, b.graph());
    b.graph().nodes.at(id).pos = {50, 60};
    b.ed._commit(b.ctx, b.graph());
    b.ed._set_selected_node_ids(b.ctx, std::vector<std::int64_t>{id});
    // Holding the pointer keeps the old graph alive through the Undo. Its address cannot be reused
    // for the new one, so comparing the two pointers really tells two objects apart.
    const std::shared_ptr<GraphState> before_undo = b.ed._get_state(b.ctx);

    b.click("Undo");
    EXPECT_NE(b.ed._get_state(b.ctx), before_undo);  // a graph rebuilt from the snapshot
    EXPECT_EQ(b.graph().nodes.at(id).pos, (std::array<double, 2>{10, 10}));
    EXPECT_TRUE(b.ed._selected_node_ids(b.ctx).empty());
    // An emptied selection must leave no entry at all in the state, which an empty list stored
    // under the key would fail.
    EXPECT_FALSE(b.tile.state->contains(b.ed._selection_key(b.ctx)));
    b.click("Undo");
    EXPECT_EQ(b.graph(), GraphState{});
    EXPECT_FALSE(b.history()->can_undo());

    b.click("Redo");
    b.click("Redo");
    EXPECT_EQ(b.graph().nodes.at(id).pos, (std::array<double, 2>{50, 60}));
    EXPECT_FALSE(b.history()->can_redo());
    EXPECT_GT(b.tile.redraws, 0);
}

TEST(ToolbarRow, TheStatusShowsFromTheNextFrameUntilReplaced) {
    ToolbarBench b;
    b.step();
    EXPECT_EQ(b.toolbar_text().text, "G M Home Focus Undo Redo Copy Paste Tools");
    // The text holds what ImGui would treat specially elsewhere: percent signs act as conversions
    // in a format string, and "##" hides the rest of a widget's label. Passing it through either
    // path would change or lose part of it.
    b.ed._set_status(b.ctx, "Saved: %s%n ##x");
    b.step(2);
    // Drawn as it is: never a format, never cut at "##".
    EXPECT_NE(b.toolbar_text().find("Saved: %s%n ##x"), std::nullopt);
}

// A status takes the room left on the row's last line, cut to it: however
// long it is (a run's summary, an error of megabytes, several lines), the row
// grows neither taller nor wider, so the canvas below keeps its size. The
// whole message shows in a tooltip; the state keeps it whole.
TEST(ToolbarRow, AStatusTakesTheRoomLeftOnTheRowAndNeverMakesItTaller) {
    ToolbarBench b;
    b.region = ImVec2(600, 300);
    b.step(2);
    // The child window is looked up again at each use, by a part of its name, because ImGui builds
    // a child's full name from its parent's name and an id.
    const auto region = [] {
        for (ImGuiWindow* w : GImGui->Windows)
            if (std::string_view(w->Name).find("##toolbar_region") != std::string_view::npos) return w;
        return static_cast<ImGuiWindow*>(nullptr);
    };
    ASSERT_NE(region(), nullptr);
    // This is the height the content took, from where the cursor started to the lowest point it
    // reached, measured while there is no status. It is the figure the row must still have with a
    // status of whatever length.
    const float height = region()->DC.CursorMaxPos.y - region()->DC.CursorStartPos.y;
    const float right = region()->InnerClipRect.Max.x;

    struct Case {
        std::string status;
        std::string first_word;  // of what the row shows
        std::string row_end;     // how what the row shows ends
        std::string tooltip;     // its glyphs, blanks left out (their start and end, for a text beyond the display)
        bool beyond_display = false;
    };
    // Cut to the room, a line ends in the font's ellipsis; cut after its first line, in "...".
    char ellipsis[5] = {};
    // drawn_text() gives each glyph back as UTF-8, so the font's ellipsis is encoded in the same
    // way to be compared with the end of the row. Four bytes are the longest encoding and the
    // fifth holds the terminator.
    ImTextCharToUtf8(ellipsis, static_cast<unsigned>(ImGui::GetFont()->EllipsisChar));
    const std::string run = "Run OK: ok=5 cached=0 skipped=0 (5 node(s)) and more words than the row holds";
    const std::string huge(1'000'000, 's');
    const std::vector<Case> cases = {
        {run, "Run", ellipsis, "RunOK:ok=5cached=0skipped=0(5node(s))andmorewordsthantherowholds"},
        // As much as the display holds, and how much follows.
        {huge, std::string(8, 's'), ellipsis, std::string(4096, 's'), true},
        {"Loaded: a\nsecond line", "Loaded:", "Loaded: a...", "Loaded:asecondline"},
    };
    // The frames run first with the mouse outside the window, so that the row is measured without
    // hovering and no tooltip from the case before is left. The mouse then goes onto the status to
    // bring up the tooltip.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status.substr(0, 40));
        b.ed._set_status(b.ctx, c.status);
        b.gui.h.move_mouse(ImVec2(-100, -100));
        b.step(2);
        EXPECT_EQ(region()->DC.CursorMaxPos.y - region()->DC.CursorStartPos.y, height);
        const DrawnText drawn = b.toolbar_text();
        // drawn_text() writes a line end when the next glyph starts more than half a pixel higher
        // or lower, so its absence shows that the status shares one line with the controls.
        EXPECT_EQ(drawn.text.find('\n'), std::string::npos) << drawn.text;
        ASSERT_FALSE(drawn.boxes.empty());
        EXPECT_LE(drawn.boxes.back().Max.x, right) << drawn.text;
        EXPECT_TRUE(drawn.text.ends_with(c.row_end)) << drawn.text;
        // Its whole text while hovered.
        const std::size_t at = drawn.text.find(c.first_word);
        ASSERT_NE(at, std::string::npos) << drawn.text;
        // The box list has one entry for each byte of the text, so the position found in the text
        // is also the index of the box of the status's first glyph.
        b.gui.h.move_mouse(drawn.boxes[at].GetCenter());
        b.step(2);
        const ImGuiWindow* tip = Gui::tooltip();
        ASSERT_NE(tip, nullptr);
        const std::string shown = glyphs(tip->DrawList);
        if (c.beyond_display) {
            EXPECT_TRUE(shown.starts_with(c.tooltip));
            // The text before the mark is made of the letter s alone, one byte each and no blanks,
            // so the mark's position equals the number of bytes shown. If 4096 were shown, 1000000
            // - 4096 = 995904 bytes would remain, and 995904 / 1024 rounds to 973, giving
            // "...973KBmore" once blanks are left out.
            const std::size_t mark = shown.find("...");
            ASSERT_NE(mark, std::string::npos);
            EXPECT_EQ(shown.substr(mark),
                      fmt::format("...{:.0f}KBmore", static_cast<double>(c.status.size() - mark) / 1024.0));
        } else {
            EXPECT_EQ(shown, c.tooltip);
        }
        // Both edges are checked, because a tooltip too tall for the display could stick out at
        // the top as well as at the bottom.
        EXPECT_GE(tip->Pos.y, 0.0f);
        EXPECT_LE(tip->Pos.y + tip->Size.y, ImGui::GetIO().DisplaySize.y);
        EXPECT_EQ(b.status(), c.status);
    }
}

TEST(ToolbarRow, AControlThatDoesNotFitInTheRoomLeftStartsTheNextLine) {
    const std::vector<std::string> labels = {"G", "M", "Home", "Focus", "Undo", "Redo", "Copy", "Paste", "Tools"};
    // The top of each line the labels are drawn on, in order.
    const auto lines = [&](const DrawnText& drawn) {
        std::vector<float> tops;
        for (const std::string& label : labels) {
            const std::optional<ImRect> box = drawn.find(label);
            if (!box) {
                // An ASSERT macro returns without a value and cannot be used in a lambda that
                // returns a list, so a missing label is recorded as a failure and the loop goes
                // on.
                ADD_FAILURE() << label << " not drawn";
                continue;
            }
            // The tops can be compared exactly because drawn_text() gives glyph cells of one line
            // the same top. Labels that follow on the same line add nothing, so the size of the
            // list is the number of lines.
            if (tops.empty() || box->Min.y != tops.back()) tops.push_back(box->Min.y);
        }
        return tops;
    };
    ToolbarBench b;
    b.step();
    EXPECT_EQ(lines(b.toolbar_text()).size(), 1u);

    // The same bench goes from the full window to a region 150 pixels wide. The frames after the
    // change lay the row out again within the new width.
    b.region = ImVec2(150, 300);
    b.step(2);
    const DrawnText narrow = b.toolbar_text();
    ImGuiWindow* child = nullptr;
    for (ImGuiWindow* w : GImGui->Windows)
        if (std::string_view(w->Name).find("##toolbar_region") != std::string_view::npos) child = w;
    ASSERT_NE(child, nullptr);
    for (const std::string& label : labels) EXPECT_LT(narrow.find(label)->Max.x, child->Pos.x + child->Size.x) << label;
    // Several lines, each right below the one before: no blank line between.
    const std::vector<float> tops = lines(narrow);
    EXPECT_GE(tops.size(), 3u);
    for (std::size_t i = 1; i < tops.size(); ++i)
        EXPECT_EQ(tops[i] - tops[i - 1], ImGui::GetFrameHeightWithSpacing()) << "line " << i;
}

// ---------------------------------------------------------------------------
// The tools popup

TEST(ToolsPopup, ViewTogglesStoreTheirFlagAndUntickingHoverPreviewsReleasesTheirTextures) {
    // The fake backend keeps a list of the textures it was told to unload, which lets the test
    // tell released textures from those still in use without a graphics device.
    auto textures = std::make_shared<mosaro::testing::FakeTextureBackend>();
    ToolbarBench b;
    b.ed.fields().textures = textures;
    const auto cache = b.ed._preview_tex_cache(b.ctx);
    // Loads a one pixel texture and files it in the preview cache under the given key, and returns
    // its id so that it can be looked for among the unloads.
    const auto put = [&](const std::string& key) {
        const unsigned tex = textures->load_texture(*image(1, 1));
        cache->put(key, TextureEntry{.tex = tex, .w = 1, .h = 1, .c = 3});
        return tex;
    };
    // The two entries differ in their key prefix. Unticking Hover Preview must release the one
    // under "hover:" and leave the one under "preview_out:", which does not belong to hovering.
    const unsigned hover = put("hover:1:in"), panel = put("preview_out:1:out");
    b.step();
    b.open_tools();
    ASSERT_TRUE(b.popup_open());
    EXPECT_FALSE(b.tile.state->contains(b.ed._hover_previews_key(b.ctx)));
    EXPECT_FALSE(b.tile.state->contains(b.ed._run_overlay_key(b.ctx)));

    b.click_in_popup("Run Overlay");
    EXPECT_EQ(b.tile.state->get(b.ed._run_overlay_key(b.ctx)), Value(false));
    EXPECT_TRUE(textures->unloads.empty());
    EXPECT_TRUE(b.popup_open());  // a checkbox leaves the popup open

    b.click_in_popup("Hover Preview");
    EXPECT_EQ(b.tile.state->get(b.ed._hover_previews_key(b.ctx)), Value(false));
    EXPECT_EQ(textures->unloads, std::vector<unsigned>{hover});
    EXPECT_FALSE(cache->contains("hover:1:in"));
    EXPECT_TRUE(cache->contains("preview_out:1:out"));

    // Turning the previews on again must not release anything more: the unload list still holds
    // the single hover texture, and the other one is still live.
    b.click_in_popup("Hover Preview");
    EXPECT_EQ(b.tile.state->get(b.ed._hover_previews_key(b.ctx)), Value(true));
    EXPECT_EQ(textures->unloads, std::vector<unsigned>{hover});
    EXPECT_EQ(textures->live().count(panel), 1u);
    EXPECT_EQ(b.tile.redraws, 3);
}

TEST(ToolsPopup, AFailureInASectionBecomesTheStatusAndEndsThePopupsFrameProperly) {
    ToolbarBench b;
    // The pack registers one type before it throws, so the test can also show that a failed load
    // is not rolled back.
    b.ed.packs = PackCatalogue({NodePack{.id = "broken", .register_types = [](NodeRegistry& reg) {
                                             reg.register_node(NodeSchema{.type = "half", .label = "Half"});
                                             throw RuntimeError("pack broke");
                                         }}});
    b.step();
    // The depths of ImGui's stacks are taken while no popup is drawn. An exception that skipped
    // the closing calls of the popup would leave them deeper, and the comparison after the click
    // would show it.
    const auto depths = mosaro::testing::stack_depths();
    b.open_tools();
    b.click_in_popup("Load broken");
    EXPECT_EQ(b.status(), "RuntimeError: pack broke");
    EXPECT_TRUE(b.ed._get_registry()->has("half"));  // what it registered stays
    EXPECT_EQ(mosaro::testing::stack_depths(), depths);
    // The row is drawn ahead of the popup, so a status set from inside the popup first appears in
    // the row of the following frame.
    b.step();
    EXPECT_NE(b.toolbar_text().find("RuntimeError: pack broke"), std::nullopt);
}

TEST(ToolsPopup, WhileClosedOnlyTheClosingSeparatorIsDrawnAfterTheRow) {
    ToolbarBench b;
    b.step(2);
    EXPECT_FALSE(b.popup_open());
    // The separator draws a line and no glyphs, so the rebuilt text is that of the bare row.
    EXPECT_EQ(b.toolbar_text().text, "G M Home Focus Undo Redo Copy Paste Tools");
    b.open_tools();
    // This listing also explains the numbers other tests pass to pick a button, which count from
    // 0. "Load" stands in "Load math" (0), beside "Module" (1), in "Browse Load" (2) and beside
    // "Save" (3); "Save" stands in "Browse Save" (0) and then alone (1). A new entry containing
    // either word shifts these numbers.
    EXPECT_EQ(b.popup_text().text,
              "View\nHover Preview\nRun Overlay\nArrange\nAlign Left (X=min)\nAlign Right (X=max)\n"
              "Align Top (Y=min)\nAlign Bottom (Y=max)\nDistribute X\nDistribute Y\nPacks\nLoad math\n"
              "Module Load\nClipboard\nExport JSON\nImport JSON\nFile\ngraph.json Browse Load Browse Save\n"
              "Save Load\nClear Graph");
}

// ---------------------------------------------------------------------------
// Packs

// The popup's fields keep a text they cannot edit exactly (a character beyond
// U+FFFF, a byte that starts no UTF-8 character, a NUL) as it is.
TEST(ToolsPopup, ATextItsFieldsCannotEditExactlyStaysAsItIs) {
    // Each pair gives the state key of a field and the text drawn to its right, which is how
    // type_into_popup_field() finds the field.
    const std::pair<const char*, const char*> fields[] = {{"pack_module", "Module"}, {"file_path", "Browse Load"}};
    for (const auto& [name, beside] : fields) {
        // The literals are split before the letter b because a hex escape takes in every hex digit
        // that follows, and b is one. The last string is given its length, as otherwise it would
        // end at the NUL.
        for (const std::string& text :
             {std::string("a\xF0\x9F\x98\x80" "b"), std::string("a\xFF" "b"), std::string("a\0b", 3)}) {
            SCOPED_TRACE(std::string(name) + " " + repr(Value(text)));
            ToolbarBench b;
            const std::string key = b.ed._nav_key(b.ctx, name);
            // The value goes in before the first frame, so the popup finds a stored text and does
            // not put the field's default there.
            b.tile.state->set(key, Value(text));
            b.step();
            b.open_tools();
            b.type_into_popup_field(beside, 100, "c");
            b.step();
            EXPECT_EQ(b.tile.state->get(key), Value(text));
        }
    }
}

TEST(PacksSection, ABuiltInPackLoadsFromItsItemAndByName) {
    ToolbarBench b;
    b.step();
    b.tools("Load math");
    EXPECT_TRUE(b.ed._get_registry()->has("math.add"));
    EXPECT_EQ(b.status(), "Loaded pack: math");
    b.step();
    EXPECT_FALSE(b.popup_open());  // a menu item closes the popup

    // The field starts empty and is stored from its first display on.
    b.open_tools();
    const std::string key = b.ed._nav_key(b.ctx, "pack_module");
    EXPECT_EQ(b.tile.state->get(key), Value(""));

    // The blanks around the name are ignored for the lookup, as the status names plain "math", yet
    // the state keeps the text as it was typed.
    b.type_into_popup_field("Module", 100, "  math ");
    // The number 1 picks the button beside the Module field; number 0 would be the "Load" in the
    // item "Load math" above it.
    b.click_in_popup("Load", 1);
    EXPECT_EQ(b.status(), "Loaded pack module: math");
    EXPECT_EQ(b.tile.state->get(key), Value("  math "));
    EXPECT_TRUE(b.popup_open());  // a button leaves it open
}

TEST(PacksSection, ANameTheCatalogueDoesNotListIsRefusedWithTheLoadersError) {
    ToolbarBench b;
    b.step();
    b.open_tools();
    const std::size_t types = b.ed._get_registry()->size();
    // The typed text looks like a path to a library, but it is looked up as a name in the
    // catalogue. The error lists the known packs, and the registry keeps its size.
    b.type_into_popup_field("Module", 100, "../libevil.so");
    b.click_in_popup("Load", 1);
    EXPECT_EQ(b.status(), "KeyError: Unknown node pack: '../libevil.so' (known: math)");
    EXPECT_EQ(b.ed._get_registry()->size(), types);
    EXPECT_EQ(b.tile.state->get(b.ed._nav_key(b.ctx, "pack_module")), Value("../libevil.so"));

    // Typing replaces the earlier name, as the helper first selects what the field holds. A name
    // made of blanks counts as none and gets its own message, not the one for an unknown pack.
    b.type_into_popup_field("Module", 100, " ");
    b.click_in_popup("Load", 1);
    EXPECT_EQ(b.status(), "ValueError: No node pack name given.");

    b.ed.packs = PackCatalogue({NodePack{.id = "hollow", .register_types = [](NodeRegistry&) {}}});
    // The catalogue was exchanged while the popup is open, so a frame has to draw the new item
    // before a click can find its text.
    b.step();
    b.click_in_popup("Load hollow");
    EXPECT_EQ(b.status(), "ValueError: Node pack 'hollow' registered no node type");
}

// ---------------------------------------------------------------------------
// Clipboard

TEST(ClipboardSection, ExportThenImportGivesTheSameGraphAndImportIsOneUndoAway) {
    ToolbarBench b;
    put_graph(b, sample_graph());
    // The graph and the history are copied by value. Comparing with references to the live objects
    // would succeed whatever the export did to them.
    const GraphState original = b.graph();
    const UndoRedo history = *b.history();
    b.step();
    b.tools("Export JSON");
    EXPECT_EQ(b.status(), "Exported to clipboard.");
    // The prefix check pins the key order: "schema_version" stands first, where sorted keys would
    // put "graph" ahead of it. Searching backwards from position 0 can match at the very start
    // alone.
    const std::string text = b.gui.h.clipboard();
    // The payload's own key order, indent 2, non-ASCII as it is.
    EXPECT_EQ(text.rfind("{\n  \"schema_version\": 1,\n  \"graph_version\": 1,\n  \"graph\": {\n    \"nodes\"", 0), 0u)
        << text;
    EXPECT_NE(text.find("Grüße, 日本"), std::string::npos);
    EXPECT_EQ(*b.history(), history);
    EXPECT_EQ(b.graph(), original);

    // Change the graph, then bring it back from the clipboard.
    b.graph().nodes.at(1).pos = {-1, -1};
    b.graph().nodes.erase(2);
    b.ed._commit(b.ctx, b.graph());
    const GraphState edited = b.graph();
    b.ed._set_selected_node_ids(b.ctx, std::vector<std::int64_t>{1});
    // Keeping the old object shows that Import puts another graph in its place. If the import
    // wrote into this object, its content would no longer equal the edited copy below.
    const std::shared_ptr<GraphState> before = b.ed._get_state(b.ctx);

    b.tools("Import JSON");
    EXPECT_EQ(b.status(), "Imported from clipboard.");
    EXPECT_EQ(b.graph(), original);
    EXPECT_EQ(*before, edited);  // the old object keeps its content
    EXPECT_TRUE(b.ed._selected_node_ids(b.ctx).empty());
    // The import is recorded as a new state at the end of the history, so there is nothing to
    // redo, and the single Undo below leads straight back to the edited graph.
    EXPECT_FALSE(b.history()->can_redo());

    b.step();
    b.click("Undo");
    EXPECT_EQ(b.graph(), edited);
    b.click("Redo");
    EXPECT_EQ(b.graph(), original);
}

TEST(ClipboardSection, ImportRefusesWhatIsNoGraphAndChangesNothing) {
    struct Case {
        std::string clip, status;
    };
    const std::vector<Case> cases = {
        {"", "Import: clipboard empty."},
        {" \n\t ", "Import: clipboard empty."},
        {"{}", "Import: clipboard holds no graph."},
        {"{\"title\": \"shopping list\"}", "Import: clipboard holds no graph."},
        {"[1, 2]", "ValueError: Graph file must be a JSON object/dict"},
        {"\"graph\"", "ValueError: Graph file must be a JSON object/dict"},
        {"{\"graph_version\": 9, \"graph\": {}}", "ValueError: Unsupported graph_version=9 (max supported 1)"},
    };
    // The rows run from no text, through JSON objects without a graph and JSON that is no object,
    // to a graph version above the supported one. Each starts with a fresh editor, so that a
    // change made by one refusal cannot hide in the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clip);
        ToolbarBench b;
        put_graph(b, sample_graph());
        const std::shared_ptr<GraphState> before = b.ed._get_state(b.ctx);
        // The pointer check below shows that the graph object was not exchanged, and this copy
        // shows that it was not altered in place. Either check alone would miss the other kind of
        // change.
        const GraphState content = *before;
        const UndoRedo history = *b.history();
        b.gui.h.set_clipboard(c.clip);
        b.step();
        b.tools("Import JSON");
        EXPECT_EQ(b.status(), c.status);
        EXPECT_EQ(b.ed._get_state(b.ctx), before);
        EXPECT_EQ(*before, content);
        EXPECT_EQ(*b.history(), history);
    }
    // Text that is not JSON shows the reader's error.
    ToolbarBench b;
    b.gui.h.set_clipboard("nodes: 1");
    b.step();
    b.tools("Import JSON");
    // Only the kind of error is compared, since the rest of the message is the JSON reader's own
    // wording.
    EXPECT_EQ(b.status().rfind("ValueError: ", 0), 0u) << b.status();
}

TEST(ClipboardSection, ABareGraphDictionaryWithBlanksAroundItIsImported) {
    ToolbarBench b;
    // The text is the graph's own JSON without the version fields that Export puts around it, so
    // Import has to accept both forms.
    b.gui.h.set_clipboard("\n  " + sample_graph().to_json() + "  \n");
    b.step();
    b.tools("Import JSON");
    EXPECT_EQ(b.status(), "Imported from clipboard.");
    EXPECT_EQ(b.graph(), sample_graph());
}

// ---------------------------------------------------------------------------
// Replacing the whole graph

TEST(GraphReplacement, DropsWhatBelongedToTheOldGraphAndKeepsTheEditorsSettings) {
    ToolbarBench b;
    auto textures = std::make_shared<mosaro::testing::FakeTextureBackend>();
    b.ed.fields().textures = textures;
    put_graph(b, sample_graph());
    StateMap& state = *b.tile.state;
    // These keys describe the graph that goes away: its selection, moved nodes, validation, runs,
    // pauses and breakpoints. Left in the state, they could be applied to nodes of the new graph
    // that happen to have the same ids.
    const std::vector<std::string> dropped = {
        b.ed._selection_key(b.ctx),     b.ed._selection_list_key(b.ctx), b.ed._pos_applied_key(b.ctx),
        b.ed._moved_nodes_key(b.ctx),   b.ed._validation_key(b.ctx),     b.ed._last_run_key(b.ctx),
        b.ed._last_run_info_key(b.ctx), b.ed._last_run_error_key(b.ctx), b.ed._paused_at_key(b.ctx),
        b.ed._paused_reason_key(b.ctx), b.ed._breakpoints_key(b.ctx),    b.ed._runner_key(b.ctx)};
    const std::vector<std::string> kept = {b.ed._nav_key(b.ctx, "grid_lines"), b.ed._nav_key(b.ctx, "file_path"),
                                           b.ed._hover_previews_key(b.ctx),    b.ed._op_key(b.ctx, "stop_on_error"),
                                           b.ed._palette_key(b.ctx, "search"), b.ed._status_key(b.ctx)};
    // The values are mere markers. For the dropped keys it matters whether the key is still there,
    // for the kept ones whether the value is still the same.
    for (const std::string& key : dropped) state.set(key, Value(1));
    for (const std::string& key : kept) state.set(key, Value("kept"));
    const unsigned tex = textures->load_texture(*image(1, 1));
    b.ed._preview_tex_cache(b.ctx)->put("preview_out:1:out", TextureEntry{.tex = tex, .w = 1, .h = 1, .c = 3});

    b.ed._replace_whole_graph(b.ctx, std::make_shared<GraphState>());
    for (const std::string& key : dropped) EXPECT_FALSE(state.contains(key)) << key;
    for (const std::string& key : kept) EXPECT_EQ(state.get(key), Value("kept")) << key;
    // Here the texture under "preview_out:" is released too, unlike when Hover Preview is
    // unticked, because the output it pictured is gone with the graph.
    EXPECT_EQ(textures->unloads, std::vector<unsigned>{tex});
    EXPECT_TRUE(b.ed._preview_tex_cache(b.ctx)->empty());
}

TEST(GraphReplacement, ClearGraphThenUndoBringsTheGraphBack) {
    ToolbarBench b;
    put_graph(b, sample_graph());
    // An edit not yet committed is kept too.
    b.graph().nodes.at(1).pos = {77, 88};
    // This copy includes the move to (77, 88) that was never committed. For the Undo below to
    // return it, Clear has to record the live graph before it puts the empty one in its place.
    const GraphState before = b.graph();
    b.step();
    b.tools("Clear Graph");
    EXPECT_EQ(b.status(), "Cleared.");
    EXPECT_EQ(b.graph(), GraphState{});
    b.step();
    EXPECT_FALSE(b.popup_open());

    // The cleared graph counts ids from the start again.
    EXPECT_EQ(b.graph().take_node_id(), 1);
    EXPECT_EQ(b.graph().take_attr_id(), 100);
    EXPECT_EQ(b.graph().take_link_id(), 1000);
    // Taking the three ids moved the counters on. The reset puts an untouched empty graph back
    // before the steps through the history.
    b.graph() = GraphState{};

    b.click("Undo");
    EXPECT_EQ(b.graph(), before);
    b.click("Redo");
    EXPECT_EQ(b.graph(), GraphState{});
    b.click("Undo");
    EXPECT_EQ(b.graph(), before);
}

// A bare graph dictionary wraps parameters in fewer containers than a graph
// file: Import and Load refuse one the editor could not save again.
TEST(GraphReplacement, AGraphWithParametersNestedDeeperThanAGraphFileHoldsIsRefused) {
    GraphState deep = sample_graph();
    // The number is wrapped in 996 lists, one level more than the 995 a graph file can hold, so
    // the limit is tested right at its edge.
    Value v(1);
    for (int i = 0; i < 996; ++i) v = Value(List{std::move(v)});
    deep.nodes.at(3).params.set("text", std::move(v));
    const std::string text = dumps_json(deep.to_dict());
    TempDir dir;
    const fs::path file = dir.path() / "deep.json";
    // The stream is a temporary that closes at the end of this statement, so the whole text is in
    // the file before Load reads it.
    std::ofstream(file) << text;
    const std::string refusal =
        "ValueError: Parameter 'text' of node 3 is nested deeper than 995 levels: a graph file cannot hold it";

    ToolbarBench b;
    put_graph(b, sample_graph());
    b.ed._set_selected_node_ids(b.ctx, std::vector<std::int64_t>{1});
    const GraphState before = b.graph();
    const UndoRedo history = *b.history();
    b.gui.h.set_clipboard(text);
    b.tile.state->set(b.ed._nav_key(b.ctx, "file_path"), Value(file.string()));
    b.step();
    b.tools("Import JSON");
    EXPECT_EQ(b.status(), refusal);
    b.step();
    // The helper opens the popup if it is closed and uses it if it is open, so this step does not
    // depend on how the refused import left it. Load must give the same refusal as Import.
    b.tools("Load", 3);
    EXPECT_EQ(b.status(), refusal);
    EXPECT_EQ(b.graph(), before);
    EXPECT_EQ(*b.history(), history);
    EXPECT_EQ(b.ed._selected_node_ids(b.ctx), std::vector<std::int64_t>{1});
}

// ---------------------------------------------------------------------------
// Graph files

TEST(FileSection, LoadAFilePickedInTheDialogEditSaveAndReadTheFileBack) {
    TempDir dir;
    const fs::path file = dir.path() / "picked.json";
    save_graph_to_file(file, sample_graph());
    FakeDialog dialog;
    ToolbarBench b;
    b.step();

    // The path field starts as "graph.json", stored from its first display.
    b.open_tools();
    const std::string key = b.ed._nav_key(b.ctx, "file_path");
    EXPECT_EQ(b.tile.state->get(key), Value("graph.json"));

    // The fake program prints the chosen path with a line end and exits with 0, which stands for a
    // choice made. The line end must not reach the stored path.
    dialog.answer(file.string() + "\n", 0);
    b.click_in_popup("Browse Load");
    EXPECT_EQ(dialog.args(), (std::vector<std::string>{"--file-selection", "--title=Load graph", "--filename=./",
                                                       "--file-filter=Graph JSON | *.json",
                                                       "--file-filter=All files | *.*"}));
    EXPECT_EQ(b.tile.state->get(key), Value(file.string()));
    EXPECT_TRUE(b.graph().nodes.empty());  // picking reads nothing

    b.step();
    b.click_in_popup("Load", 3);
    EXPECT_EQ(b.status(), "Loaded: " + file.string());
    EXPECT_EQ(b.graph(), sample_graph());
    EXPECT_FALSE(b.history()->can_redo());

    // Edit: line the first two nodes up on the left, from the same popup.
    b.ed._set_selected_node_ids(b.ctx, std::vector<std::int64_t>{2, 1});
    b.step();
    // The smaller x of the two nodes is 10, so node 2 moves from 200 to 10 and keeps its y of
    // 40.5. Node 1 is there already.
    b.click_in_popup("Align Left (X=min)");
    EXPECT_EQ(b.graph().nodes.at(2).pos, (std::array<double, 2>{10, 40.5}));

    // Picking a menu item closes the popup, unlike pressing a button in it, so it has to be opened
    // again for Save.
    b.open_tools();
    b.click_in_popup("Save", 1);
    EXPECT_EQ(b.status(), "Saved: " + file.string());
    const GraphState back = load_graph_from_file(file);
    EXPECT_EQ(back, b.graph());
    EXPECT_EQ(back.nodes.at(2).pos, (std::array<double, 2>{10, 40.5}));
    // The file is compared byte by byte with the expected dump. It is written with sorted keys,
    // while the clipboard export keeps the payload's own order.
    EXPECT_EQ(read_file(file), dumps_json(dump_graph(b.graph()), {.indent = 2, .sort_keys = true}));

    // The load is one Undo away, like the edit.
    b.close_tools();
    b.click("Undo");
    b.click("Undo");
    EXPECT_TRUE(b.graph().nodes.empty());
}

// Load keeps the editor's graph object: whatever holds it, like the canvas
// drawn after the toolbar in the same frame, sees the loaded graph at once.
TEST(FileSection, LoadFillsTheEditorsGraphInPlaceOneUndoAway) {
    TempDir dir;
    const fs::path file = dir.path() / "g.json";
    save_graph_to_file(file, sample_graph());
    ToolbarBench b;
    GraphState mine;
    add_node_at(mine, 1, 2, "note");
    put_graph(b, mine);
    b.ed._set_selected_node_ids(b.ctx, std::vector<std::int64_t>{1});
    // A second owner of the graph object, standing for code that got it before the load. It must
    // see the loaded content through this same pointer, whereas Undo and Import put a new object
    // in place.
    const std::shared_ptr<GraphState> held = b.ed._get_state(b.ctx);
    b.tile.state->set(b.ed._nav_key(b.ctx, "file_path"), Value(file.string()));
    b.step();
    b.open_tools();
    b.click_in_popup("Load", 3);
    EXPECT_EQ(b.status(), "Loaded: " + file.string());
    EXPECT_EQ(b.ed._get_state(b.ctx), held);
    EXPECT_EQ(*held, sample_graph());
    EXPECT_TRUE(b.ed._selected_node_ids(b.ctx).empty());
    // The attribute index already follows the loaded graph.
    const std::int64_t in_attr = held->nodes.at(2).in_attr.at("in");
    // Node 2's input is looked up by its attribute id, which the old graph with its single node
    // did not have. Finding it shows that the index was rebuilt during the load and does not wait
    // for a later frame.
    ASSERT_TRUE(b.ed._attr_in_idx.contains(in_attr));
    EXPECT_EQ(b.ed._attr_in_idx.at(in_attr).node_id, 2);

    b.close_tools();
    b.click("Undo");
    EXPECT_EQ(b.graph(), mine);
    b.click("Redo");
    EXPECT_EQ(b.graph(), sample_graph());
}

TEST(FileSection, BrowseSaveTakesAChosenPathAndACancelChangesNothing) {
    FakeDialog dialog;
    ToolbarBench b;
    b.tile.state->set(b.ed._nav_key(b.ctx, "file_path"), Value("~/graphs/g.json"));
    b.step();
    b.open_tools();
    // Opening the popup may itself ask for redraws, so the count is taken after it, and the checks
    // below look at the difference.
    const int redraws = b.tile.redraws;
    // No output and exit code 1 stand for a cancelled dialog. It must leave the path, the status
    // and the redraw count as they were.
    dialog.answer("", 1);
    b.click_in_popup("Browse Save");
    // The dialog is given the home folder written out and a slash at the end, while the field
    // keeps the "~" as it was typed.
    const std::string start = home_folder()->string() + "/graphs/";
    EXPECT_EQ(dialog.args(), (std::vector<std::string>{"--file-selection", "--save", "--confirm-overwrite",
                                                       "--title=Save graph", "--filename=" + start}));
    EXPECT_EQ(b.tile.state->get(b.ed._nav_key(b.ctx, "file_path")), Value("~/graphs/g.json"));
    EXPECT_EQ(b.status(), "");
    EXPECT_EQ(b.tile.redraws, redraws);

    dialog.answer("/tmp/elsewhere.json\n", 0);
    b.click_in_popup("Browse Save");
    EXPECT_EQ(b.tile.state->get(b.ed._nav_key(b.ctx, "file_path")), Value("/tmp/elsewhere.json"));
    EXPECT_EQ(b.tile.redraws, redraws + 1);
}

TEST(FileSection, WithoutTheDialogProgramOnlyBrowseFailsAndSaveLoadAndClearStillWork) {
    TempDir dir;
    const fs::path file = dir.path() / "sub" / "g.json";
    FakeDialog missing(false, FakeDialog::Path::Only);
    ToolbarBench b;
    put_graph(b, sample_graph());
    b.tile.state->set(b.ed._nav_key(b.ctx, "file_path"), Value(file.string()));
    b.step();
    b.open_tools();
    b.click_in_popup("Browse Load");
    EXPECT_EQ(b.status(), "DialogUnavailable: Missing dependency: zenity. Please install it.");
    // The failure ended that frame's popup at the button; later frames draw it
    // whole again (the first of them in the size the short one left).
    EXPECT_EQ(b.popup_text().find("Browse Save"), std::nullopt);
    b.step(2);
    // Both Browse buttons give the same message. Clearing the status first makes sure that the one
    // checked next comes from the second click.
    b.ed._set_status(b.ctx, "");
    b.click_in_popup("Browse Save");
    EXPECT_EQ(b.status(), "DialogUnavailable: Missing dependency: zenity. Please install it.");
    EXPECT_TRUE(b.popup_open());
    b.step();

    b.click_in_popup("Save", 1);  // missing folders are made
    EXPECT_EQ(b.status(), "Saved: " + file.string());
    b.click_in_popup("Clear Graph");
    EXPECT_TRUE(b.graph().nodes.empty());
    // Clear Graph is a menu item and closed the popup. The load that follows proves that the file
    // saved into the new folder holds the whole graph.
    b.open_tools();
    b.click_in_popup("Load", 3);
    EXPECT_EQ(b.graph(), sample_graph());
}

TEST(FileSection, AFailedLoadOrSaveChangesNothingButTheStatus) {
    TempDir dir;
    ToolbarBench b;
    put_graph(b, sample_graph());
    b.ed._set_selected_node_ids(b.ctx, std::vector<std::int64_t>{1});
    const std::shared_ptr<GraphState> before = b.ed._get_state(b.ctx);
    const UndoRedo history = *b.history();
    const std::string key = b.ed._nav_key(b.ctx, "file_path");

    b.tile.state->set(key, Value((dir.path() / "missing.json").string()));
    b.step();
    b.open_tools();
    b.click_in_popup("Load", 3);
    EXPECT_EQ(b.status().rfind("OSError: Cannot read ", 0), 0u) << b.status();

    // The file is valid JSON but holds a list, so this failure comes from the graph loader, after
    // the reading and parsing have succeeded.
    std::ofstream(dir.path() / "list.json") << "[1, 2]";
    b.tile.state->set(key, Value((dir.path() / "list.json").string()));
    b.step();
    b.click_in_popup("Load", 3);
    EXPECT_EQ(b.status(), "ValueError: Graph file must be a JSON object/dict");

    b.tile.state->set(key, Value(dir.path().string()));  // a folder
    b.step();
    b.click_in_popup("Save", 1);
    EXPECT_EQ(b.status().rfind("OSError: ", 0), 0u) << b.status();

    // These checks come after all three failures, so a change made by one of them, whichever it
    // was, would show here.
    EXPECT_EQ(b.ed._get_state(b.ctx), before);
    EXPECT_EQ(*b.history(), history);
    EXPECT_EQ(b.ed._selected_node_ids(b.ctx), std::vector<std::int64_t>{1});
    EXPECT_TRUE(b.popup_open());
}

// A typed path may name a FIFO, a device or a folder: Save and Load refuse
// it on the status line without waiting on it or reading it without end,
// and the editor's graph and history stay. Each case runs in a child
// process that a hang would not end within its time.
TEST(FileSection, SaveAndLoadRefuseWhatIsNoRegularFileAtOnce) {
    TempDir dir;
    const fs::path fifo = dir.path() / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The link's target is relative, and a relative target is resolved from the folder the link is
    // in, so it leads to the FIFO beside it.
    fs::create_symlink("pipe", dir.path() / "to-pipe");
    struct Case {
        const char* button;
        int nth;  // "Load" is the third text reading so in the popup, "Save" the second
        fs::path path;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"Load", 3, fifo, "not a regular file"},
        {"Load", 3, dir.path() / "to-pipe", "not a regular file"},
        {"Load", 3, "/dev/zero", "not a regular file"},
        {"Load", 3, dir.path(), "Is a directory"},
        {"Save", 1, fifo, "not a regular file"},
        {"Save", 1, dir.path() / "to-pipe", "not a regular file"},
        {"Save", 1, "/dev/zero", "not a regular file"},
        {"Save", 1, "/dev/null", "not a regular file"},
        {"Save", 1, dir.path(), "Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.button) + " " + c.path.string());
        // The child's findings are folded into the one string it returns: the status, followed by
        // a remark if the graph, the history or the popup changed. The parent then needs a single
        // comparison, and a Load waiting on the FIFO is stopped after 10 seconds.
        const std::string outcome = mosaro::test::in_child_process(
            [&] {
                ToolbarBench b;
                put_graph(b, sample_graph());
                const UndoRedo history = *b.history();
                b.tile.state->set(b.ed._nav_key(b.ctx, "file_path"), Value(c.path.string()));
                b.step();
                b.open_tools();
                b.click_in_popup(c.button, c.nth);
                const bool kept = b.graph() == sample_graph() && *b.history() == history && b.popup_open();
                return b.status() + (kept ? "" : " (the editor changed)");
            },
            10);
        const std::string verb = std::string(c.button) == "Load" ? "read" : "write";
        EXPECT_EQ(outcome, "OSError: Cannot " + verb + " " + quote_string(c.path.string()) + ": " + c.reason);
    }
    // symlink_status does not follow links, so it reports the entry itself. A Save that wrote a
    // new file and renamed it over the path would have turned the FIFO or the link into a regular
    // file.
    EXPECT_EQ(fs::symlink_status(fifo).type(), fs::file_type::fifo);
    EXPECT_EQ(fs::symlink_status(dir.path() / "to-pipe").type(), fs::file_type::symlink);
    // The folder must hold just the FIFO and the link, so a leftover temporary file from a refused
    // Save would be noticed.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

TEST(FileSection, ThePathIsUsedAsTyped) {
    TempDir dir;
    // The blanks are part of the file name and must survive, unlike those around a pack name,
    // which are ignored.
    const std::string typed = (dir.path() / " spaced.json ").string();
    ToolbarBench b;
    put_graph(b, sample_graph());
    b.tile.state->set(b.ed._nav_key(b.ctx, "file_path"), Value(typed));
    b.step();
    b.tools("Save", 1);
    EXPECT_EQ(b.status(), "Saved: " + typed);
    EXPECT_TRUE(fs::exists(typed));
}

TEST(FileSection, TheDialogsStartInTheFolderOfThePathAsTyped) {
    const std::string home = home_folder()->string();
    // The last part of the path is dropped even when a slash follows it, so "a/b/" gives "a".
    // Doubled slashes and "." parts vanish, ".." stays, a bare name gives ".", and the root stays
    // the root. A leading "~" becomes the home folder.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"", "."},
        {"graph.json", "."},
        {" graph.json ", "."},
        {"a/b/", "a"},
        {"a/b", "a"},
        {"a//b/./c.json", "a/b"},
        {"./g.json", "."},
        {"../g.json", ".."},
        {"/", "/"},
        {"/g.json", "/"},
        {"/data/graphs/g.json", "/data/graphs"},
        {"~/x/y.json", home + "/x"},
    };
    for (const auto& [path, want] : rows) EXPECT_EQ(ToolbarProbe::_file_dialog_start_dir(path), want) << path;
}
